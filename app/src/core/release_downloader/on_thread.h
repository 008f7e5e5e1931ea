#pragma once

// Runs blocking work (reading and hashing a large file, the system's signature check) on a thread
// of its own, so the event thread stays free while it runs.

#include <QFuture>
#include <QPromise>
#include <QThread>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane::core::detail {

// The work's result, or its exception, once the thread has ended. The future only tells when;
// the result is handed over beside it, so any movable type can come back.
template <typename T>
QCoro::Task<T> runOnOwnThread(std::function<T()> work) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    // Shared with the thread; the thread object is joined before this ends.
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    std::unique_ptr<QThread> thread(QThread::create([promise, outcome, work = std::move(work)] {
        promise->start();
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        promise->finish();
    }));
    thread->start();
    auto waiting = qCoro(future).waitForFinished();
    co_await std::move(waiting);
    // The thread may still be on its way out after finishing the promise.
    thread->wait();
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
    co_return std::move(*outcome->value);
}

}  // namespace quorvane::core::detail
