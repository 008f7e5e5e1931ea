#include "core/api_client.h"

#include <quorvane/build_config.h>

#include "core/errors.h"

namespace quorvane::core {

struct AnnouncementStream::Private {};

AnnouncementStream::AnnouncementStream(std::unique_ptr<Private> d) : d(std::move(d)) {}
AnnouncementStream::~AnnouncementStream() = default;
void AnnouncementStream::listen(EventHandler, ErrorHandler, DoneHandler) {}
void AnnouncementStream::cancel() {}
bool AnnouncementStream::isListening() const {
    return false;
}
bool AnnouncementStream::isClosed() const {
    return true;
}

QString ApiClient::defaultBaseUrl() {
    return QString::fromUtf8(quorvane::build::kApiBaseUrl);
}

ApiClient::ApiClient(QString baseUrl, std::chrono::milliseconds connectTimeout,
                     std::chrono::milliseconds responseTimeout,
                     std::chrono::milliseconds bodyTimeout)
    : _baseUrl(std::move(baseUrl)),
      _connectTimeout(connectTimeout),
      _responseTimeout(responseTimeout),
      _bodyTimeout(bodyTimeout) {}

ApiClient::~ApiClient() = default;

namespace {
[[noreturn]] void notYet() {
    throw TransportError(QStringLiteral("not implemented"));
}
}  // namespace

QCoro::Task<AuthSession> ApiClient::login(QString, QString) const {
    notYet();
    co_return {};
}
QCoro::Task<AuthSession> ApiClient::signup(QString, QString, QString) const {
    notYet();
    co_return {};
}
QCoro::Task<AuthSession> ApiClient::refreshSession(AuthSession) const {
    notYet();
    co_return {};
}
QCoro::Task<UserProfile> ApiClient::me(AuthSession) const {
    notYet();
    co_return {};
}
QCoro::Task<SubscriptionSummary> ApiClient::subscription(AuthSession) const {
    notYet();
    co_return {};
}
QCoro::Task<QList<DeviceRecord>> ApiClient::devices(AuthSession, std::optional<QString>) const {
    notYet();
    co_return {};
}
QCoro::Task<QList<PlanRecord>> ApiClient::plans() const {
    notYet();
    co_return {};
}
QCoro::Task<QList<NodeRecord>> ApiClient::nodes(AuthSession, bool) const {
    notYet();
    co_return {};
}
QCoro::Task<QList<AnnouncementRecord>> ApiClient::announcements(AuthSession) const {
    notYet();
    co_return {};
}
QCoro::Task<std::optional<AssignedNodeRecord>> ApiClient::recommendedNode(AuthSession) const {
    notYet();
    co_return std::nullopt;
}
QCoro::Task<AssignedNodeRecord> ApiClient::assignNode(AuthSession, std::optional<QString>, bool,
                                                      std::optional<QString>,
                                                      std::optional<QString>) const {
    notYet();
    co_return {};
}
QCoro::Task<NodeConnectionProfile> ApiClient::connectProfile(AuthSession, std::optional<QString>,
                                                             std::optional<QString>) const {
    notYet();
    co_return {};
}
QCoro::Task<DeviceRecord> ApiClient::registerDevice(AuthSession, QString, QString, QString) const {
    notYet();
    co_return {};
}
QCoro::Task<void> ApiClient::revokeDevice(AuthSession, QString) const {
    notYet();
    co_return;
}
QCoro::Task<SubscriptionSummary> ApiClient::activateTrial(AuthSession) const {
    notYet();
    co_return {};
}
QCoro::Task<ReleaseManifest> ApiClient::releases(std::optional<AuthSession>) const {
    notYet();
    co_return {};
}
std::unique_ptr<AnnouncementStream> ApiClient::announcementStream(
    std::optional<AuthSession>) const {
    return std::unique_ptr<AnnouncementStream>(
        new AnnouncementStream(std::make_unique<AnnouncementStream::Private>()));
}

std::optional<Json> ApiClient::_decodeResponse(const QByteArray&) {
    return std::nullopt;
}

}  // namespace quorvane::core
