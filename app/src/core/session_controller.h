#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "core/date_time.h"
#include "core/models.h"

class QTimer;

namespace quorvane::core {

class SessionStorage;

namespace async {
struct Failure;
}

// The application's own version, compared with the service's minimum supported version.
extern const char appVersion[];

// The numbers in a version text: every run of non-digits separates, empty pieces are dropped,
// a piece too large for 64 bits counts as 0 ("rel-1.2.3-beta4" gives 1, 2, 3, 4).
std::vector<qint64> _versionParts(const QString& text);
// appVersion against `minimum`, position by position (missing positions count as 0): negative
// when the application is older, positive when newer, 0 when equal.
int _compareVersions(const QString& minimum);
// The node list with `node` put first unless a node with its id is already listed.
QList<NodeRecord> _nodesWithRecommended(QList<NodeRecord> nodes, std::optional<NodeRecord> node);

struct SessionControllerOptions {
    // The account service; used when no client is given.
    QString baseUrl = ApiClient::defaultBaseUrl();
    std::shared_ptr<ApiClient> apiClient;
    // Defaults to the preferences store and data protection registered with the platform.
    std::shared_ptr<SessionStorage> storage;
    std::chrono::milliseconds announcementPollInterval{60000};
    std::chrono::milliseconds nodeTestTimeout{20000};
    // A sign-out whose stored sign-in could not be removed tries again after this, twice.
    std::chrono::milliseconds signOutRetryDelay{300};
};

// The signed-in state of the application: the current sign-in, the dashboard records, the
// release manifest, the busy flags and the texts to show. Screens read the getters and rebuild
// on changed(); they call the operations without waiting for them.
//
// Everything runs on the thread the controller lives on. Operations interleave only where they
// wait for the service or the store. After dispose() (or destruction) operations still waiting
// are abandoned when their answer arrives: they change nothing and notify nobody.
class SessionController : public QObject {
    Q_OBJECT

public:
    explicit SessionController(SessionControllerOptions options = {}, QObject* parent = nullptr);
    ~SessionController() override;

    const std::optional<AuthSession>& session() const { return _session; }
    const std::optional<DashboardState>& dashboard() const { return _dashboard; }
    const std::optional<ReleaseManifest>& releaseManifest() const { return _releaseManifest; }
    const std::optional<DateTime>& lastSyncedAt() const { return _lastSyncedAt; }
    bool isBootstrapping() const { return _isBootstrapping; }
    bool isAuthenticating() const { return _isAuthenticating; }
    bool isRefreshing() const { return _isRefreshing; }
    bool isTestingNodes() const { return _isTestingNodes; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    const std::optional<QString>& noticeMessage() const { return _noticeMessage; }
    const std::optional<QString>& currentDeviceFingerprint() const {
        return _currentDeviceFingerprint;
    }
    bool isDisposed() const { return _disposed; }
    const ApiClient& apiClient() const { return *_api; }

    // Restores the stored sign-in and, when there is one, fetches the release manifest and
    // the dashboard.
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> login(QString email, QString password);
    QCoro::Task<void> signup(QString email, QString name, QString password);
    // Signs out locally; the service is not told. Keeps the manifest and the fingerprint. The
    // stored sign-in goes first: when it cannot be removed the user stays signed in and the
    // error says so, since the next start would otherwise sign the user back in.
    QCoro::Task<void> clearSession();
    // Fetches the seven dashboard parts at once; all or nothing.
    QCoro::Task<void> refreshDashboard();
    // The one-minute poll. Service refusals are ignored.
    QCoro::Task<void> refreshAnnouncements();
    // Keeps the previous manifest on any failure; does not notify.
    QCoro::Task<void> refreshReleaseManifest();
    void setCurrentDeviceFingerprint(const QString& fingerprint);
    // Stops the announcement feed and drops every listener; nothing notifies afterwards.
    void dispose();

    QCoro::Task<void> registerDevice(QString deviceFingerprint, QString deviceName,
                                     QString platform);
    // Registers this installation while a seat is free and it is not known yet.
    QCoro::Task<void> ensureCurrentDeviceRegistered(QString deviceFingerprint, QString deviceName,
                                                    QString platform);
    QCoro::Task<void> revokeDevice(QString deviceId);
    QCoro::Task<void> activateTrial();
    // Re-measures the nodes; one run at a time, bounded by the node test limit.
    QCoro::Task<void> testNodes();
    // Asks the service for a node to connect to (it may pick another than `node`) and for its
    // connection profile. Failures reach the caller.
    QCoro::Task<NodeRecord> resolveConnectionNode(NodeRecord node, QString deviceFingerprint,
                                                  bool forceReassign = false);

    std::optional<ReleaseChannel> currentPlatformRelease() const;
    bool forceUpgradeRequired() const;

    // Whether the announcement feed is running (for tests and diagnostics).
    bool isAnnouncementPollingActive() const;
    bool hasAnnouncementSubscription() const { return _announcementSubscription != nullptr; }

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    QCoro::Task<T> _runWithSessionRecovery(std::function<QCoro::Task<T>(AuthSession)> action);
    QCoro::Task<void> _handleApiException(ApiException error);
    static bool _isInvalidSessionException(const ApiException& error);
    void _handleUnexpectedException();
    void _startAnnouncementPolling();
    void _stopAnnouncementPolling();
    void _replaceAnnouncements(const QList<AnnouncementRecord>& list);

    QCoro::Task<void> _authenticate(std::function<QCoro::Task<AuthSession>()> signIn,
                                    QString successNotice);
    QCoro::Task<void> _accountAction(std::function<QCoro::Task<bool>(AuthSession)> call,
                                     QString successNotice);
    // The end of an operation with a busy flag: the failure is recorded (by `record`, or else
    // by _recordFailure), then `busy` is cleared and listeners are notified; a failure of the
    // recording reaches the caller after that.
    QCoro::Task<void> _finishOperation(
        async::Failure failure, bool SessionController::*busy,
        std::function<QCoro::Task<void>(const async::Failure&)> record = {});
    // An ApiException goes to _handleApiException, anything else to _handleUnexpectedException.
    QCoro::Task<void> _recordFailure(async::Failure failure);
    void _notify();

    std::shared_ptr<ApiClient> _api;
    std::shared_ptr<SessionStorage> _storage;
    std::chrono::milliseconds _announcementPollInterval;
    std::chrono::milliseconds _nodeTestTimeout;
    std::chrono::milliseconds _signOutRetryDelay;

    std::optional<AuthSession> _session;
    std::optional<DashboardState> _dashboard;
    std::optional<ReleaseManifest> _releaseManifest;
    std::optional<DateTime> _lastSyncedAt;
    bool _isBootstrapping = false;
    bool _isAuthenticating = false;
    bool _isRefreshing = false;
    bool _isTestingNodes = false;
    std::optional<QString> _errorMessage;
    std::optional<QString> _noticeMessage;
    std::optional<QString> _currentDeviceFingerprint;
    bool _disposed = false;

    QTimer* _announcementTimer = nullptr;
    std::unique_ptr<AnnouncementStream> _announcementSubscription;
};

}  // namespace quorvane::core
