#include "core/api_client/http_response_parser.h"

#include <algorithm>

namespace quorvane::core::detail {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isToken(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == ':') {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> parseDecimal(std::string_view text) {
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<std::uint64_t> parseHex(std::string_view text) {
    if (text.empty() || text.size() > 15) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

HttpResponseParser::HttpResponseParser(bool headRequest, std::optional<std::uint64_t> maxBodyBytes)
    : _headRequest(headRequest), _maxBodyBytes(maxBodyBytes) {}

std::optional<std::string> HttpResponseParser::header(std::string_view name) const {
    for (const auto& [key, value] : _headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void HttpResponseParser::feed(std::string_view bytes, std::string& body) {
    if (bytes.empty() || isDone() || hasFailed()) {
        return;
    }
    _receivedAny = true;
    _buffer.append(bytes);
    while (step(body)) {
    }
}

bool HttpResponseParser::endOfInput() {
    if (_state == State::UntilCloseBody) {
        _state = State::Done;
    }
    return isDone();
}

bool HttpResponseParser::step(std::string& body) {
    switch (_state) {
        case State::StatusLine:
            return stepStatusLine();
        case State::HeaderLines:
            return stepHeaderLine();
        case State::LengthBody:
            return stepLengthBody(body);
        case State::UntilCloseBody:
            return stepUntilCloseBody(body);
        case State::ChunkSize:
            return stepChunkSize();
        case State::ChunkData:
            return stepChunkData(body);
        case State::ChunkDataEnd:
            return stepChunkDataEnd();
        case State::ChunkTrailer:
            return stepChunkTrailer();
        case State::Done:
        case State::Failed:
            return false;
    }
    return false;
}

// Takes one line (up to LF, without the line break and a CR before it) off the front of the
// buffer; none while the line is incomplete.
std::optional<std::string> HttpResponseParser::takeLine() {
    const std::size_t end = _buffer.find('\n');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string line = _buffer.substr(0, end);
    _buffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool HttpResponseParser::stepStatusLine() {
    const std::size_t before = _buffer.size();
    const std::optional<std::string> line = takeLine();
    _headBytes += before - _buffer.size();
    if (!line) {
        return _headBytes + _buffer.size() > kMaxHeadBytes ? fail(Error::HeadTooLarge) : false;
    }
    // "HTTP/1.x", one space, three digits, and then anything (the reason is not read).
    const std::string_view text(*line);
    const std::size_t space = text.find(' ');
    if (text.rfind("HTTP/1.", 0) != 0 || space == std::string_view::npos) {
        return fail(Error::NotHttp);
    }
    std::string_view code = text.substr(space + 1);
    code = code.substr(0, code.find(' '));
    const std::optional<std::uint64_t> parsed =
        code.size() == 3 ? parseDecimal(code) : std::nullopt;
    if (!parsed) {
        return fail(Error::NotHttp);
    }
    _pendingStatus = static_cast<int>(*parsed);
    _pendingHeaders.clear();
    _state = State::HeaderLines;
    return true;
}

bool HttpResponseParser::stepHeaderLine() {
    const std::size_t before = _buffer.size();
    const std::optional<std::string> line = takeLine();
    _headBytes += before - _buffer.size();
    if (_headBytes + (line ? 0 : _buffer.size()) > kMaxHeadBytes) {
        return fail(Error::HeadTooLarge);
    }
    if (!line) {
        return false;
    }
    if (line->empty()) {
        // Interim answers (100 Continue and the like) come before the real one.
        if (*_pendingStatus >= 100 && *_pendingStatus < 200) {
            _state = State::StatusLine;
            return true;
        }
        _status = _pendingStatus;
        _headers = std::move(_pendingHeaders);
        return beginBody();
    }
    const std::string_view text(*line);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isToken(text.substr(0, colon))) {
        return fail(Error::MalformedHeader);
    }
    _pendingHeaders.emplace_back(std::string(text.substr(0, colon)),
                                 std::string(trimmed(text.substr(colon + 1))));
    return true;
}

bool HttpResponseParser::beginBody() {
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : _headers) {
        if (equalsIgnoringCase(name, "content-length")) {
            const std::optional<std::uint64_t> parsed = parseDecimal(value);
            if (!parsed || (length && *length != *parsed)) {
                return fail(Error::InvalidLength);
            }
            length = parsed;
        }
    }
    std::string transferEncoding;
    if (const std::optional<std::string> value = header("transfer-encoding")) {
        for (const char c : trimmed(*value)) {
            transferEncoding += lower(c);
        }
    }
    const bool chunked = transferEncoding.size() >= 7 &&
                         transferEncoding.compare(transferEncoding.size() - 7, 7, "chunked") == 0;
    if (_headRequest || *_status == 204 || *_status == 304) {
        _buffer.clear();
        _state = State::Done;
        return false;
    }
    if (chunked) {
        _state = State::ChunkSize;
        return true;
    }
    if (length) {
        if (_maxBodyBytes && *length > *_maxBodyBytes) {
            return fail(Error::BodyTooLarge);
        }
        _remaining = *length;
        _state = State::LengthBody;
        return true;
    }
    _state = State::UntilCloseBody;
    return true;
}

// Past the limit, the part that still fits is handed on before the parse fails, so the result
// does not depend on how the bytes were cut.
bool HttpResponseParser::appendBody(std::string_view bytes, std::string& body) {
    if (_maxBodyBytes && _bodyBytes + bytes.size() > *_maxBodyBytes) {
        body.append(bytes.substr(0, static_cast<std::size_t>(*_maxBodyBytes - _bodyBytes)));
        _bodyBytes = *_maxBodyBytes;
        return fail(Error::BodyTooLarge);
    }
    _bodyBytes += bytes.size();
    body.append(bytes);
    return true;
}

bool HttpResponseParser::stepLengthBody(std::string& body) {
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(_remaining, static_cast<std::uint64_t>(_buffer.size())));
    _remaining -= take;
    if (!appendBody(std::string_view(_buffer).substr(0, take), body)) {
        return false;
    }
    _buffer.erase(0, take);
    if (_remaining == 0) {
        _buffer.clear();
        _state = State::Done;
    }
    return false;
}

bool HttpResponseParser::stepUntilCloseBody(std::string& body) {
    if (!appendBody(_buffer, body)) {
        return false;
    }
    _buffer.clear();
    return false;
}

bool HttpResponseParser::stepChunkSize() {
    const std::optional<std::string> line = takeLine();
    if (!line) {
        return _buffer.size() > kMaxChunkLineBytes ? fail(Error::MalformedChunk) : false;
    }
    std::string_view sizeText(*line);
    sizeText = sizeText.substr(0, sizeText.find(';'));  // chunk extensions carry nothing for us
    const std::optional<std::uint64_t> size = parseHex(trimmed(sizeText));
    if (!size) {
        return fail(Error::MalformedChunk);
    }
    if (_maxBodyBytes && _bodyBytes + *size > *_maxBodyBytes) {
        return fail(Error::BodyTooLarge);
    }
    _remaining = *size;
    _state = *size == 0 ? State::ChunkTrailer : State::ChunkData;
    return true;
}

bool HttpResponseParser::stepChunkData(std::string& body) {
    if (_buffer.empty()) {
        return false;
    }
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(_remaining, static_cast<std::uint64_t>(_buffer.size())));
    _remaining -= take;
    if (!appendBody(std::string_view(_buffer).substr(0, take), body)) {
        return false;
    }
    _buffer.erase(0, take);
    if (_remaining == 0) {
        _state = State::ChunkDataEnd;
    }
    return true;
}

bool HttpResponseParser::stepChunkDataEnd() {
    const std::optional<std::string> line = takeLine();
    if (!line) {
        // Only the CR of the line break may wait for its LF.
        return _buffer.size() > 1 ? fail(Error::MalformedChunk) : false;
    }
    if (!line->empty()) {
        return fail(Error::MalformedChunk);
    }
    _state = State::ChunkSize;
    return true;
}

bool HttpResponseParser::stepChunkTrailer() {
    const std::optional<std::string> line = takeLine();
    if (!line) {
        return _buffer.size() > kMaxChunkLineBytes ? fail(Error::MalformedChunk) : false;
    }
    if (line->empty()) {
        _buffer.clear();
        _state = State::Done;
        return false;
    }
    return true;  // trailer fields carry nothing we use
}

bool HttpResponseParser::fail(Error error) {
    _error = error;
    _state = State::Failed;
    _buffer.clear();
    return false;
}

}  // namespace quorvane::core::detail
