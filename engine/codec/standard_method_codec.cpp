/*
 * Frames method calls and their replies on top of the value codec. A call is two values in a row;
 * a reply starts with an envelope byte that tells a result from an error, and zero bytes stand for
 * a call nobody implements. Encoding and decoding share one writer or reader across the whole
 * frame, so double alignment counts the envelope byte and the method name too. Decoding consumes
 * the complete buffer before it builds a response.
 */
#include "engine/codec/standard_method_codec.h"

namespace quorvane::codec {

namespace {

constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

void expectEnd(const ByteReader& reader) {
    if (!reader.atEnd()) {
        throw CodecError("trailing bytes after reply");
    }
}

}  // namespace

MethodResponse MethodResponse::success(EncodableValue value) {
    MethodResponse response;
    response._kind = Kind::success;
    response._value = std::move(value);
    return response;
}

MethodResponse MethodResponse::error(std::string code, std::optional<std::string> message,
                                     EncodableValue details) {
    MethodResponse response;
    response._kind = Kind::error;
    response._error = MethodError{std::move(code), std::move(message), std::move(details)};
    return response;
}

MethodResponse MethodResponse::notImplemented() {
    // A default-built response already has this kind, with a null value and an empty error.
    return MethodResponse();
}

ByteList StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    ByteList out;
    ByteWriter writer(out);
    StandardMessageCodec::writeValue(writer, EncodableValue(call.method));
    StandardMessageCodec::writeValue(writer, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes);
    EncodableValue name = StandardMessageCodec::readValue(reader);
    const std::string* method = name.string();
    if (method == nullptr) {
        throw CodecError("method name is not a string");
    }
    MethodCall call{*method, EncodableValue()};
    // A frame that ends after the name keeps the null argument set above; encodeMethodCall itself
    // writes that null out, so both forms decode alike.
    if (!reader.atEnd()) {
        call.arguments = StandardMessageCodec::readValue(reader);
    }
    if (!reader.atEnd()) {
        throw CodecError("trailing bytes after method call");
    }
    return call;
}

ByteList StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
    ByteList out;
    ByteWriter writer(out);
    writer.writeByte(kSuccessEnvelope);
    StandardMessageCodec::writeValue(writer, value);
    return out;
}

ByteList StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                                  const std::optional<std::string>& message,
                                                  const EncodableValue& details) {
    ByteList out;
    ByteWriter writer(out);
    writer.writeByte(kErrorEnvelope);
    StandardMessageCodec::writeValue(writer, EncodableValue(code));
    // A missing message is written as a null value, since the decoder reads three values in fixed
    // order and could not tell a skipped one.
    StandardMessageCodec::writeValue(writer, message ? EncodableValue(*message) : EncodableValue());
    StandardMessageCodec::writeValue(writer, details);
    return out;
}

ByteList StandardMethodCodec::encodeResponse(const MethodResponse& response) {
    switch (response.kind()) {
        case MethodResponse::Kind::success:
            return encodeSuccessEnvelope(response.value());
        case MethodResponse::Kind::error:
            return encodeErrorEnvelope(response.methodError().code, response.methodError().message,
                                       response.methodError().details);
        case MethodResponse::Kind::notImplemented:
            break;
    }
    return {};
}

MethodResponse StandardMethodCodec::decodeResponse(std::span<const std::uint8_t> bytes) {
    // Must come before the reader is used, since readByte would raise CodecError on an empty
    // buffer.
    if (bytes.empty()) {
        return MethodResponse::notImplemented();
    }
    ByteReader reader(bytes);
    const std::uint8_t kind = reader.readByte();
    if (kind == kSuccessEnvelope) {
        EncodableValue value = StandardMessageCodec::readValue(reader);
        expectEnd(reader);
        return MethodResponse::success(std::move(value));
    }
    if (kind != kErrorEnvelope) {
        throw CodecError("unknown reply envelope");
    }
    // Read in the order encodeErrorEnvelope wrote them; the types are checked only after the three
    // reads and the end test succeed, so a truncated reply fails as truncated first.
    EncodableValue code = StandardMessageCodec::readValue(reader);
    EncodableValue message = StandardMessageCodec::readValue(reader);
    EncodableValue details = StandardMessageCodec::readValue(reader);
    expectEnd(reader);
    if (code.string() == nullptr) {
        throw CodecError("error code is not a string");
    }
    if (!message.isNull() && message.string() == nullptr) {
        throw CodecError("error message is neither a string nor null");
    }
    // Stays unset for a null message, so no message and an empty one remain distinct.
    std::optional<std::string> text;
    if (message.string() != nullptr) {
        text = *message.string();
    }
    return MethodResponse::error(*code.string(), std::move(text), std::move(details));
}

}  // namespace quorvane::codec
