/*
 * Carries method calls over a BinaryMessenger by encoding them with the standard method codec. On
 * the calling side, invokeMethod encodes, awaits the reply and turns the decoded response into a
 * value or an exception. On the receiving side, setMethodCallHandler wraps a synchronous handler
 * in a binary one that decodes the call and encodes the result. The messenger is held through a
 * QPointer, so both sides check for null before using it.
 */
#include "engine/messenger/method_channel.h"

#include <memory>

namespace quorvane::messenger {

namespace {

// Without a message the text says null: code "E1" gives "PlatformException(E1, null)".
std::string platformText(const std::string& code, const std::optional<std::string>& message) {
    return "PlatformException(" + code + ", " + message.value_or("null") + ")";
}

}  // namespace

// The base class is initialised first, so platformText reads the parameters before the members
// move them away.
PlatformException::PlatformException(std::string code, std::optional<std::string> message,
                                     codec::EncodableValue details)
    : std::runtime_error(platformText(code, message)),
      code(std::move(code)),
      message(std::move(message)),
      details(std::move(details)) {}

MissingPluginException::MissingPluginException(const std::string& message)
    : std::runtime_error("MissingPluginException(" + message + ")") {}

QByteArray toByteArray(const codec::ByteList& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// The span only points into the array, which must stay alive and unmodified while the span is
// used.
std::span<const std::uint8_t> byteSpan(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

MethodChannel::MethodChannel(BinaryMessenger* messenger, QString name)
    : _messenger(messenger), _name(std::move(name)) {}

QCoro::Task<codec::EncodableValue> MethodChannel::invokeMethod(
    QString method, codec::EncodableValue arguments) const {
    // Copied before the wait: the channel may be gone when the reply arrives.
    const QString channel = _name;
    // Kept as a local because the error texts after the wait need it.
    const std::string methodName = method.toStdString();
    BinaryMessenger* messenger = _messenger.data();
    if (messenger == nullptr) {
        throw MissingPluginException("No implementation found for method " + methodName +
                                     " on channel " + channel.toStdString());
    }
    const QByteArray call =
        toByteArray(codec::StandardMethodCodec::encodeMethodCall({methodName, arguments}));
    const QByteArray reply = co_await messenger->send(channel, call);

    codec::MethodResponse response;
    try {
        response = codec::StandardMethodCodec::decodeResponse(byteSpan(reply));
    } catch (const codec::CodecError& error) {
        throw codec::CodecError("Malformed reply to " + methodName + " on channel " +
                                channel.toStdString() + ": " + error.what());
    }
    switch (response.kind()) {
        case codec::MethodResponse::Kind::success:
            co_return response.value();
        case codec::MethodResponse::Kind::error: {
            const auto& error = response.methodError();
            throw PlatformException(error.code, error.message, error.details);
        }
        // Leaves the switch for the same exception that a vanished messenger causes.
        case codec::MethodResponse::Kind::notImplemented:
            break;
    }
    throw MissingPluginException("No implementation found for method " + methodName +
                                 " on channel " + channel.toStdString());
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler, QObject* context) const {
    BinaryMessenger* messenger = _messenger.data();
    if (messenger == nullptr) {
        return;
    }
    // Passed on as an empty binary handler, which removes the registration. Wrapped in the lambda
    // below it would count as a handler, and calls would fail inside it instead of finding none.
    if (!handler) {
        messenger->setMessageHandler(_name, {}, context);
        return;
    }
    // Copies of the lambda share this one handler object.
    auto shared = std::make_shared<MethodCallHandler>(std::move(handler));
    messenger->setMessageHandler(
        _name,
        [shared](QByteArray message, BinaryReply reply) {
            codec::MethodCall call;
            try {
                call = codec::StandardMethodCodec::decodeMethodCall(byteSpan(message));
            } catch (const codec::CodecError& error) {
                // Answered here because an exception that left the lambda would make the messenger
                // reply with empty bytes, which the caller sees as a missing plugin rather than a
                // malformed call.
                reply(toByteArray(codec::StandardMethodCodec::encodeErrorEnvelope(
                    "MALFORMED_CALL", std::string(error.what()), {})));
                return;
            }
            codec::MethodResponse response;
            try {
                response = (*shared)(call);
            } catch (const std::exception& error) {
                response =
                    codec::MethodResponse::error("HANDLER_FAILED", std::string(error.what()));
            } catch (...) {
                response = codec::MethodResponse::error("HANDLER_FAILED");
            }
            reply(toByteArray(codec::StandardMethodCodec::encodeResponse(response)));
        },
        context);
}

}  // namespace quorvane::messenger
