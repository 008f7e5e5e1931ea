// Fuzz entry for the date parser. Whatever text it accepts, the date written back reads again as
// the same date and writes the same text (dates in stored sign-ins and connection states go
// through this circle at every start).
#include <cstdlib>

#include "core/date_time.h"
#include "support/fuzz/fuzz_entry.h"

QUORVANE_DEFINE_FUZZ_ENTRY(quorvaneFuzzDateTime) {
    using quorvane::core::DateTime;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<DateTime> parsed = DateTime::parseIso8601(text);
    if (!parsed) {
        return 0;
    }
    const QString written = parsed->toIso8601String();
    const std::optional<DateTime> reread = DateTime::parseIso8601(written);
    if (!reread || reread->isUtc() != parsed->isUtc()) {
        std::abort();
    }
    // A UTC instant comes back exactly; a local time may shift within a repeated wall-clock hour,
    // but what it writes is stable from then on.
    if (parsed->isUtc() && !reread->isAtSameMomentAs(*parsed)) {
        std::abort();
    }
    if (reread->toIso8601String() != written) {
        std::abort();
    }
    (void)parsed->toQDateTime();
    return 0;
}
