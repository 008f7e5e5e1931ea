// The account actions of SessionController: devices, trial, node test and node resolution.

#include "core/session_controller.h"

#include "core/session_controller/private.h"

namespace quorvane::core {

using async::Failure;

namespace {

const QString kDeviceRegisteredNotice = QStringLiteral("设备已登记。");
const QString kDeviceRevokedNotice = QStringLiteral("设备已移除。");
const QString kTrialActivatedNotice = QStringLiteral("试用已开启。");
const QString kSeatsFullError = QStringLiteral("当前账号设备席位已满，请先移除一台旧设备。");
const QString kNodeTestTimeoutError =
    QStringLiteral("节点测速超时，请稍后重试或直接选择当前可用节点。");
const QString kNodeTestDoneNotice = QStringLiteral("节点状态与延迟参考已更新。");

// Takes everything by value so that the arguments live in the coroutine's own frame while the
// service answers. The true it returns carries no information: _runWithSessionRecovery<bool> needs
// a value to pass on, and failures travel as exceptions.
QCoro::Task<bool> registerCall(std::shared_ptr<ApiClient> api, AuthSession session,
                               QString fingerprint, QString name, QString platform) {
    auto pending = api->registerDevice(std::move(session), std::move(fingerprint), std::move(name),
                                       std::move(platform));
    co_await std::move(pending);
    co_return true;
}

QCoro::Task<bool> revokeCall(std::shared_ptr<ApiClient> api, AuthSession session,
                             QString deviceId) {
    auto pending = api->revokeDevice(std::move(session), std::move(deviceId));
    co_await std::move(pending);
    co_return true;
}

QCoro::Task<bool> trialCall(std::shared_ptr<ApiClient> api, AuthSession session) {
    auto pending = api->activateTrial(std::move(session));
    co_await std::move(pending);
    co_return true;
}

// Both answers of one resolution, kept together so that the two service calls can run as a single
// action under session recovery.
struct Resolution {
    AssignedNodeRecord assignment;
    NodeConnectionProfile profile;
};

// The calls run one after the other because the profile request needs the token from the
// assignment. As one recoverable action, a 401 from either call repeats both with the renewed
// sign-in, so the token and the profile belong to the same assignment.
QCoro::Task<Resolution> assignAndFetchProfile(std::shared_ptr<ApiClient> api, AuthSession session,
                                              std::optional<QString> fingerprint,
                                              bool forceReassign, QString nodeId,
                                              QString regionCode) {
    auto assigning = api->assignNode(session, fingerprint, forceReassign, nodeId, regionCode);
    AssignedNodeRecord assignment = co_await std::move(assigning);
    auto fetching = api->connectProfile(session, assignment.assignmentToken, fingerprint);
    NodeConnectionProfile profile = co_await std::move(fetching);
    co_return Resolution{std::move(assignment), std::move(profile)};
}

}  // namespace

// The common course of registerDevice, revokeDevice and activateTrial: clear the old messages,
// make the call, reload the dashboard, then set the notice. Without a sign-in it returns before
// touching any message. `call` can run twice, the second time with a renewed sign-in after a 401.
QCoro::Task<void> SessionController::_accountAction(
    std::function<QCoro::Task<bool>(AuthSession)> call, QString successNotice) {
    if (!_session) {
        co_return;
    }
    // Created before the first wait, because the controller may be gone when an answer arrives.
    // Each guard.check() below stands between a wait and the next use of a member.
    const async::OwnerGuard guard(this);
    _errorMessage.reset();
    _noticeMessage.reset();
    _notify();

    Failure failure;
    try {
        {
            auto pending = _runWithSessionRecovery<bool>(std::move(call));
            co_await std::move(pending);
        }
        guard.check();
        co_await refreshDashboard();
        guard.check();
        // Shown with the controller's next notification: the refresh has just notified.
        _noticeMessage = successNotice;
    } catch (...) {
        // The failure is only stored here: C++ does not allow co_await inside a catch block, and
        // recording it has to wait.
        failure = Failure::capture(std::current_exception());
    }
    if (!failure) {
        co_return;
    }
    // A failure that is not the service's refusal is also said on screen, as well as to the
    // caller (usually a button handler that does not wait).
    async::RecordFailure record = [this](const Failure& failure) -> QCoro::Task<void> {
        auto pending = _recordFailure(failure);
        co_await std::move(pending);
        if (!failure.api) {
            std::rethrow_exception(failure.error);
        }
    };
    // This operation has no busy flag to clear, so its closing step is just the notification.
    std::function<void()> settle = [this] { _notify(); };
    auto ending = async::finish(guard, std::move(failure), std::move(record), std::move(settle));
    co_await std::move(ending);
}

QCoro::Task<void> SessionController::registerDevice(QString deviceFingerprint, QString deviceName,
                                                    QString platform) {
    const auto api = _api;
    auto pending = _accountAction(
        [api, deviceFingerprint, deviceName, platform](AuthSession session) {
            // The captured texts are copied rather than moved, since the recovery may call this
            // lambda again after a 401 and the second call needs them intact.
            return registerCall(api, std::move(session), deviceFingerprint, deviceName, platform);
        },
        kDeviceRegisteredNotice);
    co_await std::move(pending);
}

QCoro::Task<void> SessionController::revokeDevice(QString deviceId) {
    const auto api = _api;
    auto pending = _accountAction(
        [api, deviceId](AuthSession session) {
            return revokeCall(api, std::move(session), deviceId);
        },
        kDeviceRevokedNotice);
    co_await std::move(pending);
}

QCoro::Task<void> SessionController::activateTrial() {
    const auto api = _api;
    auto pending =
        _accountAction([api](AuthSession session) { return trialCall(api, std::move(session)); },
                       kTrialActivatedNotice);
    co_await std::move(pending);
}

// Decides from the dashboard already loaded, without asking the service first. Inactive devices
// neither use a seat nor count as known, so an installation whose entry is inactive can be
// registered again.
QCoro::Task<void> SessionController::ensureCurrentDeviceRegistered(QString deviceFingerprint,
                                                                   QString deviceName,
                                                                   QString platform) {
    if (!_session || !_dashboard || deviceFingerprint.trimmed().isEmpty()) {
        co_return;
    }
    int active = 0;
    for (const DeviceRecord& device : _dashboard->devices) {
        if (!device.isActive()) {
            continue;
        }
        // Either sign is enough to recognise this installation. Returning from inside the loop
        // means a known device never gets the seats-full error, even when all seats are taken.
        if (device.isCurrentDevice || device.deviceFingerprint == deviceFingerprint) {
            co_return;
        }
        ++active;
    }
    // With a limit of 3, two active devices leave a seat and the registration goes ahead; three
    // active devices lead to the error below.
    if (active < _dashboard->profile.deviceLimit) {
        {
            auto pending = registerDevice(std::move(deviceFingerprint), std::move(deviceName),
                                          std::move(platform));
            co_await std::move(pending);
        }
        co_return;
    }
    _errorMessage = kSeatsFullError;
    _notify();
}

QCoro::Task<void> SessionController::testNodes() {
    if (_isTestingNodes) {
        co_return;
    }
    // Without a dashboard there are no records to merge measurements into, so a plain refresh
    // takes the place of the test and the testing flag stays unset.
    if (!_dashboard) {
        co_await refreshDashboard();
        co_return;
    }
    const async::OwnerGuard guard(this);
    const auto api = _api;
    const DashboardState before = *_dashboard;
    // Set before the first wait of the test, so a second call made while this one is waiting
    // returns at the top.
    _isTestingNodes = true;
    _errorMessage.reset();
    _noticeMessage.reset();
    _notify();

    Failure failure;
    // Without a sign-in nothing is measured, but control still reaches _finishOperation, which
    // clears the flag and notifies.
    if (_session) {
        const AuthSession session = *_session;
        try {
            // Both requests share one time limit. They do not go through _runWithSessionRecovery,
            // so a 401 is not retried here but ends up in the failure recording. The lambdas may
            // capture by reference because `api` and `session` stay in this coroutine's frame
            // during the wait.
            auto joined = async::all(
                api, _nodeTestTimeout, [&] { return api->nodes(session, true); },
                [&] { return api->recommendedNode(session); });
            auto parts = co_await std::move(joined);
            guard.check();
            QList<NodeRecord>& nodes = std::get<0>(parts);
            std::optional<AssignedNodeRecord>& recommended = std::get<1>(parts);
            // Signed out during the test: nothing to show the results on.
            if (_session) {
                // The node is copied out before `recommended` itself is moved into the new
                // dashboard. With no recommendation this stays empty and the list gets no extra
                // entry.
                std::optional<NodeRecord> recommendedNode;
                if (recommended) {
                    recommendedNode = recommended->node;
                }
                _dashboard = DashboardState{
                    before.profile,
                    before.subscription,
                    before.devices,
                    before.plans,
                    _nodesWithRecommended(std::move(nodes), std::move(recommendedNode)),
                    before.announcements,
                    std::move(recommended),
                };
                _lastSyncedAt = DateTime::now();
                _noticeMessage = kNodeTestDoneNotice;
            }
        } catch (...) {
            failure = Failure::capture(std::current_exception());
        }
    }

    async::RecordFailure record = [this](const Failure& failure) -> QCoro::Task<void> {
        // A timeout gets its own text and stops there, so _recordFailure sees only the other
        // failures.
        if (failure.timedOut) {
            _errorMessage = kNodeTestTimeoutError;
            co_return;
        }
        auto pending = _recordFailure(failure);
        co_await std::move(pending);
    };
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishOperation(std::move(failure), &SessionController::_isTestingNodes, record);
    co_await std::move(ending);
}

// Nothing is caught here, and the error and notice texts stay as they are; without a sign-in the
// caller receives the 401 ApiException thrown by _runWithSessionRecovery.
QCoro::Task<NodeRecord> SessionController::resolveConnectionNode(NodeRecord node,
                                                                 QString deviceFingerprint,
                                                                 bool forceReassign) {
    const async::OwnerGuard guard(this);
    const auto api = _api;
    // A blank fingerprint is sent as absent, not as empty text; " ab " is sent as "ab".
    std::optional<QString> fingerprint;
    if (const QString trimmed = deviceFingerprint.trimmed(); !trimmed.isEmpty()) {
        fingerprint = trimmed;
    }
    const QString nodeId = node.id;
    const QString regionCode = node.regionCode;
    auto resolutionPending = _runWithSessionRecovery<Resolution>(
        [api, fingerprint, forceReassign, nodeId, regionCode](AuthSession session) {
            return assignAndFetchProfile(api, std::move(session), fingerprint, forceReassign,
                                         nodeId, regionCode);
        });
    Resolution resolution = co_await std::move(resolutionPending);
    guard.check();
    // The dashboard may be absent, and the resolved node is still returned then.
    if (_dashboard) {
        DashboardState next = *_dashboard;
        // A list of A and B with C assigned becomes C, A, B; with B assigned it stays A, B.
        next.nodes = _nodesWithRecommended(next.nodes, resolution.assignment.node);
        next.assignedNode = resolution.assignment;
        _dashboard = std::move(next);
        _notify();
    }
    // The connection config from the profile goes only into this returned copy; the dashboard
    // keeps the node as the assignment delivered it.
    co_return resolution.assignment.node.copyWith(resolution.profile.connectionConfig);
}

}  // namespace quorvane::core
