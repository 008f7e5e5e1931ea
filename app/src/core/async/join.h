#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/errors.h"

// Waiting on several calls at once.
namespace quorvane::core::async {

// The time limit over a group of calls ran out.
class GroupTimedOut : public TimeoutError {
public:
    GroupTimedOut() : TimeoutError(QStringLiteral("The calls did not finish in time")) {}
};

namespace detail {

template <typename Task>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};

// Shared by the waiting coroutine and one small coroutine per call. The waiter resumes once
// every call has ended, or at once when the time limit passes; results that arrive after that
// land here and are dropped.
struct JoinState {
    explicit JoinState(std::size_t count) : remaining(count), failures(count) {}

    std::size_t remaining;
    bool done = false;
    bool timedOut = false;
    // One slot per call, in the listed order.
    std::vector<std::exception_ptr> failures;
    std::coroutine_handle<> waiter;

    void callEnded() {
        if (!done && --remaining == 0) {
            finish();
        }
    }
    void timeOut() {
        if (!done) {
            timedOut = true;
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
        JoinState* state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

// keepAlive holds whatever the call's coroutine needs (the API client) until the call ends,
// even when the group has long been given up.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<JoinState> state, std::size_t index,
                          std::shared_ptr<std::optional<T>> slot,
                          std::shared_ptr<const void> keepAlive) {
    try {
        T value = co_await std::move(task);
        if (!state->done) {
            slot->emplace(std::move(value));
        }
    } catch (...) {
        if (!state->done) {
            state->failures[index] = std::current_exception();
        }
    }
    keepAlive.reset();
    state->callEnded();
}

struct TimerDeleter {
    void operator()(QTimer* timer) const {
        timer->stop();
        // The timer may be the one whose signal is resuming us.
        timer->deleteLater();
    }
};

template <typename... T, std::size_t... I>
QCoro::Task<std::tuple<T...>> allOf(std::shared_ptr<const void> keepAlive,
                                    std::optional<std::chrono::milliseconds> limit,
                                    std::index_sequence<I...>,
                                    std::tuple<QCoro::Task<T>...> tasks) {
    auto state = std::make_shared<JoinState>(sizeof...(T));
    auto results = std::make_tuple(std::make_shared<std::optional<T>>()...);
    (collect<T>(std::move(std::get<I>(tasks)), state, I, std::get<I>(results), keepAlive), ...);

    std::unique_ptr<QTimer, TimerDeleter> timer;
    if (limit && !state->done) {
        timer.reset(new QTimer());
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [weak = std::weak_ptr<JoinState>(state)] {
            if (auto alive = weak.lock()) {
                alive->timeOut();
            }
        });
        timer->start(*limit);
    }
    co_await JoinState::Awaiter{state.get()};
    timer.reset();
    if (state->timedOut) {
        throw GroupTimedOut();
    }
    for (const std::exception_ptr& failure : state->failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    co_return std::tuple<T...>(std::move(**std::get<I>(results))...);
}

}  // namespace detail

// Starts the calls in the listed order (each `start` returns the call's task) and waits until
// every one has ended; then fails with the failure of the first call in the list that failed,
// or gives all the results. Waiting for all keeps a failed group from being retried while some
// of its calls are still out. With `limit`, the group fails with GroupTimedOut as soon as the
// limit passes; the calls still running are then abandoned and their answers dropped.
template <typename... Start>
QCoro::Task<std::tuple<typename detail::TaskValue<std::invoke_result_t<Start&>>::type...>> all(
    std::shared_ptr<const void> keepAlive, std::optional<std::chrono::milliseconds> limit,
    Start&&... start) {
    // A braced list runs its elements in order; function arguments would not.
    std::tuple<std::invoke_result_t<Start&>...> tasks{start()...};
    return detail::allOf(std::move(keepAlive), limit, std::index_sequence_for<Start...>{},
                         std::move(tasks));
}

}  // namespace quorvane::core::async
