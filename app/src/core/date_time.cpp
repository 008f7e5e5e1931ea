/*
 * Keeps an instant as microseconds since 1970-01-01 UTC with a flag for showing it as UTC or as
 * local time, and converts it to and from calendar fields, ISO 8601 text and QDateTime. Calendar
 * fields become a day count, then seconds, then microseconds; printing walks the same path
 * backwards. Local times pass through the offset Qt reports for the machine. now() first asks a
 * clock shared by the whole process, which ScopedClock replaces for its lifetime, so scopes have
 * to nest and end in reverse order.
 */
#include "core/date_time.h"

#include <QDateTime>

#include <cstdlib>
#include <utility>

namespace quorvane::core {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// The widest instant we accept: 100 million days either side of the epoch. It keeps every
// intermediate value well inside 64 bits.
constexpr std::int64_t kMaxSeconds = 100'000'000LL * kSecondsPerDay;

// A static inside a function is built on first use, so it is ready even for calls made during
// start-up. An empty function stands for the system clock.
DateTime::Clock& clockSlot() {
    static DateTime::Clock slot;
    return slot;
}

// C++ division rounds toward zero; this rounds down, so with a positive divisor the remainder is
// not negative even before 1970. floorDiv(-1, 1000) is -1, leaving 999, where -1 / 1000 would be
// 0.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 is 1 BC).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Five months from March on have 153 days, so the integer formula gives the days before each
    // month: 0 for March, 31 for April, 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01.
    // For 1970-01-01: era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = floorDiv(days, 146097);
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far before dividing by 365. For days = 0, dayOfEra is
    // 135080 and (135080 - 92 + 3 - 0) / 365 gives 369.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return {year, month, day};
}

bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) {
        return 29;
    }
    return kDays[month - 1];
}

// Offset of the machine's local time from UTC at the given instant, in seconds.
std::int64_t localOffsetAt(std::int64_t secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime).offsetFromUtc();
}

// The instant at which the local wall clock shows `wallSeconds` (seconds since the epoch as if
// the wall clock were UTC). Two rounds settle the offset on either side of a transition.
std::int64_t localWallToInstant(std::int64_t wallSeconds) {
    // Take a zone at +1 that moves to +2 at 01:00 UTC. For wall time 01:30 the first lookup is
    // made at 01:30 UTC and finds +2; the guess, 23:30 UTC the day before, has +1, and the result
    // is 00:30 UTC. A skipped wall time such as 02:30 comes out as 01:30 UTC, shown as 03:30.
    const std::int64_t firstGuess = wallSeconds - localOffsetAt(wallSeconds);
    const std::int64_t offset = localOffsetAt(firstGuess);
    return wallSeconds - offset;
}

std::int64_t wallSeconds(std::int64_t year, unsigned month, unsigned day, std::int64_t hour,
                         std::int64_t minute, std::int64_t second) {
    return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// A small cursor over the ASCII grammar of ISO 8601 texts.
class Reader {
public:
    explicit Reader(QStringView text) : _text(text) {}

    bool atEnd() const { return _pos >= _text.size(); }
    // At the end this gives a null character, which equals no sign the parser looks for, so
    // callers need no end check.
    QChar peek() const { return atEnd() ? QChar() : _text[_pos]; }
    bool accept(char c) {
        if (!atEnd() && _text[_pos] == QLatin1Char(c)) {
            ++_pos;
            return true;
        }
        return false;
    }
    bool acceptAny(const char* chars) {
        for (const char* c = chars; *c; ++c) {
            if (accept(*c)) {
                return true;
            }
        }
        return false;
    }
    bool isDigitAhead(qsizetype offset = 0) const {
        const qsizetype at = _pos + offset;
        return at < _text.size() && _text[at] >= QLatin1Char('0') && _text[at] <= QLatin1Char('9');
    }
    qsizetype digitsAhead() const {
        qsizetype count = 0;
        while (isDigitAhead(count)) {
            ++count;
        }
        return count;
    }
    // Reads exactly `count` digits.
    std::optional<std::int64_t> digits(qsizetype count) {
        // More digits than asked for are fine and stay for the next call, which is how 20240131
        // splits into 4, 2 and 2. On failure nothing is consumed.
        if (digitsAhead() < count) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        for (qsizetype i = 0; i < count; ++i) {
            value = value * 10 + (_text[_pos + i].unicode() - '0');
        }
        _pos += count;
        return value;
    }
    // Reads one or more digits and returns them as microseconds of a fraction of a second;
    // digits beyond the sixth are dropped.
    std::optional<std::int64_t> fraction() {
        const qsizetype count = digitsAhead();
        if (count == 0) {
            return std::nullopt;
        }
        std::int64_t micros = 0;
        for (qsizetype i = 0; i < 6; ++i) {
            // Six rounds whatever the length, with zeros for missing digits: "5" gives 500000 and
            // "1234567" gives 123456.
            micros = micros * 10 + (i < count ? _text[_pos + i].unicode() - '0' : 0);
        }
        _pos += count;
        return micros;
    }

private:
    QStringView _text;
    qsizetype _pos = 0;
};

QString pad(std::int64_t value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

}  // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t microseconds, bool isUtc) {
    return DateTime(microseconds, isUtc);
}

DateTime DateTime::fromMillisecondsSinceEpoch(std::int64_t milliseconds, bool isUtc) {
    return DateTime(milliseconds * 1000, isUtc);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int microsecond) {
    // The day is added as an offset from the first of the month, so it may run over: 32 January
    // becomes 1 February, and day 0 the last day of the month before. The month itself has to be 1
    // to 12.
    const std::int64_t seconds =
        daysFromCivil(year, static_cast<unsigned>(month), 1) * kSecondsPerDay +
        (static_cast<std::int64_t>(day) - 1) * kSecondsPerDay + hour * 3600LL + minute * 60LL +
        second;
    return DateTime(seconds * kMicrosPerSecond + millisecond * 1000LL + microsecond, true);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond) {
    const std::int64_t wall =
        daysFromCivil(year, static_cast<unsigned>(month), 1) * kSecondsPerDay +
        (static_cast<std::int64_t>(day) - 1) * kSecondsPerDay + hour * 3600LL + minute * 60LL +
        second;
    return DateTime(
        localWallToInstant(wall) * kMicrosPerSecond + millisecond * 1000LL + microsecond, false);
}

DateTime DateTime::fromQDateTime(const QDateTime& value) {
    // A value with a fixed offset or a named zone keeps its instant but is marked UTC; its own
    // zone is not kept.
    return DateTime(value.toMSecsSinceEpoch() * 1000, value.timeSpec() != Qt::LocalTime);
}

std::optional<DateTime> DateTime::parseIso8601(const QString& text) {
    Reader in(text);

    // Date: YYYY-MM-DD or YYYYMMDD; a signed year may have up to six digits.
    const bool negative = in.peek() == QLatin1Char('-');
    const bool signedYear = in.acceptAny("+-");
    const qsizetype yearDigits = in.digitsAhead();
    qsizetype yearWidth = 4;
    if (signedYear) {
        // Without dashes the month and day follow the year directly.
        yearWidth = yearDigits >= 8 ? yearDigits - 4 : yearDigits;
        // Seven digits fit neither form. "+20240131" has eight, which leaves a four-digit year,
        // while "+002024-01-31" has six, all of them year.
        if (yearWidth < 4 || yearWidth > 6) {
            return std::nullopt;
        }
    }
    const auto yearValue = in.digits(yearWidth);
    if (!yearValue) {
        return std::nullopt;
    }
    const std::int64_t year = negative ? -*yearValue : *yearValue;
    // The dashes come both or not at all: "2024-0131" and "202401-31" are refused.
    const bool extended = in.accept('-');
    const auto month = in.digits(2);
    if (!month || (extended && !in.accept('-'))) {
        return std::nullopt;
    }
    const auto day = in.digits(2);
    // The tests run left to right, so the month is known to be valid before daysInMonth uses it as
    // an index. 2023-02-29 is refused.
    if (!day || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(year, static_cast<unsigned>(*month))) {
        return std::nullopt;
    }

    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t micros = 0;
    // Stays empty without a zone designator, which makes the result local; Z sets it to 0, which
    // makes it UTC.
    std::optional<std::int64_t> offsetSeconds;

    if (!in.atEnd()) {
        if (!in.acceptAny("Tt ")) {
            return std::nullopt;
        }
        const auto h = in.digits(2);
        if (!h) {
            return std::nullopt;
        }
        hour = *h;
        const bool colon = in.accept(':');
        // Minutes and seconds may be left out, and so may the colons, but a colon promises two
        // more digits: "08", "0830" and "08:30" pass, "08:" does not.
        if (colon || in.isDigitAhead()) {
            const auto m = in.digits(2);
            if (!m) {
                return std::nullopt;
            }
            minute = *m;
            const bool secondColon = in.accept(':');
            if (secondColon || in.isDigitAhead()) {
                const auto s = in.digits(2);
                if (!s) {
                    return std::nullopt;
                }
                second = *s;
                if (in.acceptAny(".,")) {
                    const auto f = in.fraction();
                    if (!f) {
                        return std::nullopt;
                    }
                    micros = *f;
                }
            }
        }

        // Zone designator, optionally after one space.
        in.accept(' ');
        if (in.acceptAny("Zz")) {
            offsetSeconds = 0;
        } else if (in.peek() == QLatin1Char('+') || in.peek() == QLatin1Char('-')) {
            const bool offsetNegative = in.peek() == QLatin1Char('-');
            in.acceptAny("+-");
            const auto offsetHours = in.digits(2);
            if (!offsetHours || *offsetHours > 23) {
                return std::nullopt;
            }
            std::int64_t offsetMinutes = 0;
            const bool offsetColon = in.accept(':');
            if (offsetColon || in.isDigitAhead()) {
                const auto m = in.digits(2);
                if (!m || *m > 59) {
                    return std::nullopt;
                }
                offsetMinutes = *m;
            }
            const std::int64_t offset = *offsetHours * 3600 + offsetMinutes * 60;
            offsetSeconds = offsetNegative ? -offset : offset;
        }
        if (!in.atEnd()) {
            return std::nullopt;
        }

        // 24:00:00 is the end of the day; every other field must be in range.
        const bool endOfDay = hour == 24 && minute == 0 && second == 0 && micros == 0;
        if ((hour > 23 && !endOfDay) || minute > 59 || second > 59) {
            return std::nullopt;
        }
    }

    // 24:00 needs no step of its own: its 86400 seconds carry over, so 2024-01-31T24:00 becomes
    // 2024-02-01T00:00.
    const std::int64_t wall = wallSeconds(year, static_cast<unsigned>(*month),
                                          static_cast<unsigned>(*day), hour, minute, second);
    // Tested before the multiplication below: 8.64e12 seconds times 1000000 is 8.64e18, under the
    // 64-bit limit of about 9.22e18, with room left for an offset of up to a day.
    if (wall > kMaxSeconds || wall < -kMaxSeconds) {
        return std::nullopt;
    }
    if (offsetSeconds) {
        // A clock ahead of UTC shows a later time, so its offset is subtracted: 12:00+02:00
        // becomes 10:00 UTC. The offset itself is not kept.
        return DateTime((wall - *offsetSeconds) * kMicrosPerSecond + micros, true);
    }
    return DateTime(localWallToInstant(wall) * kMicrosPerSecond + micros, false);
}

DateTime DateTime::now() {
    if (const Clock& clock = clockSlot()) {
        return clock();
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), false);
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
    return floorDiv(_microseconds, 1000);
}

QDateTime DateTime::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(),
                                          _isUtc ? Qt::UTC : Qt::LocalTime);
}

DateTime DateTime::addMicroseconds(std::int64_t microseconds) const noexcept {
    // Adds elapsed time, not calendar time: 86400 seconds across a clock change move the local
    // hour shown.
    return DateTime(_microseconds + microseconds, _isUtc);
}

DateTime DateTime::addMilliseconds(std::int64_t milliseconds) const noexcept {
    return addMicroseconds(milliseconds * 1000);
}

DateTime DateTime::addSeconds(std::int64_t seconds) const noexcept {
    return addMicroseconds(seconds * kMicrosPerSecond);
}

QString DateTime::toIso8601String() const {
    std::int64_t seconds = floorDiv(_microseconds, kMicrosPerSecond);
    // With the rounding down above, this stays within 0 to 999999 before 1970 too: -1 gives second
    // -1 and 999999, printed as 1969-12-31T23:59:59.999999Z in UTC.
    const std::int64_t micros = _microseconds - seconds * kMicrosPerSecond;
    if (!_isUtc) {
        seconds += localOffsetAt(seconds);
    }
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const CivilDate date = civilFromDays(days);

    QString out;
    out.reserve(32);
    // Other years get a sign and six digits, the form parseIso8601 reads back: 12024 becomes
    // +012024.
    if (date.year >= 0 && date.year <= 9999) {
        out += pad(date.year, 4);
    } else {
        out += date.year < 0 ? QLatin1Char('-') : QLatin1Char('+');
        out += pad(std::llabs(date.year), 6);
    }
    out += QLatin1Char('-') + pad(date.month, 2) + QLatin1Char('-') + pad(date.day, 2);
    out += QLatin1Char('T') + pad(secondOfDay / 3600, 2) + QLatin1Char(':') +
           pad(secondOfDay / 60 % 60, 2) + QLatin1Char(':') + pad(secondOfDay % 60, 2);
    out += QLatin1Char('.') + pad(micros / 1000, 3);
    if (micros % 1000 != 0) {
        out += pad(micros % 1000, 3);
    }
    // Without the Z the parser takes the text as local time, so the kind is restored on reading.
    if (_isUtc) {
        out += QLatin1Char('Z');
    }
    return out;
}

// The former clock is saved in the initializer, before the body replaces it. It may be empty, and
// putting that back returns to the system clock.
ScopedClock::ScopedClock(DateTime::Clock clock) : _previous(DateTime::clock()) {
    DateTime::setClock(std::move(clock));
}

ScopedClock::ScopedClock(DateTime fixed) : ScopedClock([fixed] { return fixed; }) {}

ScopedClock::~ScopedClock() {
    DateTime::setClock(std::move(_previous));
}

}  // namespace quorvane::core
