/*
 * Keeps a key marked as running from the moment its request starts until it ends, by success or by
 * exception.
 */
#include "widgets/pending_actions.h"

#include <QPointer>
#include <exception>

namespace quorvane::ui {

namespace {

// Parameters are taken by value so they live in the coroutine frame; start() has usually returned
// when the request ends.
QCoro::Task<void> runToEnd(QPointer<PendingActions> actions, QString key, QCoro::Task<void> request,
                           std::function<void(PendingActions&, const QString&)> finish) {
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (actions) {
        finish(*actions, key);
    }
    // The controllers report their own failures; anything else is not this helper's to hide.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

bool PendingActions::start(const QString& key, const std::function<QCoro::Task<void>()>& request) {
    if (_running.contains(key)) {
        return false;
    }
    // Inserted before request() is called: a request that ends without suspending removes its key
    // at once, and a later insert would leave it busy.
    _running.insert(key);
    emit changed();
    (void)runToEnd(this, key, request(), [](PendingActions& actions, const QString& ended) {
        actions._running.remove(ended);
        emit actions.changed();
    });
    return true;
}

}  // namespace quorvane::ui
