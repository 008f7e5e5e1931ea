#pragma once

// The answer side of HTTP/1.1 as the API client speaks it: status line, header fields and the
// body in its framing (Content-Length, chunked, or until the connection closes), fed with bytes
// as they arrive in pieces of any size. No sockets and no Qt, so every byte boundary and every
// malformed answer can be tried without a server (and fuzzed).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::core::detail {

class HttpResponseParser {
public:
    enum class State {
        StatusLine,
        HeaderLines,
        LengthBody,
        UntilCloseBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        ChunkTrailer,
        Done,
        Failed,
    };

    enum class Error {
        None,
        NotHttp,
        HeadTooLarge,
        MalformedHeader,
        InvalidLength,
        MalformedChunk,
        // The body is longer than the limit the parser was given.
        BodyTooLarge,
    };

    using Headers = std::vector<std::pair<std::string, std::string>>;

    // Nothing the service sends needs more; a peer that does is not speaking to us sensibly.
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::size_t kMaxChunkLineBytes = 4096;

    // `headRequest`: the answer to HEAD has no body whatever its headers say. `maxBodyBytes`:
    // a longer body fails with BodyTooLarge.
    explicit HttpResponseParser(bool headRequest = false,
                                std::optional<std::uint64_t> maxBodyBytes = std::nullopt);

    // Takes the next bytes of the answer and appends the body bytes they complete to `body`.
    // Bytes after the end of the answer are ignored.
    void feed(std::string_view bytes, std::string& body);
    // The connection has closed: a body that runs until the close is complete. Returns whether
    // the answer is complete now.
    bool endOfInput();

    State state() const { return _state; }
    Error error() const { return _error; }
    bool hasHead() const { return _status.has_value(); }
    bool isDone() const { return _state == State::Done; }
    bool hasFailed() const { return _state == State::Failed; }
    // Whether some bytes of the answer have arrived (interim answers included).
    bool receivedAny() const { return _receivedAny; }
    std::optional<int> status() const { return _status; }
    const Headers& headers() const { return _headers; }
    // The first field of that name (ASCII case-insensitive), or none.
    std::optional<std::string> header(std::string_view name) const;

private:
    // One step of the current state; false when it needs more bytes or the parse has ended.
    bool step(std::string& body);
    bool stepStatusLine();
    bool stepHeaderLine();
    bool stepLengthBody(std::string& body);
    bool stepUntilCloseBody(std::string& body);
    bool stepChunkSize();
    bool stepChunkData(std::string& body);
    bool stepChunkDataEnd();
    bool stepChunkTrailer();

    // The head is complete: picks the body's framing.
    bool beginBody();
    bool appendBody(std::string_view bytes, std::string& body);
    std::optional<std::string> takeLine();
    bool fail(Error error);

    bool _headRequest;
    std::optional<std::uint64_t> _maxBodyBytes;
    State _state = State::StatusLine;
    Error _error = Error::None;
    std::string _buffer;
    std::size_t _headBytes = 0;
    bool _receivedAny = false;
    std::optional<int> _pendingStatus;
    Headers _pendingHeaders;
    std::optional<int> _status;
    Headers _headers;
    std::uint64_t _remaining = 0;
    std::uint64_t _bodyBytes = 0;
};

}  // namespace quorvane::core::detail
