// Fuzz entry for the HTTP response parser. Built as a libFuzzer target when clang is available,
// and replayed over the seed corpus by the normal test suite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/api_client/http_response_parser.h"

namespace {

using quorvane::core::detail::HttpResponseParser;

struct Outcome {
    HttpResponseParser::State state;
    HttpResponseParser::Error error;
    std::string body;
    bool complete;

    bool operator==(const Outcome&) const = default;
};

// Feeds `bytes` cut after every `step` bytes; the first byte of the input picks the cut, so the
// fuzzer explores the boundaries as well as the contents.
Outcome parse(std::string_view bytes, std::size_t step, bool headRequest) {
    HttpResponseParser parser(headRequest, 4096);
    std::string body;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        parser.feed(bytes.substr(at, step), body);
    }
    const bool complete = parser.endOfInput();
    if (parser.isDone() && !parser.hasHead()) {
        std::abort();  // an answer cannot end before its head
    }
    if (body.size() > 4096) {
        std::abort();  // the body limit holds whatever the framing says
    }
    return {parser.state(), parser.error(), body, complete};
}

}  // namespace

// How the input is cut must not change what the parser makes of it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool headRequest = (data[0] & 0x80) != 0;
    const std::size_t step = (data[0] & 0x7F) % 17 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!(parse(bytes, step, headRequest) == parse(bytes, bytes.size() + 1, headRequest))) {
        std::abort();
    }
    return 0;
}
