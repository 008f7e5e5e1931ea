#pragma once

// Internals shared by the files of SessionController.
//
// House rule in these files: an awaited call is made on a line of its own and the task is then
// awaited by name (`auto pending = f(x); co_await std::move(pending);`). g++ 12 destroys the
// temporaries of a full-expression that contains co_await twice (a lambda's captures, by-value
// arguments), which double-frees what they hold.

#include <QPointer>
#include <exception>
#include <optional>

#include "core/errors.h"
#include "core/session_controller.h"
#include "core/async/join.h"
#include "core/session_storage.h"

namespace quorvane::core::session_detail {

// Raised inside the controller's own helpers when the controller went away while they waited;
// the operation that called them then ends without touching anything.
class ControllerGone : public StateError {
public:
    ControllerGone() : StateError(QStringLiteral("The session controller is no longer in use.")) {}
};

// A failure caught in a handler, sorted so it can be handled after the handler (no co_await
// is allowed inside one).
struct Failure {
    std::exception_ptr error;
    std::optional<ApiException> api;
    bool timedOut = false;

    explicit operator bool() const { return error != nullptr; }

    static Failure capture(std::exception_ptr error) {
        Failure failure;
        failure.error = error;
        try {
            std::rethrow_exception(error);
        } catch (const ApiException& api) {
            failure.api = api;
        } catch (const join::GroupTimedOut&) {
            failure.timedOut = true;
        } catch (...) {
        }
        return failure;
    }
};

}  // namespace quorvane::core::session_detail

namespace quorvane::core {

template <typename T>
QCoro::Task<T> SessionController::_runWithSessionRecovery(
    std::function<QCoro::Task<T>(AuthSession)> action) {
    if (!_session) {
        throw ApiException(QStringLiteral("当前登录状态不可用。"), 401);
    }
    QPointer<SessionController> self(this);
    const auto api = _api;
    const auto storage = _storage;
    const AuthSession current = *_session;
    try {
        auto pending = action(current);
        co_return co_await std::move(pending);
    } catch (const ApiException& error) {
        if (error.statusCode() != 401) {
            throw;
        }
    }
    auto renewedPending = api->refreshSession(current);
    AuthSession renewed = co_await std::move(renewedPending);
    if (!_alive(self)) {
        throw session_detail::ControllerGone();
    }
    // A sign-out while the token was being renewed stays a sign-out.
    if (_session) {
        _session = renewed;
        {
            auto pending = storage->save(renewed);
            co_await std::move(pending);
        }
        if (!_alive(self)) {
            throw session_detail::ControllerGone();
        }
    }
    auto pending = action(renewed);
    co_return co_await std::move(pending);
}

}  // namespace quorvane::core
