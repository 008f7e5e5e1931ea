#include "engine/messenger/binary_messenger.h"

#include <QHash>
#include <QMetaObject>

#include <coroutine>
#include <mutex>
#include <utility>

namespace quorvane::messenger {

namespace detail {

// What the two sides of one message share. The sender's coroutine waits on it; the handler's
// thread answers into it and schedules the resumption on the sender's thread.
struct PendingReply {
    std::mutex mutex;
    bool answered = false;
    QByteArray bytes;
    std::coroutine_handle<> waiter;
    // Lives on the sender's thread, inside the waiting coroutine's frame; cleared before it dies.
    QObject* resumeContext = nullptr;

    void answer(QByteArray reply) {
        std::lock_guard lock(mutex);
        if (answered) {
            return;
        }
        answered = true;
        bytes = std::move(reply);
        if (waiter && resumeContext != nullptr) {
            const auto handle = std::exchange(waiter, {});
            QMetaObject::invokeMethod(
                resumeContext, [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

class Responder {
public:
    explicit Responder(std::shared_ptr<PendingReply> pending) : _pending(std::move(pending)) {}
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() { _pending->answer(QByteArray()); }

    void answer(QByteArray reply) { _pending->answer(std::move(reply)); }

private:
    std::shared_ptr<PendingReply> _pending;
};

struct HandlerEntry {
    std::shared_ptr<const BinaryMessageHandler> handler;
    // Null means the messenger's own thread.
    QObject* context = nullptr;
    QMetaObject::Connection watch;
};

struct HandlerRegistry {
    std::mutex mutex;
    QHash<QString, HandlerEntry> entries;

    void removeContext(const QObject* context) {
        std::lock_guard lock(mutex);
        entries.removeIf([context](const auto& entry) { return entry.value().context == context; });
    }
};

namespace {

struct ReplyAwaiter {
    std::shared_ptr<PendingReply> pending;

    bool await_ready() const {
        std::lock_guard lock(pending->mutex);
        return pending->answered;
    }
    bool await_suspend(std::coroutine_handle<> handle) {
        std::lock_guard lock(pending->mutex);
        if (pending->answered) {
            return false;
        }
        pending->waiter = handle;
        return true;
    }
    QByteArray await_resume() {
        std::lock_guard lock(pending->mutex);
        return std::move(pending->bytes);
    }
};

// Detaches the shared state from the coroutine frame, so a late answer never posts to a resume
// context that is gone.
struct WaitScope {
    std::shared_ptr<PendingReply> pending;
    ~WaitScope() {
        std::lock_guard lock(pending->mutex);
        pending->resumeContext = nullptr;
        pending->waiter = {};
    }
};

}  // namespace
}  // namespace detail

BinaryReply::BinaryReply(std::shared_ptr<detail::Responder> responder)
    : _responder(std::move(responder)) {}

void BinaryReply::operator()(QByteArray reply) const {
    _responder->answer(std::move(reply));
}

BinaryMessenger::BinaryMessenger(QObject* parent)
    : QObject(parent), _registry(std::make_shared<detail::HandlerRegistry>()) {}

BinaryMessenger::~BinaryMessenger() {
    std::lock_guard lock(_registry->mutex);
    for (const auto& entry : std::as_const(_registry->entries)) {
        if (entry.watch) {
            QObject::disconnect(entry.watch);
        }
    }
    _registry->entries.clear();
}

void BinaryMessenger::setMessageHandler(const QString& channel, BinaryMessageHandler handler,
                                        QObject* context) {
    QMetaObject::Connection oldWatch;
    {
        std::lock_guard lock(_registry->mutex);
        if (auto it = _registry->entries.find(channel); it != _registry->entries.end()) {
            oldWatch = it->watch;
            _registry->entries.erase(it);
        }
        if (handler) {
            detail::HandlerEntry entry;
            entry.handler = std::make_shared<const BinaryMessageHandler>(std::move(handler));
            entry.context = context == this ? nullptr : context;
            if (entry.context != nullptr) {
                std::weak_ptr<detail::HandlerRegistry> registry = _registry;
                entry.watch = QObject::connect(context, &QObject::destroyed, [registry, context] {
                    if (auto alive = registry.lock()) {
                        alive->removeContext(context);
                    }
                });
            }
            _registry->entries.insert(channel, std::move(entry));
        }
    }
    if (oldWatch) {
        QObject::disconnect(oldWatch);
    }
}

bool BinaryMessenger::hasMessageHandler(const QString& channel) const {
    std::lock_guard lock(_registry->mutex);
    return _registry->entries.contains(channel);
}

bool BinaryMessenger::dispatch(const QString& channel, const QByteArray& message,
                               BinaryReply reply) {
    // Posting under the registry lock: a context being destroyed on its own thread first removes
    // its registration under the same lock, and then drops the events posted to it, whose reply
    // objects answer empty as they go.
    std::lock_guard lock(_registry->mutex);
    const auto it = _registry->entries.constFind(channel);
    if (it == _registry->entries.cend()) {
        return false;
    }
    QObject* target = it->context != nullptr ? it->context : this;
    auto handler = it->handler;
    QMetaObject::invokeMethod(
        target,
        [handler, message, reply] {
            try {
                (*handler)(message, reply);
            } catch (...) {
                // A handler that throws has no answer to give; the sender sees "no handler".
                reply(QByteArray());
            }
        },
        Qt::QueuedConnection);
    return true;
}

QCoro::Task<QByteArray> BinaryMessenger::send(QString channel, QByteArray message) {
    auto pending = std::make_shared<detail::PendingReply>();
    QObject resumeContext;
    pending->resumeContext = &resumeContext;
    detail::WaitScope scope{pending};
    // Only this part touches the messenger; after the wait nothing but the frame's own state is
    // used, so the messenger may be gone by then.
    dispatch(channel, message, BinaryReply(std::make_shared<detail::Responder>(pending)));
    // A named awaiter: g++ 12 destroys a braced temporary in a co_await operand twice.
    detail::ReplyAwaiter awaiter{pending};
    QByteArray reply = co_await awaiter;
    co_return reply;
}

}  // namespace quorvane::messenger
