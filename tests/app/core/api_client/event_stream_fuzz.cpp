// Fuzz entry for the announcement stream's reading: the line splitter over bytes cut at
// arbitrary points, then every line through the event decoder. The first byte of the input picks
// the cut. How the bytes are cut must not change the lines, the events or the failure, and no
// line may outgrow the splitter's limit.
#include <cstdlib>
#include <string>

#include "core/api_client/event_lines.h"
#include "support/fuzz/fuzz_entry.h"

namespace {

using quorvane::core::AnnouncementRecord;
using quorvane::core::DecodingError;
using quorvane::core::detail::decodeAnnouncementEvent;
using quorvane::core::detail::EventLineSplitter;

struct Reading {
    QStringList lines;
    bool failed = false;
    bool tooLong = false;
    // One entry per event: the titles of its announcements joined by a newline, or "!" for the
    // line that ended the stream with a decoding failure.
    QStringList events;

    bool operator==(const Reading&) const = default;
};

Reading read(const QByteArray& bytes, qsizetype step) {
    Reading reading;
    EventLineSplitter splitter;
    for (qsizetype at = 0; at < bytes.size() && !reading.failed; at += step) {
        if (!splitter.feed(bytes.mid(at, step), reading.lines)) {
            reading.failed = true;
            reading.tooLong = splitter.lineTooLong();
        }
    }
    if (!reading.failed && !splitter.finish(reading.lines)) {
        reading.failed = true;
    }
    for (const QString& line : reading.lines) {
        if (line.toUtf8().size() > EventLineSplitter::kMaxLineBytes) {
            std::abort();
        }
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) {
            std::abort();  // a line break inside a line
        }
        try {
            const std::optional<QList<AnnouncementRecord>> event = decodeAnnouncementEvent(line);
            if (event) {
                QStringList titles;
                for (const AnnouncementRecord& announcement : *event) {
                    titles.append(announcement.title);
                }
                reading.events.append(titles.join(QLatin1Char('\n')));
            }
        } catch (const DecodingError&) {
            reading.events.append(QStringLiteral("!"));
            break;  // the stream ends with the failure
        }
    }
    return reading;
}

}  // namespace

QUORVANE_DEFINE_FUZZ_ENTRY(quorvaneFuzzEventStream) {
    if (size == 0) {
        return 0;
    }
    const qsizetype step = data[0] % 23 + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1,
                           static_cast<qsizetype>(size - 1));
    if (!(read(bytes, step) == read(bytes, bytes.size() + 1))) {
        std::abort();
    }
    return 0;
}
