// ConnectionController and global mode's right to open the TUN interface: the check before a
// global connect, and asking the system for the right when the user chooses to.

#include "core/async/operation.h"
#include "core/connection_controller.h"

namespace quorvane::core {

QCoro::Task<bool> ConnectionController::_globalModeAllowed() {
    if (_preferences.proxyMode != ProxyMode::global) {
        _globalModeBlocked = false;
        co_return true;
    }
    const async::OwnerGuard guard(this);
    _isBusy = true;
    _errorMessage.reset();
    _notify();
    auto reading = _readGlobalModeAccess();
    const bool answered = co_await std::move(reading);
    if (!guard.alive()) {
        co_return false;
    }
    // A reply that cannot be read tells nothing: the connect goes on and the core says how it
    // fares, as it did before the host could tell.
    const std::optional<GlobalModeAccess> access =
        answered ? _globalModeAccess : std::optional<GlobalModeAccess>();
    if (!answered || !access || access->allowed) {
        _globalModeBlocked = false;
        co_return true;
    }
    // No connect is asked for: the core would only fail to open its interface.
    _isBusy = false;
    _globalModeBlocked = true;
    _fail(globalModeRefusalText(*access));
    _notify();
    co_return false;
}

QCoro::Task<bool> ConnectionController::_readGlobalModeAccess() {
    const async::OwnerGuard guard(this);
    const auto engine = _engine;
    std::optional<GlobalModeAccess> access;
    try {
        auto asking = engine->globalModeAccess();
        access = co_await std::move(asking);
    } catch (...) {
        co_return false;
    }
    if (!guard.alive()) {
        co_return false;
    }
    _globalModeChecked = true;
    _globalModeAccess = access;
    co_return true;
}

QCoro::Task<void> ConnectionController::refreshGlobalModeAccess() {
    const async::OwnerGuard guard(this);
    auto reading = _readGlobalModeAccess();
    const bool answered = co_await std::move(reading);
    if (guard.alive() && answered) {
        _notify();
    }
}

QCoro::Task<void> ConnectionController::grantGlobalModeAccess() {
    if (_isGrantingGlobalMode || _isBusy || _relaunchingElevated) {
        co_return;
    }
    const async::OwnerGuard guard(this);
    _isGrantingGlobalMode = true;
    _errorMessage.reset();
    _globalModeGrant.reset();
    _notify();
    const auto engine = _engine;
    std::exception_ptr failure;
    GlobalModeGrant grant;
    try {
        // Waits as long as the user takes with the system's prompt; the host's other calls
        // queue behind it, the window does not.
        auto asking = engine->grantGlobalModeAccess();
        grant = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.alive()) {
        co_return;
    }
    _isGrantingGlobalMode = false;
    if (failure) {
        _fail(failureText(failure));
        _notify();
        co_return;
    }
    _globalModeGrant = grant;
    _globalModeAccess = grant.access;
    _globalModeChecked = true;
    if (grant.outcome == QLatin1String("relaunched")) {
        _relaunchingElevated = true;
        _notify();
        co_return;
    }
    if (!grant.access.allowed) {
        _notify();
        co_return;
    }
    _globalModeBlocked = false;
    _notify();
    // The user asked for the right to connect in global mode: that connect follows at once.
    auto connecting = connect();
    co_await std::move(connecting);
}

}  // namespace quorvane::core
