#include "core/models.h"

namespace quorvane::core {

namespace {
[[noreturn]] void notYet() {
    throw DecodingError(QStringLiteral("not implemented"));
}
}  // namespace

NodeConnectionConfig NodeConnectionConfig::fromJson(const Json&) {
    notYet();
}
Json NodeConnectionConfig::toJson() const {
    return Json::object();
}
SubscriptionSummary SubscriptionSummary::fromJson(const Json&) {
    notYet();
}
Json SubscriptionSummary::toJson() const {
    return Json::object();
}
UserProfile UserProfile::fromJson(const Json&) {
    notYet();
}
Json UserProfile::toJson() const {
    return Json::object();
}
bool UserProfile::trialActive() const {
    return trialActiveAt(DateTime::now());
}
bool UserProfile::trialActiveAt(const DateTime&) const {
    return false;
}
AuthSession AuthSession::fromJson(const Json&) {
    notYet();
}
Json AuthSession::toJson() const {
    return Json::object();
}
NodeRecord NodeRecord::fromJson(const Json&) {
    notYet();
}
Json NodeRecord::toJson() const {
    return Json::object();
}
NodeRecord NodeRecord::copyWith(std::optional<NodeConnectionConfig> newConnectionConfig) const {
    NodeRecord copy = *this;
    copy.connectionConfig = std::move(newConnectionConfig);
    return copy;
}
AssignedNodeRecord AssignedNodeRecord::fromJson(const Json&) {
    notYet();
}
NodeConnectionProfile NodeConnectionProfile::fromJson(const Json&) {
    notYet();
}
PlanRecord PlanRecord::fromJson(const Json&) {
    notYet();
}
QString PlanRecord::formattedPrice() const {
    return {};
}
DeviceRecord DeviceRecord::fromJson(const Json&) {
    notYet();
}
AnnouncementRecord AnnouncementRecord::fromJson(const Json&) {
    notYet();
}
ReleaseChannel ReleaseChannel::fromJson(const Json&) {
    notYet();
}
ReleaseManifest ReleaseManifest::fromJson(const Json&) {
    notYet();
}
std::optional<ReleaseChannel> ReleaseManifest::channelFor(const QString&) const {
    return std::nullopt;
}

}  // namespace quorvane::core
