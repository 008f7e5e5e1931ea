/*
 * Turns the bytes of one request into a ParsedRequest, piece by piece, and writes it out again for
 * the HTTP library. feed() drives a state machine: takeLine() cuts complete lines off the caller's
 * buffer, while requestLine(), headerLine(), endOfHead() and chunkSize() judge them and choose the
 * next state. The body is gathered in the same loop, without its chunk framing. Once the status is
 * Complete or Failed the parser takes no more input, so each request needs a fresh one.
 */
#include "http/server/request_parser.h"

#include <algorithm>

namespace quorvane::account_service::http {

namespace {

// Folds ASCII letters only and ignores the locale, so header names compare the same everywhere.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // The punctuation HTTP allows in a token; blanks, colons and bytes above 0x7f fall outside it.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = lower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Names the library must not see from the client: the body is handed over already unframed.
bool isFramingHeader(std::string_view name) {
    return sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding") ||
           sameName(name, "Range") || sameName(name, "Expect");
}

}  // namespace

std::optional<std::string> ParsedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

RequestParser::RequestParser(RequestLimits limits) : _limits(limits) {}

RequestParser::Status RequestParser::fail(int status) {
    _status = Status::Failed;
    _failure = status;
    return _status;
}

std::optional<std::string> RequestParser::takeLine(std::string& input, std::size_t maxLength,
                                                   int tooLong) {
    // An empty result has two meanings: more bytes are needed, or fail() was called. Callers
    // return _status, which tells them apart.
    const auto end = input.find('\n');
    const std::size_t length = end == std::string::npos ? input.size() : end;
    const bool inHead =
        _state == State::RequestLine || _state == State::Headers || _state == State::Trailers;
    // An unfinished line is measured too, so input without a line end cannot pile up. The extra
    // byte leaves room for a '\r': with a limit of 8192, 8193 bytes pass here and are measured
    // again once the '\r' is gone.
    if (length > maxLength + 1 || (inHead && _headBytes + length > _limits.maxHeadBytes)) {
        fail(tooLong);
        return std::nullopt;
    }
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string line = input.substr(0, end);
    input.erase(0, end + 1);
    if (inHead) {
        // Line ends count as well, so blank lines before the request also use up the head limit.
        _headBytes += end + 1;
    } else {
        _chunkedBytes += end + 1;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.size() > maxLength) {
        fail(tooLong);
        return std::nullopt;
    }
    return line;
}

void RequestParser::requestLine(const std::string& line) {
    if (line.empty()) {
        // Blank lines before a request are tolerated; they still count against the head.
        return;
    }
    // Exactly two spaces are required: "GET /a HTTP/1.1" splits into three parts, while "GET /a b
    // HTTP/1.1" has a third space and gets 400.
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos) {
        fail(400);
        return;
    }
    _request.method = line.substr(0, first);
    _request.target = line.substr(first + 1, second - first - 1);
    _request.version = line.substr(second + 1);
    const bool targetOk =
        !_request.target.empty() &&
        std::none_of(_request.target.begin(), _request.target.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f;
        });
    if (!isToken(_request.method) || !targetOk ||
        (_request.version != "HTTP/1.1" && _request.version != "HTTP/1.0")) {
        fail(400);
        return;
    }
    _state = State::Headers;
}

void RequestParser::headerLine(const std::string& line) {
    if (line.empty()) {
        endOfHead();
        return;
    }
    const auto colon = line.find(':');
    // A line folded onto the previous one, or a name with blanks, is refused rather than guessed.
    if (colon == std::string::npos || !isToken(std::string_view(line).substr(0, colon))) {
        fail(400);
        return;
    }
    const std::string_view value = trimBlanks(std::string_view(line).substr(colon + 1));
    // Control bytes other than tab are refused, a '\r' inside the value included, since
    // forwardedRequest() copies values unchanged into a new head.
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            fail(400);
            return;
        }
    }
    // Checked before adding, so with a limit of 64 the 65th header gets 431.
    if (_request.headers.size() >= _limits.maxHeaders) {
        fail(431);
        return;
    }
    _request.headers.emplace_back(line.substr(0, colon), std::string(value));
}

// Decides from the collected headers how the body is framed: chunked, by length, or absent. It
// runs once, on the empty line that closes the head.
void RequestParser::endOfHead() {
    std::optional<std::string> length;
    int transferEncodings = 0;
    std::string transferEncoding;
    for (const auto& [name, value] : _request.headers) {
        if (sameName(name, "Content-Length")) {
            // Several lengths are only acceptable when they agree.
            if (length && *length != value) {
                fail(400);
                return;
            }
            length = value;
        } else if (sameName(name, "Transfer-Encoding")) {
            ++transferEncodings;
            transferEncoding = value;
        } else if (sameName(name, "Expect")) {
            std::string lowered = value;
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
            if (lowered != "100-continue") {
                fail(400);
                return;
            }
            _expectContinue = true;
        }
    }
    if (transferEncodings > 0) {
        std::string lowered = transferEncoding;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
        // Both framings at once is how requests get smuggled past a proxy; refuse it.
        if (transferEncodings > 1 || lowered != "chunked" || length) {
            fail(400);
            return;
        }
        _state = State::ChunkSize;
        return;
    }
    if (!length) {
        // Without a length a request has no body, whatever its method.
        _state = State::Done;
        return;
    }
    // Eighteen digits stay below the 64-bit limit, so std::stoull cannot overflow or throw below.
    // Longer values are answered with 413 as too large, without being converted.
    if (length->empty() || length->size() > 18 ||
        !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        fail(length->size() > 18 ? 413 : 400);
        return;
    }
    _remaining = std::stoull(*length);
    if (_remaining > _limits.maxBody) {
        fail(413);
        return;
    }
    // State::Body is entered only with bytes outstanding; feed() relies on that when it reads a
    // zero take as "no input".
    _state = _remaining == 0 ? State::Done : State::Body;
}

void RequestParser::chunkSize(const std::string& line) {
    std::string_view text = line;
    // Chunk extensions are dropped unread: "1A;x=1" is a chunk of 26 bytes.
    if (const auto extension = text.find(';'); extension != std::string_view::npos) {
        text = text.substr(0, extension);
    }
    text = trimBlanks(text);
    if (text.empty()) {
        fail(400);
        return;
    }
    std::size_t size = 0;
    for (const char c : text) {
        const int digit = hexValue(c);
        if (digit < 0) {
            fail(400);
            return;
        }
        // "1A" gives 1, then 1 * 16 + 10 = 26. Comparing with the limit after each digit stops a
        // long run of digits before the multiplication can wrap.
        size = size * 16 + static_cast<std::size_t>(digit);
        if (size > _limits.maxBody) {
            fail(413);
            return;
        }
    }
    // The limit holds for all chunks together, and is checked before any data of this one is
    // taken.
    if (_request.body.size() + size > _limits.maxBody) {
        fail(413);
        return;
    }
    _remaining = size;
    // A chunk of size zero ends the body; only trailers and the closing empty line may follow.
    _state = size == 0 ? State::Trailers : State::ChunkData;
}

// Runs as many steps as the buffered input allows and returns NeedMore when a step lacks bytes.
// State is kept between calls, so a request may arrive cut at any point.
RequestParser::Status RequestParser::feed(std::string& input) {
    if (!input.empty()) {
        _started = true;
    }
    while (_status == Status::NeedMore) {
        // Checked before every step. The count covers size lines, chunk data and the line ends
        // after it, and stays zero for a body framed by length.
        if (_chunkedBytes > _limits.maxChunkedBytes) {
            return fail(413);
        }
        switch (_state) {
            case State::RequestLine: {
                auto line = takeLine(input, _limits.maxRequestLine, 414);
                if (!line) {
                    return _status;
                }
                requestLine(*line);
                break;
            }
            case State::Headers:
            case State::Trailers: {
                auto line = takeLine(input, _limits.maxHeaderLine, 431);
                if (!line) {
                    return _status;
                }
                if (_state == State::Headers) {
                    headerLine(*line);
                } else if (line->empty()) {
                    // Trailers are only checked for a colon and then discarded; they never join
                    // the headers.
                    _state = State::Done;
                } else if (line->find(':') == std::string::npos) {
                    fail(400);
                }
                break;
            }
            case State::Body:
            case State::ChunkData: {
                // Bytes past the body stay in the buffer, where they may already belong to the
                // next request.
                const std::size_t take = std::min(_remaining, input.size());
                if (take == 0) {
                    return _status;
                }
                _request.body.append(input, 0, take);
                input.erase(0, take);
                _remaining -= take;
                if (_state == State::ChunkData) {
                    _chunkedBytes += take;
                }
                if (_remaining == 0) {
                    _state = _state == State::Body ? State::Done : State::ChunkEnd;
                }
                break;
            }
            case State::ChunkSize: {
                auto line = takeLine(input, 1024, 400);
                if (!line) {
                    return _status;
                }
                chunkSize(*line);
                break;
            }
            case State::ChunkEnd: {
                // With a maximum length of 0 only a bare line end passes, so data running past its
                // announced chunk size gets 400.
                auto line = takeLine(input, 0, 400);
                if (!line) {
                    return _status;
                }
                _state = State::ChunkSize;
                break;
            }
            case State::Done:
                _status = Status::Complete;
                break;
        }
    }
    return _status;
}

// A Content-Length is written even for an empty body, as 0, and matches the bytes that follow
// because it is taken from the collected body.
std::string forwardedRequest(const ParsedRequest& request) {
    std::string out = request.method + " " + request.target + " " + request.version + "\r\n";
    for (const auto& [name, value] : request.headers) {
        if (!isFramingHeader(name)) {
            out += name + ": " + value + "\r\n";
        }
    }
    out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n";
    out += request.body;
    return out;
}

}  // namespace quorvane::account_service::http
