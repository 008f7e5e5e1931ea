#include "core/date_time.h"

namespace quorvane::core {

namespace {
DateTime::Clock& clockSlot() {
    static DateTime::Clock slot;
    return slot;
}
}  // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t microseconds, bool isUtc) {
    return DateTime(microseconds, isUtc);
}
DateTime DateTime::fromMillisecondsSinceEpoch(std::int64_t milliseconds, bool isUtc) {
    return DateTime(milliseconds * 1000, isUtc);
}
DateTime DateTime::utc(int, int, int, int, int, int, int, int) {
    return {};
}
DateTime DateTime::local(int, int, int, int, int, int, int, int) {
    return {};
}
DateTime DateTime::fromQDateTime(const QDateTime& value) {
    return DateTime(value.toMSecsSinceEpoch() * 1000, value.timeSpec() == Qt::UTC);
}
std::optional<DateTime> DateTime::parseIso8601(const QString&) {
    return std::nullopt;
}
DateTime DateTime::now() {
    if (clockSlot()) {
        return clockSlot()();
    }
    return DateTime(QDateTime::currentMSecsSinceEpoch() * 1000, false);
}
void DateTime::setClock(Clock clock) {
    clockSlot() = std::move(clock);
}
void DateTime::resetClock() {
    clockSlot() = nullptr;
}
DateTime::Clock DateTime::clock() {
    return clockSlot();
}
std::int64_t DateTime::millisecondsSinceEpoch() const noexcept {
    return _microseconds / 1000;
}
QDateTime DateTime::toQDateTime() const {
    return {};
}
DateTime DateTime::addMicroseconds(std::int64_t microseconds) const noexcept {
    return DateTime(_microseconds + microseconds, _isUtc);
}
DateTime DateTime::addMilliseconds(std::int64_t milliseconds) const noexcept {
    return addMicroseconds(milliseconds * 1000);
}
DateTime DateTime::addSeconds(std::int64_t seconds) const noexcept {
    return addMicroseconds(seconds * 1000000);
}
QString DateTime::toIso8601String() const {
    return {};
}

ScopedClock::ScopedClock(DateTime::Clock clock) : _previous(DateTime::clock()) {
    DateTime::setClock(std::move(clock));
}
ScopedClock::ScopedClock(DateTime fixed) : ScopedClock([fixed] { return fixed; }) {}
ScopedClock::~ScopedClock() {
    DateTime::setClock(std::move(_previous));
}

}  // namespace quorvane::core
