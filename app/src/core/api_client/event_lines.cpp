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

// The length of the longest prefix of `bytes` that is well-formed UTF-8 (no overlong forms,
// surrogates or values past U+10FFFF, as the strict decoder wants).
qsizetype wellFormedPrefix(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        qsizetype length = 1;
        char32_t code = lead;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else if (lead >= 0x80) {
            return at;
        }
        if (at + length > size) {
            return at;
        }
        for (qsizetype i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) {
                return at;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return at;
        }
        at += length;
    }
    return size;
}

QString decodeRead(const QByteArray& bytes, bool& malformed) {
    // Each read gets a fresh decoder, and a fresh decoder would drop a byte-order mark at the
    // start of its input: at the start of every read, that is.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    malformed = decoder.hasError();
    return text;
}

}  // namespace

bool EventLineSplitter::feed(const QByteArray& bytes, QStringList& lines) {
    QByteArray complete = _pendingBytes + bytes;
    const qsizetype cut = completePrefix(complete);
    _pendingBytes = complete.mid(cut);
    complete.truncate(cut);

    bool malformed = false;
    QString text = decodeRead(complete, malformed);
    if (malformed) {
        // The lines that ended before the malformed bytes came in whole, and are passed on
        // whether or not the same read carried the bad bytes too.
        bool ignored = false;
        consume(decodeRead(complete.left(wellFormedPrefix(complete)), ignored), lines);
        return false;
    }
    if (!consume(text, lines)) {
        return false;
    }
    // Bytes held back for an unfinished character count as well.
    if (_lineBytes + _pendingBytes.size() > kMaxLineBytes) {
        _lineTooLong = true;
        return false;
    }
    return true;
}

bool EventLineSplitter::consume(const QString& text, QStringList& lines) {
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

std::optional<QList<AnnouncementRecord>> decodeAnnouncementEvent(const QString& line) {
    static const QLatin1String kData("data:");
    if (!line.startsWith(kData)) {
        return std::nullopt;  // blank, event:, id:, retry: and comment lines carry nothing for us
    }
    const QByteArray payload = line.mid(kData.size()).trimmed().toUtf8();
    // The JSON parser would skip a leading byte-order mark; it is not JSON.
    if (payload.startsWith("\xEF\xBB\xBF")) {
        throw DecodingError(QStringLiteral("announcement event is not JSON: byte-order mark"));
    }
    Json value;
    try {
        value = Json::parse(payload.constData(), payload.constData() + payload.size());
    } catch (const Json::exception& error) {
        throw DecodingError(QStringLiteral("announcement event is not JSON: %1").arg(error.what()));
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto list = value.find("announcements");
    if (list == value.end() || !list->is_array()) {
        return std::nullopt;
    }
    QList<AnnouncementRecord> announcements;
    for (const Json& element : *list) {
        if (element.is_object()) {
            announcements.append(AnnouncementRecord::fromJson(element));
        }
    }
    return announcements;
}

}  // namespace quorvane::core::detail
