// Fuzz entry for the decoders. Built as a libFuzzer target when clang is available, and replayed
// over a corpus of mutated buffers by the normal test suite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/codec/standard_message_codec.h"
#include "engine/codec/standard_method_codec.h"

namespace {

using namespace quorvane::codec;

// Whatever decodes must encode, and encoding is stable from the first re-encoding on (integer
// widths and size prefixes settle to their shortest form).
void checkMessage(std::span<const std::uint8_t> data) {
    EncodableValue value;
    try {
        value = StandardMessageCodec::decodeMessage(data);
    } catch (const CodecError&) {
        return;
    }
    const ByteList once = StandardMessageCodec::encodeMessage(value);
    const ByteList twice =
        StandardMessageCodec::encodeMessage(StandardMessageCodec::decodeMessage(once));
    if (once != twice) {
        std::abort();
    }
}

void checkMethodCall(std::span<const std::uint8_t> data) {
    MethodCall call;
    try {
        call = StandardMethodCodec::decodeMethodCall(data);
    } catch (const CodecError&) {
        return;
    }
    const ByteList once = StandardMethodCodec::encodeMethodCall(call);
    if (StandardMethodCodec::encodeMethodCall(StandardMethodCodec::decodeMethodCall(once)) !=
        once) {
        std::abort();
    }
}

void checkResponse(std::span<const std::uint8_t> data) {
    MethodResponse response;
    try {
        response = StandardMethodCodec::decodeResponse(data);
    } catch (const CodecError&) {
        return;
    }
    const ByteList once = StandardMethodCodec::encodeResponse(response);
    const MethodResponse again = StandardMethodCodec::decodeResponse(once);
    if (again.kind() != response.kind() || StandardMethodCodec::encodeResponse(again) != once) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    checkMessage(bytes);
    checkMethodCall(bytes);
    checkResponse(bytes);
    return 0;
}
