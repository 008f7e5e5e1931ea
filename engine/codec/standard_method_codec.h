#pragma once

#include <optional>
#include <span>
#include <string>

#include "engine/codec/encodable_value.h"
#include "engine/codec/standard_message_codec.h"

namespace quorvane::codec {

// A call: the method name and its one argument value (null when there is none).
struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// The error a handler answers with.
struct MethodError {
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;
};

// What a handler answers: a value, an error, or "not implemented" (sent as an empty reply).
class MethodResponse {
public:
    enum class Kind { success, error, notImplemented };

    static MethodResponse success(EncodableValue value = {});
    static MethodResponse error(std::string code, std::optional<std::string> message = {},
                                EncodableValue details = {});
    static MethodResponse notImplemented();

    Kind kind() const { return _kind; }
    bool isSuccess() const { return _kind == Kind::success; }
    bool isError() const { return _kind == Kind::error; }
    bool isNotImplemented() const { return _kind == Kind::notImplemented; }

    // The success value (null for the other kinds).
    const EncodableValue& value() const { return _value; }
    // The error (empty code for the other kinds).
    const MethodError& methodError() const { return _error; }

private:
    Kind _kind = Kind::notImplemented;
    EncodableValue _value;
    MethodError _error;
};

// The standard method codec. A call is the method name (a string value) followed by the
// argument value; a success reply is the byte 0 and the value; an error reply is the byte 1,
// the code (string), the message (string or null) and the details. An empty reply means no
// handler answered.
class StandardMethodCodec {
public:
    static ByteList encodeMethodCall(const MethodCall& call);
    // Raises CodecError for a malformed call. A call that ends after its name has a null argument.
    static MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);

    static ByteList encodeSuccessEnvelope(const EncodableValue& value);
    static ByteList encodeErrorEnvelope(const std::string& code,
                                        const std::optional<std::string>& message,
                                        const EncodableValue& details);
    // Empty for notImplemented.
    static ByteList encodeResponse(const MethodResponse& response);
    // An empty buffer reads as notImplemented; raises CodecError for a malformed reply.
    static MethodResponse decodeResponse(std::span<const std::uint8_t> bytes);
};

}  // namespace quorvane::codec
