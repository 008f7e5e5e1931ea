#pragma once

// Turns the bytes of an event stream into lines: strict UTF-8, lines ending at LF, CR or CR LF,
// with characters and line breaks allowed to straddle network reads. A byte-order mark is kept
// as the character it is, wherever it comes, and a line may not grow past kMaxLineBytes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/models.h"

namespace quorvane::core::detail {

class EventLineSplitter {
public:
    // No event the service sends comes near this; a line that does would only grow in memory
    // for as long as the server keeps sending.
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    // Appends every line completed by `bytes` to `lines`. Returns false when the bytes are not
    // valid UTF-8 or a line grew past the limit (the splitter is then unusable); the lines that
    // ended before the fault are appended all the same, however the bytes were cut into reads.
    bool feed(const QByteArray& bytes, QStringList& lines);
    // Whether the last failed feed was a line past the limit.
    bool lineTooLong() const { return _lineTooLong; }

    // The input has ended: appends the last line when it had no line break. Returns false when
    // the input stopped in the middle of a character.
    bool finish(QStringList& lines);

private:
    // Splits decoded text into lines; false when a line grew past the limit.
    bool consume(const QString& text, QStringList& lines);

    QByteArray _pendingBytes;
    QString _line;
    qsizetype _lineBytes = 0;
    bool _afterCarriageReturn = false;
    bool _lineTooLong = false;
};

// What one line of the stream carries. A line that is not a `data:` line, or whose JSON is not
// an object with an `announcements` array, carries nothing; otherwise the announcements of the
// array's object elements, in order. Throws DecodingError when the data is not JSON (an empty
// payload and a byte-order mark included) or an announcement does not decode.
std::optional<QList<AnnouncementRecord>> decodeAnnouncementEvent(const QString& line);

}  // namespace quorvane::core::detail
