#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "engine/codec/encodable_value.h"
#include "engine/codec/standard_method_codec.h"
#include "engine/messenger/binary_messenger.h"

namespace quorvane::messenger {

// The handler on the other side answered with an error.
class PlatformException : public std::runtime_error {
public:
    PlatformException(std::string code, std::optional<std::string> message,
                      codec::EncodableValue details);

    std::string code;
    std::optional<std::string> message;
    codec::EncodableValue details;
};

// Nothing on the other side handles the channel, or its handler does not implement the method.
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const std::string& message);
};

// A named channel that carries method calls with the standard method codec.
class MethodChannel {
public:
    // Synchronous handler for the receiving side.
    using MethodCallHandler = std::function<codec::MethodResponse(const codec::MethodCall&)>;

    MethodChannel(BinaryMessenger* messenger, QString name);

    const QString& name() const { return _name; }

    // Completes with the success value, or fails with PlatformException (an error reply),
    // MissingPluginException (an empty reply, or the messenger is gone) or codec::CodecError (a
    // reply that does not decode). The channel may be destroyed while a call is awaited.
    QCoro::Task<codec::EncodableValue> invokeMethod(QString method,
                                                    codec::EncodableValue arguments = {}) const;

    // Registers the handler that answers calls on this channel (an empty handler removes it). It
    // runs on the thread of `context` (see BinaryMessenger::setMessageHandler), one call at a
    // time in arrival order. A call that does not decode is answered with the error code
    // "MALFORMED_CALL", and a handler that throws with "HANDLER_FAILED".
    void setMethodCallHandler(MethodCallHandler handler, QObject* context = nullptr) const;

private:
    QPointer<BinaryMessenger> _messenger;
    QString _name;
};

// QByteArray views of codec buffers, for the messenger boundary.
QByteArray toByteArray(const codec::ByteList& bytes);
std::span<const std::uint8_t> byteSpan(const QByteArray& bytes);

}  // namespace quorvane::messenger
