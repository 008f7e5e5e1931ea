#pragma once

// Runs a QCoro task to completion from a plain (non-coroutine) test body, processing events
// meanwhile, and gives back its value or rethrows its exception. A task still running at the
// deadline fails the test with TaskDeadlineExceeded; the task itself keeps running detached and
// only touches shared state, so nothing dangles.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "support/qt/scripted_http_server.h"

namespace quorvane::testing {

struct TaskDeadlineExceeded : std::runtime_error {
    TaskDeadlineExceeded() : std::runtime_error("the task did not finish before the deadline") {}
};

namespace detail {

template <typename T>
struct TaskOutcome {
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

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
T waitForTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::driveTask(std::move(task), outcome);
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
