/*
 * Turns a tree of values into one flat byte list and back. Encoding visits the held alternative,
 * writes its type byte and payload, and recurses for lists and maps; decoding reads the type byte
 * and lets it choose the reader, with a depth counter passed down through the recursion. Both
 * sides keep their place in shared state, the writer in the length of its output and the reader in
 * its position, so reads must mirror the writes in kind and order. Malformed input ends in
 * CodecError, with no partial value returned.
 */
#include "engine/codec/standard_message_codec.h"

#include <cstring>
#include <limits>

namespace quorvane::codec {

namespace {

// Sizes up to 253 fit in the first byte itself; 254 and 255 are taken as marks that a 16-bit or
// 32-bit size follows, so writeSize and readSize must agree on them.
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;

[[noreturn]] void fail(const char* what) {
    throw CodecError(what);
}

}  // namespace

// --- writing ---------------------------------------------------------------------------------

void ByteWriter::writeUint16(std::uint16_t value) {
    writeByte(static_cast<std::uint8_t>(value));
    writeByte(static_cast<std::uint8_t>(value >> 8));
}

void ByteWriter::writeUint32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        writeByte(static_cast<std::uint8_t>(value >> shift));
    }
}

void ByteWriter::writeInt32(std::int32_t value) {
    writeUint32(static_cast<std::uint32_t>(value));
}

void ByteWriter::writeInt64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) {
        writeByte(static_cast<std::uint8_t>(bits >> shift));
    }
}

void ByteWriter::writeDouble(double value) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    // Copies the bit pattern, as a cast would convert the number instead; going through writeInt64
    // then gives the same byte order as the integers.
    std::memcpy(&bits, &value, sizeof bits);
    writeInt64(static_cast<std::int64_t>(bits));
}

// Picks the shortest form: 253 becomes FD, 254 becomes FE FE 00, and 65536 becomes FF 00 00 01 00.
// A size of 254 can't take the one-byte form because that byte is the 16-bit mark.
void ByteWriter::writeSize(std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw CodecError("value too large to encode");
    }
    if (size < kSize16) {
        writeByte(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
        writeByte(kSize16);
        writeUint16(static_cast<std::uint16_t>(size));
    } else {
        writeByte(kSize32);
        writeUint32(static_cast<std::uint32_t>(size));
    }
}

// Pads with zeros until the output length is a multiple of alignment, which must not be zero. For
// a lone double the type byte makes the length 1, so seven zeros follow and the payload starts at
// offset 8.
void ByteWriter::writeAlignment(std::size_t alignment) {
    while (_out.size() % alignment != 0) {
        writeByte(0);
    }
}

void StandardMessageCodec::writeValue(ByteWriter& writer, const EncodableValue& value) {
    std::visit(
        [&writer](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                writer.writeByte(static_cast<std::uint8_t>(ValueType::null));
            } else if constexpr (std::is_same_v<T, bool>) {
                writer.writeByte(
                    static_cast<std::uint8_t>(v ? ValueType::trueValue : ValueType::falseValue));
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                writer.writeByte(static_cast<std::uint8_t>(ValueType::int32));
                writer.writeInt32(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // A 64-bit value that fits in 32 bits is sent in the shorter form, so 5 held as
                // int64 comes back as int32; a reader must not count on the width surviving a
                // round trip.
                if (v >= std::numeric_limits<std::int32_t>::min() &&
                    v <= std::numeric_limits<std::int32_t>::max()) {
                    writer.writeByte(static_cast<std::uint8_t>(ValueType::int32));
                    writer.writeInt32(static_cast<std::int32_t>(v));
                } else {
                    writer.writeByte(static_cast<std::uint8_t>(ValueType::int64));
                    writer.writeInt64(v);
                }
            } else if constexpr (std::is_same_v<T, double>) {
                writer.writeByte(static_cast<std::uint8_t>(ValueType::float64));
                writer.writeAlignment(8);
                writer.writeDouble(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                writer.writeByte(static_cast<std::uint8_t>(ValueType::string));
                writer.writeSize(v.size());
                writer.writeBytes(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
            } else if constexpr (std::is_same_v<T, ByteList>) {
                writer.writeByte(static_cast<std::uint8_t>(ValueType::byteList));
                writer.writeSize(v.size());
                writer.writeBytes(v.data(), v.size());
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                writer.writeByte(static_cast<std::uint8_t>(ValueType::list));
                writer.writeSize(v.size());
                for (const auto& element : v) {
                    writeValue(writer, element);
                }
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                writer.writeByte(static_cast<std::uint8_t>(ValueType::map));
                writer.writeSize(v.size());
                for (const auto& [key, element] : v) {
                    writeValue(writer, key);
                    writeValue(writer, element);
                }
            }
        },
        value.variant());
}

ByteList StandardMessageCodec::encodeMessage(const EncodableValue& value) {
    ByteList out;
    ByteWriter writer(out);
    writeValue(writer, value);
    return out;
}

// --- reading ---------------------------------------------------------------------------------

std::uint8_t ByteReader::readByte() {
    if (remaining() < 1) {
        fail("truncated buffer");
    }
    return _data[_position++];
}

// The span returned points into the reader's own buffer, so it is valid only while that buffer
// lives. The position moves after the check, so a failed read leaves it where it was.
std::span<const std::uint8_t> ByteReader::readBytes(std::size_t size) {
    if (remaining() < size) {
        fail("truncated buffer");
    }
    auto bytes = _data.subspan(_position, size);
    _position += size;
    return bytes;
}

std::uint16_t ByteReader::readUint16() {
    auto bytes = readBytes(2);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ByteReader::readUint32() {
    auto bytes = readBytes(4);
    std::uint32_t value = 0;
    // Starts from the last byte, the most significant one, so 01 02 00 00 builds up to 0x0201.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | bytes[static_cast<std::size_t>(i)];
    }
    return value;
}

std::int32_t ByteReader::readInt32() {
    return static_cast<std::int32_t>(readUint32());
}

std::int64_t ByteReader::readInt64() {
    auto bytes = readBytes(8);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[static_cast<std::size_t>(i)];
    }
    return static_cast<std::int64_t>(value);
}

double ByteReader::readDouble() {
    const auto bits = static_cast<std::uint64_t>(readInt64());
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t ByteReader::readSize() {
    const std::uint8_t first = readByte();
    if (first < kSize16) {
        return first;
    }
    if (first == kSize16) {
        return readUint16();
    }
    return readUint32();
}

void ByteReader::readAlignment(std::size_t alignment) {
    // The outer modulo turns a full step into none: with alignment 8, position 1 gives 7, while
    // position 8 gives 8 and then 0. Offsets count from the start of the reader's buffer, matching
    // the writer's count from the start of its list.
    const std::size_t padding = (alignment - _position % alignment) % alignment;
    readBytes(padding);
}

namespace {

EncodableValue readValueAt(ByteReader& reader, std::size_t depth);

// minBytesPerItem is 1 for a list element and 2 for a map entry, a key and a value. With 5 bytes
// left, a map count of 3 needs 6 and fails. The product is taken in 64 bits, since 0x80000000
// times 2 would wrap to 0 in 32.
std::uint32_t readCount(ByteReader& reader, std::size_t minBytesPerItem) {
    const std::uint32_t count = reader.readSize();
    // Each item takes at least one byte per value, so a count the rest of the buffer cannot
    // hold is malformed; checking it first keeps a hostile size from reserving memory.
    if (static_cast<std::uint64_t>(count) * minBytesPerItem > reader.remaining()) {
        fail("size exceeds buffer");
    }
    return count;
}

EncodableValue readValueAt(ByteReader& reader, std::size_t depth) {
    const std::uint8_t type = reader.readByte();
    switch (static_cast<ValueType>(type)) {
        case ValueType::null:
            return EncodableValue();
        case ValueType::trueValue:
            return EncodableValue(true);
        case ValueType::falseValue:
            return EncodableValue(false);
        case ValueType::int32:
            return EncodableValue(reader.readInt32());
        case ValueType::int64:
            return EncodableValue(reader.readInt64());
        case ValueType::float64:
            reader.readAlignment(8);
            return EncodableValue(reader.readDouble());
        case ValueType::string: {
            const std::uint32_t size = reader.readSize();
            auto bytes = reader.readBytes(size);
            if (!isValidUtf8(bytes)) {
                fail("string is not valid UTF-8");
            }
            return EncodableValue(std::string(bytes.begin(), bytes.end()));
        }
        case ValueType::byteList: {
            const std::uint32_t size = reader.readSize();
            auto bytes = reader.readBytes(size);
            return EncodableValue(ByteList(bytes.begin(), bytes.end()));
        }
        case ValueType::list: {
            // The outermost value has depth 0, so containers at depths 0 to 63 pass and a list at
            // depth 64 is refused, even an empty one; a scalar at depth 64 still reads.
            if (depth >= kMaxNestingDepth) {
                fail("nesting too deep");
            }
            const std::uint32_t count = readCount(reader, 1);
            EncodableList list;
            list.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                list.push_back(readValueAt(reader, depth + 1));
            }
            return EncodableValue(std::move(list));
        }
        case ValueType::map: {
            if (depth >= kMaxNestingDepth) {
                fail("nesting too deep");
            }
            const std::uint32_t count = readCount(reader, 2);
            EncodableMap::Entries entries;
            entries.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Two separate statements fix the order of the reads; as arguments of one call
                // they could run in either order and swap key and value.
                EncodableValue key = readValueAt(reader, depth + 1);
                EncodableValue value = readValueAt(reader, depth + 1);
                entries.emplace_back(std::move(key), std::move(value));
            }
            // A repeated key would make the message mean two things at once.
            std::optional<EncodableMap> map = EncodableMap::fromEntries(std::move(entries));
            if (!map) {
                fail("duplicate map key");
            }
            return EncodableValue(std::move(*map));
        }
    }
    fail("unknown value type");
}

}  // namespace

EncodableValue StandardMessageCodec::readValue(ByteReader& reader) {
    return readValueAt(reader, 0);
}

EncodableValue StandardMessageCodec::decodeMessage(std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes);
    EncodableValue value = readValue(reader);
    if (!reader.atEnd()) {
        fail("trailing bytes after value");
    }
    return value;
}

// Decodes each sequence to its code point and checks that: E2 82 AC starts from 2, grows to 0x82
// and ends as 0x20AC. Empty input is valid.
bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t codePoint;
        // C0 and C1 are left out because they could only spell values below 0x80, which is why the
        // overlong test further down needs no case for length 2.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // i is below n here, so the subtraction cannot wrap.
        if (n - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // These need the finished code point, as the lead byte alone does not settle them: E0 80
        // 80 gives 0, ED A0 80 gives 0xD800 and F4 90 80 80 gives 0x110000, all refused.
        const bool overlong =
            (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (overlong || surrogate || codePoint > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace quorvane::codec
