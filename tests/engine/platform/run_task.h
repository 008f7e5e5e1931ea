#pragma once

// Runs a task to its end from a plain test body, processing events meanwhile, and hands back
// its value or rethrows its failure (QCoro::waitFor of this QCoro version drops failures).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace quorvane::platform::test {

namespace detail {

template <typename T>
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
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
T run(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::drive(std::move(task), outcome);
    QDeadlineTimer timer(deadline);
    while (!outcome->done && !timer.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (!outcome->done) {
        throw std::runtime_error("the task did not finish in time");
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

}  // namespace quorvane::platform::test
