#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "engine/codec/encodable_value.h"

namespace quorvane::codec {

// Raised for a buffer that is not a well-formed encoding: truncated, an unknown type byte, a size
// beyond the buffer, invalid UTF-8, nesting deeper than kMaxNestingDepth, or trailing bytes.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lists and maps nested deeper than this are rejected, so a hostile buffer cannot exhaust the
// stack. Real messages nest two or three levels.
inline constexpr std::size_t kMaxNestingDepth = 64;

// Appends encoded values to a byte list. Float alignment is measured from the start of the
// list, so one writer must be used for a whole message.
class ByteWriter {
public:
    explicit ByteWriter(ByteList& out) : _out(out) {}

    void writeByte(std::uint8_t byte) { _out.push_back(byte); }
    void writeBytes(const std::uint8_t* data, std::size_t size) {
        _out.insert(_out.end(), data, data + size);
    }
    void writeUint16(std::uint16_t value);
    void writeUint32(std::uint32_t value);
    void writeInt32(std::int32_t value);
    void writeInt64(std::int64_t value);
    void writeDouble(double value);
    void writeSize(std::size_t size);
    void writeAlignment(std::size_t alignment);

private:
    ByteList& _out;
};

// Reads from a buffer it does not own, never past its end: every read checks what remains and
// raises CodecError instead.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : _data(data) {}

    std::size_t position() const { return _position; }
    std::size_t remaining() const { return _data.size() - _position; }
    bool atEnd() const { return _position == _data.size(); }

    std::uint8_t readByte();
    std::span<const std::uint8_t> readBytes(std::size_t size);
    std::uint16_t readUint16();
    std::uint32_t readUint32();
    std::int32_t readInt32();
    std::int64_t readInt64();
    double readDouble();
    std::uint32_t readSize();
    void readAlignment(std::size_t alignment);

private:
    std::span<const std::uint8_t> _data;
    std::size_t _position = 0;
};

// The standard message codec: one type byte, then the payload, little-endian.
class StandardMessageCodec {
public:
    static ByteList encodeMessage(const EncodableValue& value);
    // Decodes one value that must fill the whole buffer. Raises CodecError otherwise.
    static EncodableValue decodeMessage(std::span<const std::uint8_t> bytes);

    static void writeValue(ByteWriter& writer, const EncodableValue& value);
    static EncodableValue readValue(ByteReader& reader);
};

// Wire type bytes.
enum class ValueType : std::uint8_t {
    null = 0,
    trueValue = 1,
    falseValue = 2,
    int32 = 3,
    int64 = 4,
    float64 = 6,
    string = 7,
    byteList = 8,
    list = 12,
    map = 13,
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUtf8(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::codec
