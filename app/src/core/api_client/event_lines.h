#pragma once

// Turns the bytes of an event stream into lines: strict UTF-8, lines ending at LF, CR or CR LF,
// with characters and line breaks allowed to straddle network reads.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorvane::core::detail {

class EventLineSplitter {
public:
    // Appends every line completed by `bytes` to `lines`. Returns false when the bytes are not
    // valid UTF-8 (the splitter is then unusable).
    bool feed(const QByteArray& bytes, QStringList& lines);

    // The input has ended: appends the last line when it had no line break. Returns false when
    // the input stopped in the middle of a character.
    bool finish(QStringList& lines);

private:
    QByteArray _pendingBytes;
    QString _line;
    bool _afterCarriageReturn = false;
};

}  // namespace quorvane::core::detail
