#pragma once

// Runs a QCoro task from a plain (non-coroutine) test body, processing events meanwhile.
// waitForTask gives back the task's value or rethrows its failure (QCoro::waitFor of this QCoro
// version drops failures); a task still running at the deadline fails the call with
// TaskDeadlineExceeded. startTask only starts it and hands back its outcome, filled in when it
// ends. Either way the task keeps running detached if the test moves on, and only touches the
// shared outcome, so nothing dangles.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "support/qt/wait_until.h"

namespace quorvane::testing {

struct TaskDeadlineExceeded : std::runtime_error {
    TaskDeadlineExceeded() : std::runtime_error("the task did not finish before the deadline") {}
};

template <typename T>
struct TaskOutcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
};

template <>
struct TaskOutcome<void> {
    bool done = false;
    std::exception_ptr error;
};

namespace detail {

template <typename T>
QCoro::Task<void> driveTask(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

}  // namespace detail

template <typename T>
std::shared_ptr<TaskOutcome<T>> startTask(QCoro::Task<T> task) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    detail::driveTask(std::move(task), outcome);
    return outcome;
}

template <typename T>
T waitForTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto outcome = startTask(std::move(task));
    if (!waitUntil([&] { return outcome->done; }, deadline)) {
        throw TaskDeadlineExceeded();
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

}  // namespace quorvane::testing
