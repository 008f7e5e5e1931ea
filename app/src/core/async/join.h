#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include <qcoro/qcorotask.h>

#include "core/errors.h"

// Waiting on several service calls at once, for the session controller.
namespace quorvane::core::join {

// The time limit over a group of calls ran out.
class GroupTimedOut : public TimeoutError {
public:
    GroupTimedOut() : TimeoutError(QStringLiteral("The calls did not finish in time")) {}
};

namespace detail {

// Shared by the waiting coroutine and one small coroutine per call. The first failure (or the
// time limit) resumes the waiter at once; results that arrive later land here and are dropped.
struct State {
    std::size_t remaining = 0;
    bool done = false;
    std::exception_ptr failure;
    std::coroutine_handle<> waiter;

    void succeed() {
        if (!done && --remaining == 0) {
            finish();
        }
    }
    void fail(std::exception_ptr error) {
        if (!done) {
            failure = std::move(error);
            finish();
        }
    }
    void finish() {
        done = true;
        if (auto handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }

    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

// keepAlive holds whatever the call's coroutine needs (the API client) until the call ends,
// even when the group has long been given up.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<State> state,
                          std::shared_ptr<std::optional<T>> slot,
                          std::shared_ptr<const void> keepAlive) {
    std::exception_ptr failure;
    try {
        T value = co_await task;
        if (!state->done) {
            slot->emplace(std::move(value));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    keepAlive.reset();
    if (failure) {
        state->fail(std::move(failure));
    } else {
        state->succeed();
    }
}

struct TimerDeleter {
    void operator()(QTimer* timer) const {
        timer->stop();
        // The timer may be the one whose signal is resuming us.
        timer->deleteLater();
    }
};

template <typename... T, std::size_t... I>
QCoro::Task<std::tuple<T...>> all(std::shared_ptr<const void> keepAlive,
                                  std::optional<std::chrono::milliseconds> limit,
                                  std::index_sequence<I...>, QCoro::Task<T>... tasks) {
    auto state = std::make_shared<State>();
    state->remaining = sizeof...(T);
    auto results = std::make_tuple(std::make_shared<std::optional<T>>()...);
    (collect<T>(std::move(tasks), state, std::get<I>(results), keepAlive), ...);

    std::unique_ptr<QTimer, TimerDeleter> timer;
    if (limit && !state->done) {
        timer.reset(new QTimer());
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [weak = std::weak_ptr<State>(state)] {
            if (auto alive = weak.lock()) {
                alive->fail(std::make_exception_ptr(GroupTimedOut()));
            }
        });
        timer->start(*limit);
    }
    co_await State::Awaiter{state.get()};
    timer.reset();
    if (state->failure) {
        std::rethrow_exception(state->failure);
    }
    co_return std::tuple<T...>(std::move(**std::get<I>(results))...);
}

}  // namespace detail

// Waits for every task; fails with the first failure as soon as it happens, or with
// GroupTimedOut when `limit` passes first. The tasks are already running (QCoro tasks start at
// once); those still running when the group fails finish on their own and their answers are
// dropped.
template <typename... T>
QCoro::Task<std::tuple<T...>> all(std::shared_ptr<const void> keepAlive,
                                  std::optional<std::chrono::milliseconds> limit,
                                  QCoro::Task<T>... tasks) {
    return detail::all<T...>(std::move(keepAlive), limit, std::index_sequence_for<T...>{},
                             std::move(tasks)...);
}

}  // namespace quorvane::core::join
