#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/models.h"

namespace quorvane::core {

// A live subscription to the service's announcement push. Nothing is sent until listen() is
// called. Every `data:` line whose JSON object carries an `announcements` array becomes one
// event. The subscription ends with exactly one of onError or onDone (never both); cancel() or
// destroying the object ends it silently, and no callback runs after that. Callbacks may cancel
// or destroy the stream from inside themselves.
class AnnouncementStream {
public:
    using EventHandler = std::function<void(const QList<AnnouncementRecord>&)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    using DoneHandler = std::function<void()>;

    ~AnnouncementStream();
    AnnouncementStream(const AnnouncementStream&) = delete;
    AnnouncementStream& operator=(const AnnouncementStream&) = delete;

    // Opens the exchange. A stream can be listened to once; a second call throws StateError.
    // Callbacks always run from the event loop, never inside listen(). Errors: ApiException
    // "公告推送连接超时。", "公告推送网络连接失败。" or "公告推送连接失败（N）" (no status);
    // DecodingError for a data line that is not JSON, malformed UTF-8 or a bad record;
    // TransportError for TLS failures and connections that break off.
    void listen(EventHandler onEvent, ErrorHandler onError = {}, DoneHandler onDone = {});

    // Ends the exchange and closes its connection at once; idempotent.
    void cancel();

    bool isListening() const;
    // True once the subscription has ended (error, end of body or cancel).
    bool isClosed() const;

    struct Private;

private:
    friend class ApiClient;
    explicit AnnouncementStream(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// The client of the account service. Holds nothing but its base URL and step limits, so any
// number of calls may run at once; each uses its own connection, closed as soon as the
// exchange ends. Failures: ApiException with the text to show, DecodingError for an answer of
// the wrong shape, TransportError for anything the user cannot act on (TLS, truncated answers).
class ApiClient {
public:
    static constexpr std::chrono::milliseconds kDefaultStepTimeout{15000};

    // The backend base URL this build was made for.
    static QString defaultBaseUrl();

    // `connectTimeout` bounds opening the connection and sending the request, `responseTimeout`
    // waiting for the status and headers, `bodyTimeout` reading the whole body. Each runs on
    // its own.
    explicit ApiClient(QString baseUrl = defaultBaseUrl(),
                       std::chrono::milliseconds connectTimeout = kDefaultStepTimeout,
                       std::chrono::milliseconds responseTimeout = kDefaultStepTimeout,
                       std::chrono::milliseconds bodyTimeout = kDefaultStepTimeout);
    virtual ~ApiClient();

    const QString& baseUrl() const noexcept { return _baseUrl; }

    virtual QCoro::Task<AuthSession> login(QString email, QString password) const;
    virtual QCoro::Task<AuthSession> signup(QString name, QString email, QString password) const;
    virtual QCoro::Task<AuthSession> refreshSession(AuthSession session) const;
    virtual QCoro::Task<UserProfile> me(AuthSession session) const;
    virtual QCoro::Task<SubscriptionSummary> subscription(AuthSession session) const;
    // Sends the trimmed fingerprint as `x-device-fingerprint` unless it is none or blank.
    virtual QCoro::Task<QList<DeviceRecord>> devices(
        AuthSession session, std::optional<QString> deviceFingerprint = std::nullopt) const;
    virtual QCoro::Task<QList<PlanRecord>> plans() const;
    virtual QCoro::Task<QList<NodeRecord>> nodes(AuthSession session, bool refresh = false) const;
    virtual QCoro::Task<QList<AnnouncementRecord>> announcements(AuthSession session) const;
    // None when the service answers with an empty body or JSON null.
    virtual QCoro::Task<std::optional<AssignedNodeRecord>> recommendedNode(
        AuthSession session) const;
    virtual QCoro::Task<AssignedNodeRecord> assignNode(
        AuthSession session, std::optional<QString> deviceFingerprint = std::nullopt,
        bool forceReassign = false, std::optional<QString> nodeId = std::nullopt,
        std::optional<QString> regionCode = std::nullopt) const;
    virtual QCoro::Task<NodeConnectionProfile> connectProfile(
        AuthSession session, std::optional<QString> assignmentToken,
        std::optional<QString> deviceFingerprint) const;
    virtual QCoro::Task<DeviceRecord> registerDevice(AuthSession session, QString deviceFingerprint,
                                                     QString deviceName,
                                                     QString devicePlatform) const;
    virtual QCoro::Task<void> revokeDevice(AuthSession session, QString deviceId) const;
    virtual QCoro::Task<SubscriptionSummary> activateTrial(AuthSession session) const;
    virtual QCoro::Task<ReleaseManifest> releases(
        std::optional<AuthSession> session = std::nullopt) const;

    // A lazily started announcement push; see AnnouncementStream.
    virtual std::unique_ptr<AnnouncementStream> announcementStream(
        std::optional<AuthSession> session) const;

    // The body text of an answer: none when empty, else its JSON value. Throws ApiException
    // "服务器返回格式异常" for malformed UTF-8 or JSON.
    static std::optional<Json> _decodeResponse(const QByteArray& body);

private:
    using QueryParameters = QList<std::pair<QString, QString>>;
    using HeaderMap = QList<std::pair<QByteArray, QByteArray>>;

    QCoro::Task<std::optional<Json>> _requestDynamic(QString method, QString path,
                                                     std::optional<QueryParameters> query,
                                                     std::optional<AuthSession> session,
                                                     std::optional<Json> body,
                                                     HeaderMap extraHeaders) const;
    QCoro::Task<Json> _requestMap(QString method, QString path, std::optional<Json> body,
                                  std::optional<AuthSession> session) const;
    QCoro::Task<Json> _requestList(QString path, std::optional<QueryParameters> query,
                                   std::optional<AuthSession> session,
                                   HeaderMap extraHeaders) const;

    QString _baseUrl;
    std::chrono::milliseconds _connectTimeout;
    std::chrono::milliseconds _responseTimeout;
    std::chrono::milliseconds _bodyTimeout;
};

}  // namespace quorvane::core
