#pragma once

#include <QCoreApplication>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace quorvane::testing {

// Runs a test's event loop until the condition holds, for at most `timeoutMs`.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct TaskOutcome<void> {
    bool done = false;
    std::exception_ptr error;
};

namespace detail {

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

}  // namespace detail

// Starts a task and hands back its outcome, filled in once it completes; the outcome outlives
// the test if the task never does.
template <typename T>
std::shared_ptr<TaskOutcome<T>> start(QCoro::Task<T> task) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    detail::drive(std::move(task), outcome);
    return outcome;
}

// Runs the task to completion on the event loop and returns its value, rethrowing its failure.
// A task that does not complete in time fails the test.
template <typename T>
T run(QCoro::Task<T> task, int timeoutMs = 5000) {
    auto outcome = start(std::move(task));
    if (!waitUntil([&] { return outcome->done; }, timeoutMs)) {
        ADD_FAILURE() << "task did not complete in time";
        throw std::runtime_error("task did not complete in time");
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

}  // namespace quorvane::testing
