/*
 * Keeps the signed-in state (session, dashboard, notices, release manifest) and changes it through
 * coroutines that call the API and the session storage. bootstrap and _authenticate obtain a
 * session, then load the manifest and the dashboard; a successful dashboard refresh starts
 * announcement polling. Failures are captured and handed to _finishOperation, which records them,
 * clears the operation's busy flag and emits the change. The controller can be destroyed during
 * any await, so the coroutines hold their own shared pointers to the API and storage and ask an
 * OwnerGuard before touching members again.
 */
#include "core/session_controller.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include "core/session_controller/private.h"

namespace quorvane::core {

using async::Failure;

namespace {

const QString kSessionUnavailable = QStringLiteral("当前登录状态不可用。");
const QString kSessionExpiredNotice = QStringLiteral("登录状态已过期，请重新登录。");
const QString kSyncFailed = QStringLiteral("同步失败，请检查网络后重试。");
const QString kRestoredNotice = QStringLiteral("已恢复上次登录状态。");
const QString kSignedInNotice = QStringLiteral("已登录。");
const QString kSignedUpNotice = QStringLiteral("账号已创建。");
const QString kSignedOutNotice = QStringLiteral("已退出登录。");
const QString kSignOutFailed =
    QStringLiteral("退出登录失败：本机保存的登录信息无法删除，请稍后再试。");
// Counts the first try too, so clearSession waits at most twice between tries.
constexpr int kSignOutAttempts = 3;

// The members stand in the order of the requests in fetchDashboard, which fills them by tuple
// index; a new part has to be added at the same place in both.
struct DashboardFetch {
    UserProfile profile;
    SubscriptionSummary subscription;
    QList<DeviceRecord> devices;
    QList<PlanRecord> plans;
    QList<NodeRecord> nodes;
    QList<AnnouncementRecord> announcements;
    std::optional<AssignedNodeRecord> recommended;
};

// The seven parts of the dashboard, requested together.
QCoro::Task<DashboardFetch> fetchDashboard(std::shared_ptr<ApiClient> api, AuthSession session,
                                           std::optional<QString> fingerprint) {
    // The lambdas capture by reference. That holds because `api`, `session` and `fingerprint` are
    // by-value parameters kept in this coroutine's frame until the joined requests are done.
    auto joined = async::all(
        api, std::nullopt, [&] { return api->me(session); },
        [&] { return api->subscription(session); },
        [&] { return api->devices(session, fingerprint); }, [&] { return api->plans(); },
        [&] { return api->nodes(session); }, [&] { return api->announcements(session); },
        [&] { return api->recommendedNode(session); });
    auto parts = co_await std::move(joined);
    co_return DashboardFetch{std::move(std::get<0>(parts)), std::move(std::get<1>(parts)),
                             std::move(std::get<2>(parts)), std::move(std::get<3>(parts)),
                             std::move(std::get<4>(parts)), std::move(std::get<5>(parts)),
                             std::move(std::get<6>(parts))};
}

// A coroutine of its own so that its frame holds `api` until the answer is in, even when the
// controller that started it is gone.
QCoro::Task<QList<AnnouncementRecord>> fetchAnnouncements(std::shared_ptr<ApiClient> api,
                                                          AuthSession session) {
    auto pending = api->announcements(std::move(session));
    co_return co_await std::move(pending);
}

}  // namespace

// Collects each run of digits as one number and skips everything else: "v1.2.10-beta3" gives 1, 2,
// 10, 3. Text without digits gives an empty list.
std::vector<qint64> _versionParts(const QString& text) {
    std::vector<qint64> parts;
    qsizetype index = 0;
    while (index < text.size()) {
        const auto isDigit = [&](qsizetype at) {
            return text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9');
        };
        if (!isDigit(index)) {
            ++index;
            continue;
        }
        const qsizetype start = index;
        while (index < text.size() && isDigit(index)) {
            ++index;
        }
        bool ok = false;
        const qint64 value = text.mid(start, index - start).toLongLong(&ok, 10);
        // A run too long for 64 bits counts as 0 but keeps its place, so the parts after it still
        // line up.
        parts.push_back(ok ? value : 0);
    }
    return parts;
}

// Compares this build's version with `minimum`: -1 when the build is older, 0 when equal, 1 when
// newer. Parts are compared as numbers, so 1.4 is older than 1.10 (4 < 10).
int _compareVersions(const QString& minimum) {
    const std::vector<qint64> own = _versionParts(QString::fromLatin1(appVersion));
    const std::vector<qint64> other = _versionParts(minimum);
    const std::size_t length = std::max(own.size(), other.size());
    for (std::size_t i = 0; i < length; ++i) {
        // The shorter version is filled up with zeros, which makes 1.2 equal to 1.2.0.
        const qint64 a = i < own.size() ? own[i] : 0;
        const qint64 b = i < other.size() ? other[i] : 0;
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return 0;
}

// Makes sure the recommended node can be found in the list: it is put in front when missing, and a
// node already listed keeps its place, so there is no duplicate.
QList<NodeRecord> _nodesWithRecommended(QList<NodeRecord> nodes, std::optional<NodeRecord> node) {
    if (!node) {
        return nodes;
    }
    for (const NodeRecord& listed : nodes) {
        if (listed.isSameNode(*node)) {
            return nodes;
        }
    }
    nodes.prepend(std::move(*node));
    return nodes;
}

// Missing collaborators get defaults; `baseUrl` is used only when no client is passed in.
SessionController::SessionController(SessionControllerOptions options, QObject* parent)
    : QObject(parent),
      _api(options.apiClient ? std::move(options.apiClient)
                             : std::make_shared<ApiClient>(options.baseUrl)),
      _storage(options.storage ? std::move(options.storage) : std::make_shared<SessionStorage>()),
      _announcementPollInterval(options.announcementPollInterval),
      _nodeTestTimeout(options.nodeTestTimeout),
      _signOutRetryDelay(options.signOutRetryDelay) {}

SessionController::~SessionController() {
    // Set before the polling stops, so that a _notify reached from there emits nothing from a
    // half-destroyed object.
    _disposed = true;
    _stopAnnouncementPolling();
}

void SessionController::_notify() {
    if (!_disposed) {
        Q_EMIT changed();
    }
}

// Silences the controller while the object itself lives on: polling ends and cannot start again,
// _notify does nothing, and the listeners of `changed` are disconnected.
void SessionController::dispose() {
    _stopAnnouncementPolling();
    _disposed = true;
    disconnect(this, &SessionController::changed, nullptr, nullptr);
}

// A 404 counts only with this exact message, meaning the account behind the token is gone; other
// 404s leave the user signed in.
bool SessionController::_isInvalidSessionException(const ApiException& error) {
    return error.statusCode() == 401 ||
           (error.statusCode() == 404 && error.message() == QStringLiteral("User not found"));
}

// Shows the error's message in each case, but drops the session only when the service no longer
// accepts it. The error is taken by value because the coroutine may outlive the caller's copy.
QCoro::Task<void> SessionController::_handleApiException(ApiException error) {
    _errorMessage = error.message();
    if (!_isInvalidSessionException(error)) {
        co_return;
    }
    _session.reset();
    _dashboard.reset();
    _lastSyncedAt.reset();
    _stopAnnouncementPolling();
    _noticeMessage = kSessionExpiredNotice;
    // The local copy keeps the storage alive across the await. This is the last step, and no
    // member is touched after it.
    const auto storage = _storage;
    co_await storage->clear();
}

void SessionController::_handleUnexpectedException() {
    _errorMessage = kSyncFailed;
}

// An answer from the service keeps its own message; any other failure gets the general sync
// message.
QCoro::Task<void> SessionController::_recordFailure(Failure failure) {
    if (failure.api) {
        auto pending = _handleApiException(*failure.api);
        co_await std::move(pending);
    } else {
        _handleUnexpectedException();
    }
}

// The common end of bootstrap, _authenticate and refreshDashboard. `busy` points to the flag of
// the calling operation, so one function can settle all three.
QCoro::Task<void> SessionController::_finishOperation(
    Failure failure, bool SessionController::*busy,
    std::function<QCoro::Task<void>(const Failure&)> record) {
    // Callers without a rule of their own, such as refreshDashboard, get _recordFailure.
    if (!record) {
        record = [this](const Failure& failure) { return _recordFailure(failure); };
    }
    std::function<void()> settle = [this, busy] {
        this->*busy = false;
        _notify();
    };
    // Every argument named: g++ 12 destroys temporaries handed to a coroutine twice.
    const async::OwnerGuard<SessionController> guard(this);
    auto ending = async::finish(guard, std::move(failure), std::move(record), std::move(settle));
    co_await std::move(ending);
}

QCoro::Task<void> SessionController::bootstrap() {
    const async::OwnerGuard guard(this);
    const auto storage = _storage;
    _isBootstrapping = true;
    _errorMessage.reset();
    _notify();

    Failure failure;
    try {
        // Restored into a local first: the controller may be destroyed during the await, so the
        // guard is checked before _session is written.
        std::optional<AuthSession> restored = co_await storage->restore();
        guard.check();
        _session = std::move(restored);
        if (_session) {
            co_await refreshReleaseManifest();
            guard.check();
            co_await refreshDashboard();
            guard.check();
            // A notice set during the refresh, such as the expired sign-in from
            // _handleApiException, is more important than the greeting and stays.
            if (!_noticeMessage) {
                _noticeMessage = kRestoredNotice;
            }
        }
    } catch (...) {
        failure = Failure::capture(std::current_exception());
    }

    // A stored sign-in the service refuses is forgotten, whatever the refusal says.
    auto record = [this, storage](const Failure& failure) -> QCoro::Task<void> {
        // Without an answer from the service nothing is known against the stored sign-in, so
        // session and storage are kept for the next try.
        if (!failure.api) {
            _handleUnexpectedException();
            co_return;
        }
        _session.reset();
        _dashboard.reset();
        _lastSyncedAt.reset();
        _stopAnnouncementPolling();
        _errorMessage = failure.api->message();
        co_await storage->clear();
    };
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending =
        _finishOperation(std::move(failure), &SessionController::_isBootstrapping, record);
    co_await std::move(ending);
}

QCoro::Task<void> SessionController::login(QString email, QString password) {
    const auto api = _api;
    auto pending = _authenticate([api, email, password] { return api->login(email, password); },
                                 kSignedInNotice);
    co_await std::move(pending);
}

// Callers give the email before the name, while ApiClient::signup takes the name first; all three
// are strings, so the compiler would not notice a mix-up.
QCoro::Task<void> SessionController::signup(QString email, QString name, QString password) {
    const auto api = _api;
    auto pending =
        _authenticate([api, name, email, password] { return api->signup(name, email, password); },
                      kSignedUpNotice);
    co_await std::move(pending);
}

// Shared by login and signup, which differ only in the call that yields the session and in the
// notice shown on success.
QCoro::Task<void> SessionController::_authenticate(std::function<QCoro::Task<AuthSession>()> signIn,
                                                   QString successNotice) {
    const async::OwnerGuard guard(this);
    const auto storage = _storage;
    _isAuthenticating = true;
    _errorMessage.reset();
    _noticeMessage.reset();
    _notify();

    Failure failure;
    try {
        AuthSession session = co_await signIn();
        guard.check();
        // Copied, not moved, because the local is still needed for the save below. The member has
        // to be set before refreshDashboard, which returns at once without a session.
        _session = session;
        {
            auto pending = storage->save(std::move(session));
            co_await std::move(pending);
        }
        guard.check();
        co_await refreshReleaseManifest();
        guard.check();
        co_await refreshDashboard();
        guard.check();
        _noticeMessage = successNotice;
    } catch (...) {
        failure = Failure::capture(std::current_exception());
    }
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishOperation(std::move(failure), &SessionController::_isAuthenticating);
    co_await std::move(ending);
}

// Deletes the stored sign-in first and resets the state in memory only once that has worked. Until
// then the user stays signed in and can try again.
QCoro::Task<void> SessionController::clearSession() {
    const async::OwnerGuard guard(this);
    const auto storage = _storage;
    // A new attempt: its outcome replaces whatever the last one said.
    _errorMessage.reset();
    std::exception_ptr failure;
    for (int attempt = 0; attempt < kSignOutAttempts; ++attempt) {
        if (attempt > 0) {
            co_await QCoro::sleepFor(_signOutRetryDelay);
            if (!guard.alive()) {
                co_return;
            }
        }
        // Cleared for each try, so only the last one decides: two failures followed by a success
        // count as signed out.
        failure = nullptr;
        try {
            co_await storage->clear();
        } catch (...) {
            // Only stored here, since co_await is not allowed inside a catch block and the wait
            // belongs to the next round.
            failure = std::current_exception();
        }
        if (!guard.alive()) {
            co_return;
        }
        if (!failure) {
            break;
        }
    }
    if (failure) {
        // Leaving the signed-in view now would be a sign-out in name only: the stored sign-in
        // would sign the user back in at the next start.
        _errorMessage = kSignOutFailed;
        _notify();
        co_return;
    }
    _session.reset();
    _dashboard.reset();
    _lastSyncedAt.reset();
    _stopAnnouncementPolling();
    _errorMessage.reset();
    _noticeMessage = kSignedOutNotice;
    _notify();
}

// Fetches all parts in one go and replaces the dashboard as a whole, so a failed part leaves the
// previous dashboard in place. Without a session it does nothing, not even raise the busy flag.
QCoro::Task<void> SessionController::refreshDashboard() {
    if (!_session) {
        co_return;
    }
    const async::OwnerGuard guard(this);
    const auto api = _api;
    const auto storage = _storage;
    const std::optional<QString> fingerprint = _currentDeviceFingerprint;
    _isRefreshing = true;
    _errorMessage.reset();
    _notify();

    Failure failure;
    try {
        // The session comes in as an argument instead of being read from _session, so the recovery
        // helper decides which one a request is made with.
        auto fetchedPending =
            _runWithSessionRecovery<DashboardFetch>([api, fingerprint](AuthSession session) {
                return fetchDashboard(api, std::move(session), fingerprint);
            });
        DashboardFetch fetched = co_await std::move(fetchedPending);
        guard.check();
        // Signed out while the answers were on their way: they belong to nobody now.
        if (_session) {
            // Only active devices reach the dashboard; the others are dropped here.
            QList<DeviceRecord> active;
            for (const DeviceRecord& device : fetched.devices) {
                if (device.isActive()) {
                    active.append(device);
                }
            }
            std::optional<NodeRecord> recommendedNode;
            if (fetched.recommended) {
                // Copied out, because `fetched.recommended` itself is moved into the dashboard
                // below.
                recommendedNode = fetched.recommended->node;
            }
            // The profile is the one part copied here: it is moved into the session just after.
            // Swapping the two steps would leave the dashboard with a moved-from profile.
            _dashboard = DashboardState{
                fetched.profile,
                std::move(fetched.subscription),
                std::move(active),
                std::move(fetched.plans),
                _nodesWithRecommended(std::move(fetched.nodes), std::move(recommendedNode)),
                std::move(fetched.announcements),
                std::move(fetched.recommended),
            };
            // The tokens are read from _session as it stands after the await, not from a copy made
            // before it, so tokens renewed meanwhile are kept. Only the profile is new.
            _session = AuthSession{_session->accessToken, _session->refreshToken,
                                   std::move(fetched.profile)};
            _lastSyncedAt = DateTime::now();
            {
                auto pending = storage->save(*_session);
                co_await std::move(pending);
            }
            guard.check();
            _startAnnouncementPolling();
        }
    } catch (...) {
        failure = Failure::capture(std::current_exception());
    }
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishOperation(std::move(failure), &SessionController::_isRefreshing);
    co_await std::move(ending);
}

// May be called after every refresh: stream and timer are each created only when absent, so a lost
// stream is reopened while the running timer is left alone.
void SessionController::_startAnnouncementPolling() {
    if (_disposed) {
        return;
    }
    if (!_announcementSubscription && _session) {
        _announcementSubscription = _api->announcementStream(_session);
        AnnouncementStream* stream = _announcementSubscription.get();
        // Becomes null when the controller is destroyed, so a late callback can notice it.
        const QPointer<SessionController> self(this);
        stream->listen(
            [self](const QList<AnnouncementRecord>& list) {
                if (async::OwnerGuard(self.data()).alive()) {
                    self->_replaceAnnouncements(list);
                }
            },
            [self, stream](std::exception_ptr) {
                // Forget the failed stream so the next successful refresh opens a new one.
                if (self && self->_announcementSubscription.get() == stream) {
                    // Reached only when the failed stream is still the current one; a late error
                    // from an older stream must not drop its successor.
                    self->_announcementSubscription.reset();
                }
            });
    }
    // Runs beside the stream, so the list is still renewed while the stream is down.
    if (!_announcementTimer) {
        _announcementTimer = new QTimer(this);
        _announcementTimer->setInterval(_announcementPollInterval);
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its Task object.
        connect(_announcementTimer, &QTimer::timeout, this, [this] { refreshAnnouncements(); });
        _announcementTimer->start();
    }
}

void SessionController::_stopAnnouncementPolling() {
    if (_announcementTimer) {
        _announcementTimer->stop();
        // Deleted later, so that polling can be stopped even from within the timer's own timeout.
        // The null pointer lets _startAnnouncementPolling create a new one.
        _announcementTimer->deleteLater();
        _announcementTimer = nullptr;
    }
    if (_announcementSubscription) {
        // Moved out first: cancelling must not find the controller half-way through a reset.
        std::unique_ptr<AnnouncementStream> stream = std::move(_announcementSubscription);
        stream->cancel();
    }
}

bool SessionController::isAnnouncementPollingActive() const {
    return _announcementTimer != nullptr && _announcementTimer->isActive();
}

// Needs a session to ask with and a dashboard to put the answer in. It sets no busy flag and
// leaves the error message alone, being background work.
QCoro::Task<void> SessionController::refreshAnnouncements() {
    if (!_session || !_dashboard) {
        co_return;
    }
    const async::OwnerGuard guard(this);
    const auto api = _api;
    QList<AnnouncementRecord> list;
    try {
        {
            auto pending = _runWithSessionRecovery<QList<AnnouncementRecord>>(
                [api](AuthSession session) { return fetchAnnouncements(api, std::move(session)); });
            list = co_await std::move(pending);
        }
    } catch (const ApiException&) {
        // The poll runs again in a minute; a refusal is not worth a message.
        co_return;
    } catch (const async::OwnerGone&) {
        co_return;
    }
    if (!guard.alive()) {
        co_return;
    }
    _replaceAnnouncements(list);
    _notify();
}

// Called by both the stream and the timer's poll. A list that arrives after sign-out finds no
// dashboard and is dropped.
void SessionController::_replaceAnnouncements(const QList<AnnouncementRecord>& list) {
    if (!_dashboard) {
        return;
    }
    DashboardState next = *_dashboard;
    next.announcements = list;
    _dashboard = std::move(next);
    _notify();
}

// Does not notify by itself; bootstrap and _authenticate do so in the steps that follow it.
QCoro::Task<void> SessionController::refreshReleaseManifest() {
    const async::OwnerGuard guard(this);
    const auto api = _api;
    std::optional<ReleaseManifest> manifest;
    try {
        {
            // _session may be empty here: the call takes it as an optional.
            auto pending = api->releases(_session);
            manifest = co_await std::move(pending);
        }
    } catch (...) {
        // An unreachable manifest must never keep the user out; the previous one stays.
        co_return;
    }
    if (guard.alive()) {
        _releaseManifest = std::move(manifest);
    }
}

// Blank text is ignored and does not erase a known fingerprint. A new value is used from the next
// refreshDashboard on.
void SessionController::setCurrentDeviceFingerprint(const QString& fingerprint) {
    const QString trimmed = fingerprint.trimmed();
    if (!trimmed.isEmpty() && trimmed != _currentDeviceFingerprint) {
        _currentDeviceFingerprint = trimmed;
    }
}

// None until a manifest has been loaded, so forceUpgradeRequired is false until then.
std::optional<ReleaseChannel> SessionController::currentPlatformRelease() const {
    if (!_releaseManifest) {
        return std::nullopt;
    }
    return _releaseManifest->channelFor(QStringLiteral("windows"));
}

bool SessionController::forceUpgradeRequired() const {
    const std::optional<ReleaseChannel> release = currentPlatformRelease();
    if (!release || !release->forceUpgrade) {
        return false;
    }
    const std::optional<QString>& minimum = release->minimumSupportedVersion;
    // With the flag set and no minimum named, every version must upgrade. Otherwise only older
    // ones: for a minimum of 2.0, a build 1.9.3 must (1 < 2) and a build 2.0.0 need not. A minimum
    // without any digit reads as all zeros and forces nobody.
    return !minimum || minimum->trimmed().isEmpty() || _compareVersions(*minimum) < 0;
}

}  // namespace quorvane::core
