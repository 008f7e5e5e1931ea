#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace quorvane::messenger {

namespace detail {
struct PendingReply;
class Responder;
struct HandlerRegistry;
}  // namespace detail

// The answer side of one message. Copyable and callable from any thread; the first call wins and
// later ones are ignored. When the last copy goes away unanswered (a handler that forgot to
// answer, or whose thread dropped the message), the sender receives an empty reply, so no caller
// waits forever.
class BinaryReply {
public:
    explicit BinaryReply(std::shared_ptr<detail::Responder> responder);

    void operator()(QByteArray reply) const;

private:
    std::shared_ptr<detail::Responder> _responder;
};

using BinaryMessageHandler = std::function<void(QByteArray message, BinaryReply reply)>;

// Routes messages on named channels to the handler registered for each name. Messages are always
// delivered later from the event loop, never inside send(), and the reply resumes the sender on
// the thread that called send().
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    explicit BinaryMessenger(QObject* parent = nullptr);
    ~BinaryMessenger() override;

    // Registers the handler of a channel, replacing any earlier one; an empty handler removes it.
    // The handler runs on the thread of `context` (the messenger's own thread when none is
    // given), one message at a time in arrival order. The registration ends by itself when
    // `context` is destroyed. Callable from any thread.
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler,
                           QObject* context = nullptr);
    bool hasMessageHandler(const QString& channel) const;

    // Sends a message and completes with the reply: empty when no handler is registered or the
    // handler gave no answer. The messenger may be destroyed while a reply is awaited; the call
    // then completes when its handler answers (or with an empty reply if it never runs).
    QCoro::Task<QByteArray> send(QString channel, QByteArray message);

private:
    bool dispatch(const QString& channel, const QByteArray& message, BinaryReply reply);

    std::shared_ptr<detail::HandlerRegistry> _registry;
};

}  // namespace quorvane::messenger
