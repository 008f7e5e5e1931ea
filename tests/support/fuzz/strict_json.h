/*
 * Turns a complete JSON text into a tree of values by recursive descent, or reports that the text
 * is malformed. parse() makes a reader for one text; value() picks a branch from the next
 * character, and arrays and objects call value() again one level deeper. The helpers share one
 * cursor that moves forward through the text, so each starts where the last one stopped. A false
 * from a helper passes straight up and parse() answers with nullopt, so a half-filled tree never
 * reaches the caller.
 */
#pragma once

// A small strict JSON reader (RFC 8259, UTF-8 checked) for the fuzz entries' checks of text that
// our own code writes. Standard C++ only, so it also builds with MinGW; it is not meant for
// anything but tests.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::testing {

class StrictJson {
public:
    struct Value {
        enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
        // Booleans fill this too, so the literal true and the string "true" differ only in kind;
        // check kind before comparing text.
        std::string text;  // a string's decoded bytes, a number's literal text
        std::vector<Value> elements;
        // An object's members, names and values in the same order.
        std::vector<std::string> names;
        // object() appends to both lists only after a member has parsed completely, so an index
        // valid in one is valid in the other.
        std::vector<Value> values;

        // The member of an object (the first of that name) or a null value.
        const Value& at(std::string_view key) const {
            // Static because the function returns a reference that must outlive the call. Being a
            // null value itself, it also lets lookups be chained through absent members.
            static const Value none;
            if (kind == Kind::object) {
                for (std::size_t i = 0; i < names.size(); ++i) {
                    if (names[i] == key) {
                        return values[i];
                    }
                }
            }
            return none;
        }
        // The pointer refers into this value's own vector, so it must not be used after the value
        // is destroyed or its elements change.
        const Value* atIndex(std::size_t index) const {
            return kind == Kind::array && index < elements.size() ? &elements[index] : nullptr;
        }
        bool isString(std::string_view expected) const {
            return kind == Kind::string && text == expected;
        }
        // Compares spelling, not magnitude: 1.0 and 1e0 do not match an expected "1".
        bool isNumber(std::string_view expected) const {
            return kind == Kind::number && text == expected;
        }
    };

    static std::optional<Value> parse(std::string_view text) {
        StrictJson reader(text);
        Value value;
        if (!reader.value(value, 0)) {
            return std::nullopt;
        }
        // value() skips leading whitespace only, so the trailing whitespace goes here. Anything
        // still unread makes the text invalid: "1 x" stops at position 2 of 3 and is refused.
        reader.space();
        if (reader._at != text.size()) {
            return std::nullopt;
        }
        return value;
    }

    // Empty text counts as valid. The loop ends because each successful step moves the position by
    // at least one byte.
    static bool isUtf8(std::string_view text) {
        std::size_t at = 0;
        while (at < text.size()) {
            if (!utf8Character(text, at)) {
                return false;
            }
        }
        return true;
    }

private:
    explicit StrictJson(std::string_view text) : _text(text) {}

    // Moves past one well-formed UTF-8 character (no overlongs, surrogates or values past
    // U+10FFFF).
    static bool utf8Character(std::string_view text, std::size_t& at) {
        // Plain char may be signed, and a byte such as 0xC2 would then be negative and fail the
        // range checks below.
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        const unsigned char lead = byte(at);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++at;
            return true;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads 0xC0 and 0xC1 are excluded because they could only spell values below 0x80, so
            // the overlong check below needs no two-byte case.
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads the continuation bytes without checking bounds.
        if (at + length > text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(at + i) & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (byte(at + i) & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to 0xD800 and
        // F4 90 80 80 to 0x110000.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        at += length;
        return true;
    }

    void space() {
        while (_at < _text.size() && (_text[_at] == ' ' || _text[_at] == '\t' ||
                                      _text[_at] == '\n' || _text[_at] == '\r')) {
            ++_at;
        }
    }

    bool literal(std::string_view word) {
        // substr shortens the piece near the end of the text, so a cut-off word compares unequal
        // instead of reading past the end. The cursor stays put on a mismatch.
        if (_text.substr(_at, word.size()) != word) {
            return false;
        }
        _at += word.size();
        return true;
    }

    bool value(Value& out, int depth) {
        // Bounds the recursion so that deeply nested input cannot exhaust the stack. The outermost
        // value has depth 0, so 65 nested empty arrays pass and a 66th is refused.
        if (depth > 64) {
            return false;
        }
        space();
        if (_at >= _text.size()) {
            return false;
        }
        switch (_text[_at]) {
            case 'n':
                out.kind = Value::Kind::null;
                return literal("null");
            case 't':
                out.kind = Value::Kind::boolean;
                out.text = "true";
                return literal("true");
            case 'f':
                out.kind = Value::Kind::boolean;
                out.text = "false";
                return literal("false");
            case '"':
                out.kind = Value::Kind::string;
                return string(out.text);
            case '[':
                return array(out, depth);
            case '{':
                return object(out, depth);
            default:
                // Every other character lands here, including a stray ']' or '+'; number() refuses
                // whatever does not begin a number.
                out.kind = Value::Kind::number;
                return number(out.text);
        }
    }

    bool digits() {
        const std::size_t start = _at;
        while (_at < _text.size() && _text[_at] >= '0' && _text[_at] <= '9') {
            ++_at;
        }
        return _at > start;
    }

    bool number(std::string& out) {
        const std::size_t start = _at;
        if (_at < _text.size() && _text[_at] == '-') {
            ++_at;
        }
        // A leading zero stands alone. For "01" the number ends after 0, and the caller then
        // refuses the 1 because it expects a separator, a closing bracket or the end.
        if (_at < _text.size() && _text[_at] == '0') {
            ++_at;
        } else if (!digits()) {
            return false;
        }
        if (_at < _text.size() && _text[_at] == '.') {
            ++_at;
            if (!digits()) {
                return false;
            }
        }
        if (_at < _text.size() && (_text[_at] == 'e' || _text[_at] == 'E')) {
            ++_at;
            if (_at < _text.size() && (_text[_at] == '+' || _text[_at] == '-')) {
                ++_at;
            }
            if (!digits()) {
                return false;
            }
        }
        // Kept as written, without conversion, so large or precise numbers lose nothing.
        out = std::string(_text.substr(start, _at - start));
        return true;
    }

    bool hex4(std::uint32_t& code) {
        if (_at + 4 > _text.size()) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = _text[_at++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // Expects a code point up to U+10FFFF that is not a surrogate, which string() ensures. For
    // example, 0xE9 becomes C3 A9.
    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Expects the cursor on the opening quote, which it skips unchecked, and appends to out
    // without clearing it. Only a closing quote gives success; running out of text is a failure.
    bool string(std::string& out) {
        ++_at;  // the opening quote
        while (_at < _text.size()) {
            const auto c = static_cast<unsigned char>(_text[_at]);
            if (c == '"') {
                ++_at;
                return true;
            }
            if (c < 0x20) {
                return false;  // control characters must be escaped
            }
            if (c >= 0x80) {
                const std::size_t start = _at;
                if (!utf8Character(_text, _at)) {
                    return false;
                }
                // The whole character is copied at once, since utf8Character() has already moved
                // the cursor past it.
                out.append(_text.substr(start, _at - start));
                continue;
            }
            ++_at;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (_at >= _text.size()) {
                return false;
            }
            const char escape = _text[_at++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            return false;
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        // A low surrogate with no high one before it has no character to stand
                        // for.
                        return false;
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool array(Value& out, int depth) {
        out.kind = Value::Kind::array;
        ++_at;
        space();
        if (_at < _text.size() && _text[_at] == ']') {
            ++_at;
            return true;
        }
        while (true) {
            Value element;
            if (!value(element, depth + 1)) {
                return false;
            }
            out.elements.push_back(std::move(element));
            space();
            if (_at >= _text.size()) {
                return false;
            }
            if (_text[_at] == ']') {
                ++_at;
                return true;
            }
            // After a comma the loop demands another value, so "[1,]" fails when value() meets the
            // bracket.
            if (_text[_at++] != ',') {
                return false;
            }
        }
    }

    // Duplicate names are accepted and all kept in order; Value::at() then finds the first.
    bool object(Value& out, int depth) {
        out.kind = Value::Kind::object;
        ++_at;
        space();
        if (_at < _text.size() && _text[_at] == '}') {
            ++_at;
            return true;
        }
        while (true) {
            space();
            std::string name;
            // The quote has to be checked here because string() does not look at its first
            // character. This also refuses a trailing comma, as in {"a":1,}.
            if (_at >= _text.size() || _text[_at] != '"' || !string(name)) {
                return false;
            }
            space();
            if (_at >= _text.size() || _text[_at++] != ':') {
                return false;
            }
            Value member;
            if (!value(member, depth + 1)) {
                return false;
            }
            out.names.push_back(std::move(name));
            out.values.push_back(std::move(member));
            space();
            if (_at >= _text.size()) {
                return false;
            }
            if (_text[_at] == '}') {
                ++_at;
                return true;
            }
            if (_text[_at++] != ',') {
                return false;
            }
        }
    }

    // Not owned: the text must stay alive while the reader works. The resulting values hold copies
    // and do not depend on it.
    std::string_view _text;
    // Never passes the end of the text; helpers test it against the size before reading a
    // character.
    std::size_t _at = 0;
};

}  // namespace quorvane::testing
