// Fuzz entry for reading requests: the head and body framing as bytes arrive in pieces, and the
// body as a JSON object. Built as a libFuzzer target when clang is available, and replayed over
// a seed corpus by the normal test suite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/json_body.h"
#include "http/server/request_parser.h"
#include "support/api_error.h"

namespace {

namespace svc = quorvane::account_service;
namespace http = quorvane::account_service::http;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::size_t depthOf(const svc::Json& value) {
    std::size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& item : value) {
            deepest = std::max(deepest, depthOf(item));
        }
        return deepest + 1;
    }
    return 0;
}

void checkBody(const std::string& text) {
    try {
        const svc::Json body = svc::input::parseObject(text);
        check(body.is_object());
        check(depthOf(body) <= svc::input::kMaxNesting);
        check(svc::input::nestingDepth(text) >= depthOf(body));
    } catch (const svc::ApiError& error) {
        check(error.status() == 400);
    }
}

// Whatever is read whole must read the same again from its forwarded form, within the limits.
void checkRequest(const std::string& bytes, std::size_t piece) {
    const http::RequestLimits limits;
    http::RequestParser parser(limits);
    std::string pending;
    std::size_t at = 0;
    auto status = http::RequestParser::Status::NeedMore;
    while (status == http::RequestParser::Status::NeedMore && at < bytes.size()) {
        pending.append(bytes, at, piece);
        at += piece;
        const std::size_t before = pending.size();
        status = parser.feed(pending);
        check(pending.size() <= before);
    }
    if (status == http::RequestParser::Status::Failed) {
        const int failure = parser.failure();
        check(failure == 400 || failure == 413 || failure == 414 || failure == 431);
        return;
    }
    if (status != http::RequestParser::Status::Complete) {
        return;
    }
    const http::ParsedRequest& request = parser.request();
    check(request.body.size() <= limits.maxBody);
    check(request.headers.size() <= limits.maxHeaders);
    std::string again = http::forwardedRequest(request);
    // The forwarded head may be a little larger: it adds its own Content-Length, a blank after
    // each colon and CR LF line ends.
    http::RequestLimits forwarded = limits;
    forwarded.maxHeaders += 1;
    forwarded.maxHeaderLine += 2;
    forwarded.maxHeadBytes = 2 * limits.maxHeadBytes + 64;
    http::RequestParser reread(forwarded);
    check(reread.feed(again) == http::RequestParser::Status::Complete);
    check(again.empty());
    check(reread.request().method == request.method);
    check(reread.request().target == request.target);
    check(reread.request().body == request.body);
    checkBody(request.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses how the rest arrives: in pieces of that many bytes (0: all at once).
    const std::size_t piece = data[0] == 0 ? size : data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    checkRequest(bytes, piece);
    checkBody(bytes);
    return 0;
}
