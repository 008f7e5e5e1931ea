#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace quorvane::core {

// A point in time with microsecond precision that remembers whether it was given in UTC or in
// the machine's local time. The flag only changes how the value is written; comparisons look at
// the instant first.
class DateTime {
public:
    // Where "now" comes from. One clock serves the whole application core so tests can fake the
    // current moment everywhere at once.
    using Clock = std::function<DateTime()>;

    // The Unix epoch in UTC.
    DateTime() = default;

    static DateTime fromMicrosecondsSinceEpoch(std::int64_t microseconds, bool isUtc = false);
    static DateTime fromMillisecondsSinceEpoch(std::int64_t milliseconds, bool isUtc = false);
    // A UTC instant from calendar fields (no validation beyond what the arithmetic needs).
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0);
    // The instant at which the local wall clock shows the given fields.
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime fromQDateTime(const QDateTime& value);

    // Reads an ISO 8601 date-time: a date (YYYY-MM-DD or YYYYMMDD, the year optionally signed
    // with up to six digits), optionally followed by `T`, `t` or a space and a time (HH, HH:MM,
    // HH:MM:SS, with or without colons) with an optional fraction of a second after `.` or `,`,
    // then optionally `Z` or a numeric offset (±HH:MM, ±HHMM, ±HH). With a zone designator the
    // result is a UTC instant; without one it is local time. Anything else gives none.
    static std::optional<DateTime> parseIso8601(const QString& text);

    // The current moment from the application clock (local time unless the clock says UTC).
    static DateTime now();
    // Replaces the application clock; an empty function restores the system clock.
    static void setClock(Clock clock);
    static void resetClock();
    // The clock in use (empty while the system clock is in use).
    static Clock clock();

    std::int64_t microsecondsSinceEpoch() const noexcept { return _microseconds; }
    std::int64_t millisecondsSinceEpoch() const noexcept;
    bool isUtc() const noexcept { return _isUtc; }

    DateTime toUtc() const noexcept { return DateTime(_microseconds, true); }
    DateTime toLocal() const noexcept { return DateTime(_microseconds, false); }
    QDateTime toQDateTime() const;

    DateTime addMicroseconds(std::int64_t microseconds) const noexcept;
    DateTime addMilliseconds(std::int64_t milliseconds) const noexcept;
    DateTime addSeconds(std::int64_t seconds) const noexcept;

    // ISO 8601 with milliseconds always, three more digits only when the microseconds are not
    // zero, and `Z` only for UTC values: 2025-01-31T23:59:59.000Z, 2025-01-31T23:59:59.000123.
    QString toIso8601String() const;

    bool isBefore(const DateTime& other) const noexcept {
        return _microseconds < other._microseconds;
    }
    bool isAfter(const DateTime& other) const noexcept {
        return _microseconds > other._microseconds;
    }
    bool isAtSameMomentAs(const DateTime& other) const noexcept {
        return _microseconds == other._microseconds;
    }

    // Equal means the same instant written the same way; ordering is by instant first.
    friend bool operator==(const DateTime&, const DateTime&) = default;
    friend std::strong_ordering operator<=>(const DateTime&, const DateTime&) = default;

private:
    DateTime(std::int64_t microseconds, bool isUtc) noexcept
        : _microseconds(microseconds), _isUtc(isUtc) {}

    std::int64_t _microseconds = 0;
    bool _isUtc = true;
};

// Installs a fixed or scripted clock for the lifetime of the object and restores the previous
// one afterwards.
class ScopedClock {
public:
    explicit ScopedClock(DateTime::Clock clock);
    explicit ScopedClock(DateTime fixed);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    DateTime::Clock _previous;
};

}  // namespace quorvane::core
