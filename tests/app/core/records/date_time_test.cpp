/*
 * Exercises DateTime in five areas: reading ISO text, writing it, converting to local time,
 * comparing values and asking the clock for the current time. Reading is driven by a table of
 * inputs that runs through one parameterized test, and the other areas have plain tests. Tests
 * whose expected values depend on local time create a LocalZone first. It changes the time zone of
 * the whole process and restores it at the end of the scope, so dates must be built and compared
 * while it lives.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quorvane::core {
namespace {

// Runs a test in a fixed local zone (POSIX rules, so no zone database is needed).
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable changes.
        if (const char* previous = std::getenv("TZ")) {
            _previous = previous;
        }
        setenv("TZ", zone, 1);
        // The C library keeps its own copy of the zone rules, so it has to be told to read TZ
        // again.
        tzset();
    }
    ~LocalZone() {
        if (_previous) {
            setenv("TZ", _previous->c_str(), 1);
        } else {
            // A TZ that was not set is removed again, since an empty value is not the same as no
            // value.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> _previous;
};

struct ParseCase {
    const char* input;
    // The value written back in UTC, or nullptr when the text must not parse.
    const char* utc;
    // Text with Z or an offset gives a UTC value, so only rows with neither set this to false.
    // Rows that must not parse never read it.
    bool isUtc = true;
};

class DateTimeParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DateTimeParse, ReadsIsoTextOrGivesNone) {
    // POSIX counts the offset westwards, so the minus sign means eight hours ahead of UTC.
    const LocalZone zone("XST-8");  // UTC+8 all year
    const ParseCase& c = GetParam();
    const auto parsed = DateTime::parseIso8601(QString::fromUtf8(c.input));
    if (c.utc == nullptr) {
        // The message is built only when the expectation fails, which is when parsed holds a value
        // to print.
        EXPECT_FALSE(parsed.has_value()) << parsed->toIso8601String().toStdString();
        return;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->isUtc(), c.isUtc);
    // Converting to UTC first lets local and UTC rows share one expected form.
    EXPECT_EQ(parsed->toUtc().toIso8601String().toStdString(), c.utc);
}

// Offsets are subtracted: 23:59:59-05 becomes 04:59:59 on the next day. Digits past microseconds
// are cut, not rounded, so ,1234569 gives .123456. Hour 24 is accepted only as exact midnight and
// moves to the next day.
INSTANTIATE_TEST_SUITE_P(
    Table, DateTimeParse,
    ::testing::Values(
        ParseCase{"2025-01-31T23:59:59Z", "2025-01-31T23:59:59.000Z"},
        ParseCase{"2025-01-31T23:59:59.5Z", "2025-01-31T23:59:59.500Z"},
        ParseCase{"2025-01-31T23:59:59.123456Z", "2025-01-31T23:59:59.123456Z"},
        ParseCase{"2025-01-31T23:59:59,1234569Z", "2025-01-31T23:59:59.123456Z"},
        ParseCase{"2025-01-31t23:59:59z", "2025-01-31T23:59:59.000Z"},
        ParseCase{"2025-01-31 23:59:59+08:00", "2025-01-31T15:59:59.000Z"},
        ParseCase{"2025-01-31T23:59:59 +0800", "2025-01-31T15:59:59.000Z"},
        ParseCase{"2025-01-31T23:59:59-05", "2025-02-01T04:59:59.000Z"},
        ParseCase{"2025-01-31T23:59:59.250-05:30", "2025-02-01T05:29:59.250Z"},
        ParseCase{"20250131T235959Z", "2025-01-31T23:59:59.000Z"},
        ParseCase{"2025-01-31T2359Z", "2025-01-31T23:59:00.000Z"},
        ParseCase{"2025-01-31T23Z", "2025-01-31T23:00:00.000Z"},
        ParseCase{"2025-01-31T24:00:00Z", "2025-02-01T00:00:00.000Z"},
        ParseCase{"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
        ParseCase{"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
        ParseCase{"-000001-03-01T00:00:00Z", "-000001-03-01T00:00:00.000Z"},
        ParseCase{"+012345-06-07T00:00:00Z", "+012345-06-07T00:00:00.000Z"},
        // Without a designator the text is local wall time (UTC+8 here).
        ParseCase{"2025-01-31", "2025-01-30T16:00:00.000Z", false},
        ParseCase{"2025-01-31T08:30:00.001", "2025-01-31T00:30:00.001Z", false},
        ParseCase{"2025-01-31 08:30", "2025-01-31T00:30:00.000Z", false},
        // Not dates.
        ParseCase{"", nullptr}, ParseCase{"yesterday", nullptr}, ParseCase{"2025", nullptr},
        ParseCase{"2025-01", nullptr}, ParseCase{"2025-1-5", nullptr},
        ParseCase{"2025-13-01", nullptr}, ParseCase{"2025-00-10", nullptr},
        ParseCase{"2025-02-29", nullptr}, ParseCase{"2025-04-31", nullptr},
        ParseCase{"2025-01-31T25:00:00Z", nullptr}, ParseCase{"2025-01-31T24:00:01Z", nullptr},
        ParseCase{"2025-01-31T12:60:00Z", nullptr}, ParseCase{"2025-01-31T12:00:61Z", nullptr},
        ParseCase{"2025-01-31T12:00:00.Z", nullptr}, ParseCase{"2025-01-31T12:00:00+8", nullptr},
        ParseCase{"2025-01-31T12:00:00+08:60", nullptr}, ParseCase{"2025-01-31T", nullptr},
        ParseCase{"2025-01-31X12:00", nullptr}, ParseCase{"2025-01-31T12:00:00ZZ", nullptr},
        ParseCase{" 2025-01-31", nullptr}, ParseCase{"2025-01-31 ", nullptr},
        ParseCase{"2025-01-31Z", nullptr}, ParseCase{"２０２５-01-31", nullptr},
        ParseCase{"+1234567-01-01", nullptr}));

TEST(DateTimeWrite, MillisecondsAlwaysMicrosecondsOnlyWhenPresentZOnlyForUtc) {
    const LocalZone zone("XST-8");
    const DateTime utc = DateTime::utc(2025, 1, 31, 23, 59, 59);
    EXPECT_EQ(utc.toIso8601String(), QStringLiteral("2025-01-31T23:59:59.000Z"));
    EXPECT_EQ(utc.addMicroseconds(7).toIso8601String(),
              QStringLiteral("2025-01-31T23:59:59.000007Z"));
    EXPECT_EQ(utc.toLocal().toIso8601String(), QStringLiteral("2025-02-01T07:59:59.000"));
    // One microsecond before the epoch must borrow from the second before it; dividing toward zero
    // would give a wrong second or a negative fraction.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).toIso8601String(),
              QStringLiteral("1969-12-31T23:59:59.999999Z"));
    EXPECT_EQ(DateTime::utc(-1, 1, 1).toIso8601String(),
              QStringLiteral("-000001-01-01T00:00:00.000Z"));
}

TEST(DateTimeWrite, ReadsBackWhatItWrites) {
    for (const char* zone : {"XST-8", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"}) {
        // The zone is set before the values are built, because DateTime::local reads its arguments
        // as wall time in that zone.
        const LocalZone local(zone);
        for (const DateTime& value :
             {DateTime::utc(2025, 7, 1, 12, 0, 0, 1, 2), DateTime::utc(1999, 12, 31, 23, 59, 59),
              DateTime::local(2025, 3, 30, 12, 0), DateTime::local(2025, 10, 26, 1, 30)}) {
            const auto back = DateTime::parseIso8601(value.toIso8601String());
            ASSERT_TRUE(back.has_value()) << zone;
            // Equality covers the UTC flag too, so a local value must come back local.
            EXPECT_EQ(*back, value) << zone << " " << value.toIso8601String().toStdString();
        }
    }
}

TEST(DateTimeLocal, FollowsDaylightSavingRules) {
    const LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Summer time is two hours ahead of UTC, so noon is 10:00; in January it is one hour ahead, so
    // noon is 11:00.
    EXPECT_EQ(DateTime::parseIso8601(QStringLiteral("2025-07-01T12:00:00"))->toUtc(),
              DateTime::utc(2025, 7, 1, 10));
    EXPECT_EQ(DateTime::parseIso8601(QStringLiteral("2025-01-01T12:00:00"))->toUtc(),
              DateTime::utc(2025, 1, 1, 11));
    EXPECT_EQ(DateTime::utc(2025, 7, 1, 10).toLocal().toIso8601String(),
              QStringLiteral("2025-07-01T12:00:00.000"));
}

TEST(DateTimeCompare, OrdersByInstantWhateverTheZone) {
    const DateTime earlier = DateTime::utc(2025, 1, 1);
    const DateTime later = earlier.addMilliseconds(1).toLocal();
    EXPECT_TRUE(earlier.isBefore(later));
    EXPECT_TRUE(later.isAfter(earlier));
    EXPECT_LT(earlier, later);
    EXPECT_TRUE(earlier.isAtSameMomentAs(earlier.toLocal()));
    // Equality needs the same kind of time as well as the same instant, unlike isAtSameMomentAs
    // above.
    EXPECT_NE(earlier, earlier.toLocal());
}

TEST(DateTimeClock, NowComesFromTheInstalledClock) {
    const DateTime fixed = DateTime::utc(2030, 5, 6);
    {
        const ScopedClock clock(fixed);
        EXPECT_EQ(DateTime::now(), fixed);
        {
            // A clock can also be a function. The inner one hides the outer until its scope ends,
            // and then the outer must answer again.
            const ScopedClock inner([fixed] { return fixed.addSeconds(60); });
            EXPECT_EQ(DateTime::now(), fixed.addSeconds(60));
        }
        EXPECT_EQ(DateTime::now(), fixed);
    }
    // With both clocks gone the real time is back, and it comes as local time.
    EXPECT_FALSE(DateTime::now().isUtc());
    EXPECT_TRUE(DateTime::now().isAfter(DateTime::utc(2024, 1, 1)));
}

}  // namespace
}  // namespace quorvane::core
