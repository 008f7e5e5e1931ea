#include "core/api_client/event_lines.h"

#include <QStringDecoder>

#include <utility>

namespace quorvane::core::detail {

namespace {

// The length of the longest prefix that does not end inside a character. Only the last four
// bytes can belong to an unfinished character; whether the prefix is valid is the decoder's
// business.
qsizetype completePrefix(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte: the lead byte is further back
        }
        qsizetype needed = 1;
        if ((byte & 0xE0) == 0xC0) {
            needed = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            needed = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            needed = 4;
        }
        return size - i < needed ? i : size;
    }
    return size;
}

// The bytes `c` takes in UTF-8; each half of a surrogate pair counts for half of its four.
qsizetype utf8Length(QChar c) {
    const char16_t unit = c.unicode();
    if (unit < 0x80) {
        return 1;
    }
    if (unit < 0x800 || c.isSurrogate()) {
        return 2;
    }
    return 3;
}

}  // namespace

bool EventLineSplitter::feed(const QByteArray& bytes, QStringList& lines) {
    QByteArray complete = _pendingBytes + bytes;
    const qsizetype cut = completePrefix(complete);
    _pendingBytes = complete.mid(cut);
    complete.truncate(cut);

    // Each read gets a fresh decoder, and a fresh decoder would drop a byte-order mark at the
    // start of its input: at the start of every read, that is.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(complete);
    if (decoder.hasError()) {
        return false;
    }
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') && _afterCarriageReturn) {
            _afterCarriageReturn = false;  // the LF of a CR LF pair, maybe from the next read
            continue;
        }
        _afterCarriageReturn = c == QLatin1Char('\r');
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(std::exchange(_line, {}));
            _lineBytes = 0;
            continue;
        }
        _line += c;
        _lineBytes += utf8Length(c);
        if (_lineBytes > kMaxLineBytes) {
            _lineTooLong = true;
            return false;
        }
    }
    // Bytes held back for an unfinished character count as well.
    if (_lineBytes + _pendingBytes.size() > kMaxLineBytes) {
        _lineTooLong = true;
        return false;
    }
    return true;
}

bool EventLineSplitter::finish(QStringList& lines) {
    if (!_pendingBytes.isEmpty()) {
        return false;
    }
    if (!_line.isEmpty()) {
        lines.append(std::exchange(_line, {}));
    }
    return true;
}

}  // namespace quorvane::core::detail
