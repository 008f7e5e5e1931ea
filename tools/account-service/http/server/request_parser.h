#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads one HTTP/1.1 request from bytes as they arrive, without a socket. Everything a client
// sends is bounded here, before any of it reaches the routes: the request line, the number and
// size of the headers, and the body however it is framed.
namespace quorvane::account_service::http {

struct RequestLimits {
    std::size_t maxRequestLine = 8 * 1024;
    std::size_t maxHeaderLine = 8 * 1024;
    // The whole head, request line and headers together (trailers of a chunked body count too).
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxHeaders = 64;
    // The body after its framing is removed.
    std::size_t maxBody = 64 * 1024;
    // The chunked framing itself (sizes, extensions, line ends), so tiny chunks cannot make a
    // small body arbitrarily long on the wire.
    std::size_t maxChunkedBytes = 1024 * 1024;
};

struct ParsedRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

class RequestParser {
public:
    enum class Status { NeedMore, Complete, Failed };

    explicit RequestParser(RequestLimits limits = {});

    // Takes what it can use from the front of `input` and leaves the rest (the start of a next
    // request) in place.
    Status feed(std::string& input);

    Status status() const { return _status; }
    // True once anything of this request has been seen.
    bool started() const { return _started; }
    // The head asked for "100 Continue" and the body has not been read yet.
    bool expectsContinue() const { return _expectContinue && _state != State::Done; }
    // The status to answer when the request was refused: 400, 413, 414 or 431.
    int failure() const { return _failure; }
    const ParsedRequest& request() const { return _request; }

private:
    enum class State { RequestLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };

    Status fail(int status);
    // One line without its end, or none when the line is not complete yet.
    std::optional<std::string> takeLine(std::string& input, std::size_t maxLength, int tooLong);
    void requestLine(const std::string& line);
    void headerLine(const std::string& line);
    void endOfHead();
    void chunkSize(const std::string& line);

    RequestLimits _limits;
    State _state = State::RequestLine;
    Status _status = Status::NeedMore;
    int _failure = 0;
    bool _started = false;
    bool _expectContinue = false;
    std::size_t _headBytes = 0;
    std::size_t _chunkedBytes = 0;
    std::size_t _remaining = 0;  // of the body or of the current chunk
    ParsedRequest _request;
};

// The request again as bytes, with its body framed by a Content-Length, for the HTTP library to
// read. Framing and Range headers are left out: the body is already whole, and ranges are
// interpreted by the route that honours them.
std::string forwardedRequest(const ParsedRequest& request);

}  // namespace quorvane::account_service::http
