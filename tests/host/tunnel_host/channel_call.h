#pragma once

// Calls on the tunnel channel from a plain test body: a call is started, then awaited while the
// test's event loop runs, with a deadline.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "engine/codec/encodable_value.h"
#include "engine/messenger/method_channel.h"

namespace quorvane::testing {

// How one call ended.
struct ChannelOutcome {
    bool done = false;
    std::optional<codec::EncodableValue> value;
    std::optional<messenger::PlatformException> error;
    bool missing = false;

    std::string errorCode() const { return error ? error->code : std::string(); }
};

namespace detail {
inline QCoro::Task<void> DriveCall(QCoro::Task<codec::EncodableValue> call,
                                   std::shared_ptr<ChannelOutcome> outcome) {
    try {
        outcome->value = co_await std::move(call);
    } catch (const messenger::PlatformException& error) {
        outcome->error = error;
    } catch (const messenger::MissingPluginException&) {
        outcome->missing = true;
    }
    outcome->done = true;
}
}  // namespace detail

// Starts a call; its outcome fills in while events are processed.
inline std::shared_ptr<ChannelOutcome> StartCall(const messenger::MethodChannel& channel,
                                                 const QString& method,
                                                 codec::EncodableValue arguments = {}) {
    auto outcome = std::make_shared<ChannelOutcome>();
    detail::DriveCall(channel.invokeMethod(method, std::move(arguments)), outcome);
    return outcome;
}

// Processes events until the condition holds; false at the deadline.
template <typename Condition>
bool ProcessEventsUntil(Condition condition,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

inline ChannelOutcome Call(const messenger::MethodChannel& channel, const QString& method,
                           codec::EncodableValue arguments = {}) {
    auto outcome = StartCall(channel, method, std::move(arguments));
    ProcessEventsUntil([&] { return outcome->done; });
    return *outcome;
}

}  // namespace quorvane::testing
