/*
 * Turns an optional instant into text by flooring it to milliseconds and letting QDateTime work
 * out the calendar fields, in UTC or local time as the value asks.
 */
#include "widgets/format_date.h"

#include <QDateTime>

namespace quorvane::ui {

namespace {

// Floor division, so instants before 1970 keep the minute they belong to.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    // C++ division truncates toward zero, so a negative inexact quotient is one too high: -1
    // microsecond / 1000 gives 0, which is lowered to -1, the millisecond before the epoch.
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString formatDate(const std::optional<core::DateTime>& date) {
    if (!date.has_value()) {
        return QStringLiteral("Not available");
    }
    const std::int64_t millis = floorDiv(date->microsecondsSinceEpoch(), 1000);
    const QDateTime value =
        QDateTime::fromMSecsSinceEpoch(millis, date->isUtc() ? Qt::UTC : Qt::LocalTime);
    const QDate day = value.date();
    const QTime time = value.time();
    return QString::number(day.year()) + QLatin1Char('-') + twoDigits(day.month()) +
           QLatin1Char('-') + twoDigits(day.day()) + QLatin1Char(' ') + twoDigits(time.hour()) +
           QLatin1Char(':') + twoDigits(time.minute());
}

}  // namespace quorvane::ui
