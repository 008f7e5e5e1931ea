#pragma once

// Internals shared by the files of SessionController. Awaited calls follow the house rule of
// core/async/operation.h: made on a line of their own, then awaited by name.

#include <exception>
#include <optional>

#include "core/async/join.h"
#include "core/async/operation.h"
#include "core/errors.h"
#include "core/session_controller.h"
#include "core/session_storage.h"

namespace quorvane::core {

template <typename T>
QCoro::Task<T> SessionController::_runWithSessionRecovery(
    std::function<QCoro::Task<T>(AuthSession)> action) {
    if (!_session) {
        throw ApiException(QStringLiteral("当前登录状态不可用。"), 401);
    }
    const async::OwnerGuard guard(this);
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
    guard.check();
    // A sign-out while the token was being renewed stays a sign-out.
    if (_session) {
        _session = renewed;
        {
            auto pending = storage->save(renewed);
            co_await std::move(pending);
        }
        guard.check();
    }
    auto pending = action(renewed);
    co_return co_await std::move(pending);
}

}  // namespace quorvane::core
