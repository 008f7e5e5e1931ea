/*
 * Pins the wire format of the message and method codecs with buffers written out by hand. Small
 * helpers assemble the expected bytes, and the tests compare them with the encoder's output, feed
 * them to the decoder, or do both. Further tests cover the ordering and equality of values and the
 * insertion-ordered map, on which repeated-key detection and stable output rest. Malformed buffers
 * must end in CodecError, so a different exception fails those tests too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/codec/standard_message_codec.h"
#include "engine/codec/standard_method_codec.h"

namespace quorvane::codec {
namespace {

// Taking int lets a case mix numbers such as 0xFE with characters such as 'a' without narrowing
// errors. The cast keeps the low eight bits, so values belong in 0 to 255.
ByteList bytes(std::initializer_list<int> values) {
    ByteList out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

ByteList concat(ByteList a, const ByteList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ByteList ascii(const std::string& text) {
    return ByteList(text.begin(), text.end());
}

// A short string value: type byte, one-byte size, the ASCII bytes.
ByteList text(const std::string& value) {
    // The size goes out as a single byte, which matches the codec up to 253 characters. From 254
    // on, a longer size prefix is needed and this helper would build the wrong bytes.
    return concat(bytes({7, static_cast<int>(value.size())}), ascii(value));
}

// One value with its full encoding. The bytes serve twice, as the expected output of the encoder
// and as the input of the decoder.
struct EncodingCase {
    const char* name;
    EncodableValue value;
    ByteList encoded;
};

// Byte-exact encodings: any change here breaks the peer on the other end of the channel.
std::vector<EncodingCase> encodingCases() {
    // The keys are deliberately out of sorted order and of two kinds, so an encoder that sorted or
    // grouped them would fail the comparison.
    EncodableMap mixedKeys{{EncodableValue("b"), EncodableValue(1)},
                           {EncodableValue("a"), EncodableValue()},
                           {EncodableValue(7), EncodableValue(true)}};
    // Integers and sizes are little-endian. A double's eight bytes start at an offset divisible by
    // 8, counted from the start of the buffer: alone, its type byte sits at 0 and seven zeros
    // follow; inside the one-element list the type byte sits at 2, so five zeros reach offset 8.
    // An int64 takes the wide form once it leaves the int32 range, as 0x80000000 does by one.
    return {
        {"null", EncodableValue(), bytes({0})},
        {"true", EncodableValue(true), bytes({1})},
        {"false", EncodableValue(false), bytes({2})},
        {"int32", EncodableValue(std::int32_t{1}), bytes({3, 1, 0, 0, 0})},
        {"negative int32", EncodableValue(std::int32_t{-2}), bytes({3, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"int64 that fits 32 bits goes out as int32", EncodableValue(std::int64_t{5}),
         bytes({3, 5, 0, 0, 0})},
        {"int64 lowest int32",
         EncodableValue(std::int64_t{std::numeric_limits<std::int32_t>::min()}),
         bytes({3, 0, 0, 0, 0x80})},
        {"int64 above int32", EncodableValue(std::int64_t{0x80000000LL}),
         bytes({4, 0, 0, 0, 0x80, 0, 0, 0, 0})},
        {"int64 min", EncodableValue(std::numeric_limits<std::int64_t>::min()),
         bytes({4, 0, 0, 0, 0, 0, 0, 0, 0x80})},
        {"double padded to 8", EncodableValue(1.0),
         bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"double inside list pads from buffer start", EncodableValue(EncodableList{-2.5}),
         bytes({12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xC0})},
        {"empty string", EncodableValue(""), bytes({7, 0})},
        {"utf8 string", EncodableValue("中"), bytes({7, 3, 0xE4, 0xB8, 0xAD})},
        {"byte list", EncodableValue(ByteList{1, 2, 0xFF}), bytes({8, 3, 1, 2, 0xFF})},
        {"list", EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a")}),
         bytes({12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'})},
        {"map keys in insertion order, whatever their kind", EncodableValue(mixedKeys),
         bytes({13, 3, 7, 1, 'b', 3, 1, 0, 0, 0, 7, 1, 'a', 0, 3, 7, 0, 0, 0, 1})},
        {"nested empty containers",
         EncodableValue(EncodableMap{{EncodableValue("m"), EncodableValue(EncodableMap{})},
                                     {EncodableValue("l"), EncodableValue(EncodableList{})}}),
         bytes({13, 2, 7, 1, 'm', 13, 0, 7, 1, 'l', 12, 0})},
    };
}

// The decoded value is not compared with the original directly, because an int64 holding 5 is
// written in the 32-bit form and its original width is gone from the bytes.
TEST(StandardMessageCodec, EncodesByteExactAndDecodesBack) {
    for (const auto& c : encodingCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StandardMessageCodec::encodeMessage(c.value), c.encoded);
        const EncodableValue decoded = StandardMessageCodec::decodeMessage(c.encoded);
        // Re-encoding what was read gives the same bytes, whatever integer width was read.
        EXPECT_EQ(StandardMessageCodec::encodeMessage(decoded), c.encoded);
    }
}

// Narrowing belongs to encoding. Decoding keeps the width named by the type byte, so a 5 sent in
// eight bytes is held as int64 although it would fit in 32 bits, while integer() reads either
// width.
TEST(StandardMessageCodec, KeepsIntegerWidthAsWritten) {
    const auto small = StandardMessageCodec::decodeMessage(bytes({4, 5, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_NE(small.getIf<std::int64_t>(), nullptr);
    EXPECT_EQ(small.integer(), 5);
    const auto int32 = StandardMessageCodec::decodeMessage(bytes({3, 0xFF, 0xFF, 0xFF, 0x7F}));
    ASSERT_NE(int32.getIf<std::int32_t>(), nullptr);
    EXPECT_EQ(int32.integer(), std::numeric_limits<std::int32_t>::max());
}

// Covers both sides of the two points where the size prefix grows. 253 is the last size that fits
// in one byte; 254 introduces a 16-bit size and 255 a 32-bit one, both little-endian. So 65535 is
// written as 254, FF, FF and 65536 as 255, 0, 0, 1, 0.
TEST(StandardMessageCodec, SizePrefixBoundaries) {
    struct SizeCase {
        std::size_t size;
        ByteList prefix;
    };
    const std::vector<SizeCase> cases = {
        {253, bytes({253})},
        {254, bytes({254, 254, 0})},
        {65535, bytes({254, 0xFF, 0xFF})},
        {65536, bytes({255, 0, 0, 1, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string text(c.size, 'x');
        const ByteList textBytes = concat(concat(bytes({7}), c.prefix), ascii(text));
        EXPECT_EQ(StandardMessageCodec::encodeMessage(EncodableValue(text)), textBytes);
        EXPECT_EQ(StandardMessageCodec::decodeMessage(textBytes), EncodableValue(text));

        const ByteList blob(c.size, 0xAB);
        const ByteList blobBytes = concat(concat(bytes({8}), c.prefix), blob);
        EXPECT_EQ(StandardMessageCodec::encodeMessage(EncodableValue(blob)), blobBytes);
        EXPECT_EQ(StandardMessageCodec::decodeMessage(blobBytes), EncodableValue(blob));

        // A null element is the single byte 0, so the expected body is as many zeros as there are
        // elements and the prefix is easy to isolate.
        const EncodableList list(c.size, EncodableValue());
        const ByteList listBytes = concat(concat(bytes({12}), c.prefix), ByteList(c.size, 0));
        EXPECT_EQ(StandardMessageCodec::encodeMessage(EncodableValue(list)), listBytes);
        EXPECT_EQ(StandardMessageCodec::decodeMessage(listBytes), EncodableValue(list));

        // Maps share the size writer; their small boundary is enough and keeps the test quick.
        if (c.size > 254) {
            continue;
        }
        EncodableMap map;
        for (std::size_t i = 0; i < c.size; ++i) {
            // The keys must differ, since a repeated key would not add an entry and the count
            // would fall short of the size under test.
            map.emplace(EncodableValue(static_cast<std::int32_t>(i)), EncodableValue());
        }
        const auto mapBytes = StandardMessageCodec::encodeMessage(EncodableValue(map));
        // Skips the type byte and compares just the prefix. The entries themselves are checked by
        // the decode that follows.
        EXPECT_EQ(ByteList(mapBytes.begin() + 1, mapBytes.begin() + 1 + c.prefix.size()), c.prefix);
        EXPECT_EQ(StandardMessageCodec::decodeMessage(mapBytes), EncodableValue(map));
    }
}

TEST(EncodableValue, OrdersNaNAfterNumbersSoMapsStayConsistent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Built-in comparison makes NaN unordered against every number and unequal to itself.
    // EncodableValue instead puts it after 1.0 and equal to itself, which gives key lookups a
    // consistent order to work with.
    EXPECT_TRUE(EncodableValue(1.0) < EncodableValue(nan));
    EXPECT_FALSE(EncodableValue(nan) < EncodableValue(1.0));
    EXPECT_EQ(EncodableValue(nan), EncodableValue(nan));
    // A map keyed by NaN twice is a repeated key, not two entries that break the ordering.
    ByteList twoNanKeys = bytes({13, 2, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F, 0});
    const ByteList nanKey = bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F});
    twoNanKeys.insert(twoNanKeys.end(), nanKey.begin(), nanKey.end());
    twoNanKeys.push_back(0);
    EXPECT_THROW(StandardMessageCodec::decodeMessage(twoNanKeys), CodecError);
}

TEST(StandardMessageCodec, DecodedMapKeepsTheReceivedOrder) {
    // The keys arrive in reverse alphabetical order, so a container that sorted them would give
    // "xyz". Their values are the one-byte null, true and false.
    const ByteList zyx = bytes({13, 3, 7, 1, 'z', 0, 7, 1, 'y', 1, 7, 1, 'x', 2});
    const EncodableValue decoded = StandardMessageCodec::decodeMessage(zyx);
    // This has to be an assertion that stops the test, because the loop below dereferences the
    // pointer.
    ASSERT_NE(decoded.map(), nullptr);
    std::string keys;
    for (const auto& [key, value] : *decoded.map()) {
        keys += *key.string();
    }
    EXPECT_EQ(keys, "zyx");
    EXPECT_EQ(StandardMessageCodec::encodeMessage(decoded), zyx);
}

// Follows one map through its modifying calls. A new key goes to the end and a changed value stays
// where its key was first added. Starting from b and a, the steps add c, replace a, leave c and b
// alone on the refused inserts, set b to 4 and add d, which gives b, a, c, d.
TEST(EncodableMap, BehavesLikeAMapThatKeepsInsertionOrder) {
    EncodableMap map{{"b", 1}, {"a", 2}, {"b", 3}};
    // As with std::map, a repeated key in the list keeps its first value.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("b"), EncodableValue(1));

    map["c"] = "new";
    map["a"] = "replaced";
    // The false in the returned pair means that no entry was added. For emplace and insert the old
    // value also stays, whereas insert_or_assign returns false after overwriting it.
    EXPECT_FALSE(map.emplace("c", 9).second);
    EXPECT_FALSE(map.insert({"b", 9}).second);
    EXPECT_FALSE(map.insert_or_assign("b", 4).second);
    EXPECT_TRUE(map.insert_or_assign("d", 5).second);
    std::vector<std::pair<std::string, EncodableValue>> entries;
    for (const auto& [key, value] : map) {
        entries.emplace_back(*key.string(), value);
    }
    const std::vector<std::pair<std::string, EncodableValue>> expected = {
        {"b", 4}, {"a", "replaced"}, {"c", "new"}, {"d", 5}};
    EXPECT_EQ(entries, expected);

    EXPECT_EQ(map.count("a"), 1u);
    EXPECT_TRUE(map.contains("d"));
    EXPECT_EQ(map.find("zz"), map.end());
    EXPECT_THROW(static_cast<void>(map.at("zz")), std::out_of_range);
    // erase returns the number of entries removed, so the second call on the same key gives 0. The
    // entries left keep their relative order, with c moving up behind b.
    EXPECT_EQ(map.erase("a"), 1u);
    EXPECT_EQ(map.erase("a"), 0u);
    EXPECT_EQ(map.begin()->first, EncodableValue("b"));
    EXPECT_EQ(std::next(map.begin())->first, EncodableValue("c"));

    // Equality and ordering look at the entries, not at the order they were added in.
    const EncodableMap forward{{"x", 1}, {"y", 2}};
    // The two maps differ in insertion order alone. Neither may be less than the other, or
    // equality and ordering would disagree about them and a map used as a key could appear twice.
    const EncodableMap backward{{"y", 2}, {"x", 1}};
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(EncodableValue(forward), EncodableValue(backward));
    EXPECT_FALSE(EncodableValue(forward) < EncodableValue(backward));
    EXPECT_NE(forward, (EncodableMap{{"x", 1}, {"y", 3}}));
    EXPECT_TRUE(EncodableMap{}.empty());
}

TEST(StandardMessageCodec, AcceptsWideSizePrefixForSmallSizes) {
    // The encoder picks the shortest prefix, but the decoder takes the longer forms as well. Here
    // a size of 1 arrives in 16 and then in 32 bits.
    EXPECT_EQ(StandardMessageCodec::decodeMessage(bytes({7, 254, 1, 0, 'a'})), EncodableValue("a"));
    EXPECT_EQ(StandardMessageCodec::decodeMessage(bytes({7, 255, 1, 0, 0, 0, 'a'})),
              EncodableValue("a"));
}

// Writes the bytes directly instead of nesting values, so a huge depth costs two bytes per level
// and no recursion here. Depth 2 gives 12, 1, 12, 1, 0: two one-element lists around a null.
ByteList nestedLists(std::size_t depth) {
    ByteList out;
    for (std::size_t i = 0; i < depth; ++i) {
        out.push_back(12);
        out.push_back(1);
    }
    out.push_back(0);
    return out;
}

TEST(StandardMessageCodec, RejectsMalformedBuffers) {
    struct MalformedCase {
        const char* name;
        ByteList buffer;
    };
    // The cases with huge sizes carry almost no data, so the decoder has to check a count against
    // the bytes that remain before it relies on it. The map-valued key case repeats a key whose
    // entries are merely swapped, which must still count as a duplicate because map equality
    // ignores order.
    const std::vector<MalformedCase> cases = {
        {"empty buffer", {}},
        {"truncated int32", bytes({3, 1, 0, 0})},
        {"truncated int64", bytes({4, 1, 0, 0, 0, 0, 0, 0})},
        {"truncated float padding", bytes({6, 0, 0})},
        {"truncated float", bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0})},
        {"string shorter than its size", bytes({7, 5, 'a'})},
        {"truncated 16-bit size", bytes({7, 254, 1})},
        {"truncated 32-bit size", bytes({7, 255, 1, 0, 0})},
        {"4 GiB string size", bytes({7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
        {"4 GiB byte list size", bytes({8, 255, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"4 GiB list count", bytes({12, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
        {"map count beyond buffer", bytes({13, 2, 0, 0, 0})},
        {"4 GiB map count", bytes({13, 255, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0})},
        {"list missing an element", bytes({12, 2, 0})},
        {"map missing a value", bytes({13, 1, 7, 1, 'a'})},
        {"duplicate map key", bytes({13, 2, 7, 1, 'a', 0, 7, 1, 'a', 1})},
        {"duplicate map key apart", bytes({13, 3, 7, 1, 'a', 0, 7, 1, 'b', 0, 7, 1, 'a', 1})},
        {"duplicate map-valued key in another order",
         bytes({13, 2, 13, 2, 7,   1, 'x', 0, 7,   1, 'y', 1, 0,  //
                13, 2, 7,  1, 'y', 1, 7,   1, 'x', 0, 0})},
        {"large-integer type", bytes({5, 1, '1'})},
        {"typed int32 list", bytes({9, 0})},
        {"typed float32 list", bytes({14, 0})},
        {"type 255", bytes({255})},
        {"trailing bytes", bytes({0, 0})},
        {"invalid utf8 continuation", bytes({7, 2, 0xC3, 0x28})},
        {"overlong utf8", bytes({7, 2, 0xC0, 0x80})},
        {"utf8 surrogate", bytes({7, 3, 0xED, 0xA0, 0x80})},
        {"utf8 beyond U+10FFFF", bytes({7, 4, 0xF4, 0x90, 0x80, 0x80})},
        {"cut utf8 sequence", bytes({7, 2, 0xE4, 0xB8})},
        {"nesting past the limit", nestedLists(kMaxNestingDepth + 1)},
        {"hostile nesting depth", nestedLists(200000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMessageCodec::decodeMessage(c.buffer), CodecError);
    }
    // The limit itself is still accepted. Together with the rejected case one level deeper, this
    // fixes the exact boundary.
    EXPECT_NO_THROW(StandardMessageCodec::decodeMessage(nestedLists(kMaxNestingDepth)));
}

// A call is its name followed by its argument. A reply opens with 0 for success, then the value,
// or with 1 for an error, then code, message and details. An absent message is written as null, so
// the details stay in third place.
TEST(StandardMethodCodec, EncodesCallsAndEnvelopesByteExact) {
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall({"status", EncodableValue()}),
              concat(concat(bytes({7, 6}), ascii("status")), bytes({0})));
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue("ok")),
              bytes({0, 7, 2, 'o', 'k'}));
    // The double is aligned against the whole reply, envelope byte included.
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(1.0)),
              bytes({0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope("E", std::nullopt, EncodableValue()),
              bytes({1, 7, 1, 'E', 0, 0}));
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope("E", "m", EncodableValue(1)),
              bytes({1, 7, 1, 'E', 7, 1, 'm', 3, 1, 0, 0, 0}));
    // Not implemented is expressed as a reply of no bytes, which sets it apart from a success
    // carrying null, since that still has its envelope byte and a null byte.
    EXPECT_TRUE(StandardMethodCodec::encodeResponse(MethodResponse::notImplemented()).empty());
}

// The call the application makes to start a tunnel: its arguments go out in the order they were
// written, the nested connection settings likewise.
TEST(StandardMethodCodec, EncodesAConnectCallInArgumentOrder) {
    const EncodableMap args{
        {"nodeId", "n"},
        {"proxyMode", "smart"},
        {"allowAutoFailover", true},
        {"connectionConfig", EncodableMap{{"uuid", "u"}, {"port", 443}}},
    };
    // The expected call is put together piece by piece in wire order: the name, a map of four
    // entries, then the nested map of two. Port 443 is 0x01BB, hence BB, 01, 0, 0 after the int32
    // type byte.
    ByteList expected = text("connect");
    for (const ByteList& piece :
         {bytes({13, 4}), text("nodeId"), text("n"), text("proxyMode"), text("smart"),
          text("allowAutoFailover"), bytes({1}), text("connectionConfig"), bytes({13, 2}),
          text("uuid"), text("u"), text("port"), bytes({3, 0xBB, 0x01, 0, 0})}) {
        expected = concat(expected, piece);
    }
    const ByteList encoded = StandardMethodCodec::encodeMethodCall({"connect", args});
    EXPECT_EQ(encoded, expected);
    // Decoding must keep the argument order too, otherwise the second encoding would come out with
    // its entries moved.
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall(StandardMethodCodec::decodeMethodCall(encoded)),
              expected);
}

// Checks the decoded fields themselves, which a comparison of bytes would not do. It also covers
// shapes with something left out: a call without an argument, an error without a message and an
// empty reply.
TEST(StandardMethodCodec, RoundTripsCallsAndResponses) {
    const EncodableMap args{{EncodableValue("nodeId"), EncodableValue("n-1")},
                            {EncodableValue("port"), EncodableValue(443)}};
    const MethodCall call = StandardMethodCodec::decodeMethodCall(
        StandardMethodCodec::encodeMethodCall({"connect", EncodableValue(args)}));
    EXPECT_EQ(call.method, "connect");
    EXPECT_EQ(call.arguments, EncodableValue(args));

    // A call that stops after its name has no argument.
    EXPECT_TRUE(StandardMethodCodec::decodeMethodCall(concat(bytes({7, 1}), ascii("p")))
                    .arguments.isNull());

    const auto success = StandardMethodCodec::decodeResponse(
        StandardMethodCodec::encodeResponse(MethodResponse::success(EncodableValue(args))));
    EXPECT_TRUE(success.isSuccess());
    EXPECT_EQ(success.value(), EncodableValue(args));

    const EncodableMap details{{EncodableValue("method"), EncodableValue("connect")}};
    const auto error = StandardMethodCodec::decodeResponse(StandardMethodCodec::encodeResponse(
        MethodResponse::error("UNAVAILABLE", "missing", EncodableValue(details))));
    ASSERT_TRUE(error.isError());
    EXPECT_EQ(error.methodError().code, "UNAVAILABLE");
    EXPECT_EQ(error.methodError().message, "missing");
    EXPECT_EQ(error.methodError().details, EncodableValue(details));

    const auto noMessage = StandardMethodCodec::decodeResponse(bytes({1, 7, 1, 'E', 0, 0}));
    ASSERT_TRUE(noMessage.isError());
    // A null on the wire becomes nullopt, so a missing message stays distinct from an empty one.
    EXPECT_EQ(noMessage.methodError().message, std::nullopt);

    EXPECT_TRUE(StandardMethodCodec::decodeResponse({}).isNotImplemented());
}

TEST(StandardMethodCodec, RejectsMalformedCallsAndReplies) {
    // A call may end right after its name, but once an argument has begun it must be complete and
    // be the last thing in the buffer. In the trailing case the first 0 is a null argument and the
    // second is the surplus byte.
    const std::vector<std::pair<const char*, ByteList>> calls = {
        {"empty call", {}},
        {"name not a string", bytes({3, 1, 0, 0, 0, 0})},
        {"truncated name", bytes({7, 4, 'a'})},
        {"trailing bytes", bytes({7, 1, 'a', 0, 0})},
        {"truncated argument", bytes({7, 1, 'a', 3, 1})},
    };
    for (const auto& [name, buffer] : calls) {
        SCOPED_TRACE(name);
        EXPECT_THROW(StandardMethodCodec::decodeMethodCall(buffer), CodecError);
    }
    // An error needs its code, message and details. The code has to be a string and the message a
    // string or null, so an integer in either place is refused.
    const std::vector<std::pair<const char*, ByteList>> replies = {
        {"unknown envelope", bytes({2, 0})},
        {"success without value", bytes({0})},
        {"success with trailing bytes", bytes({0, 0, 0})},
        {"error without details", bytes({1, 7, 1, 'E', 0})},
        {"error code not a string", bytes({1, 3, 1, 0, 0, 0, 0, 0})},
        {"error message an integer", bytes({1, 7, 1, 'E', 3, 1, 0, 0, 0, 0})},
        {"error with trailing bytes", bytes({1, 7, 1, 'E', 0, 0, 0})},
    };
    for (const auto& [name, buffer] : replies) {
        SCOPED_TRACE(name);
        EXPECT_THROW(StandardMethodCodec::decodeResponse(buffer), CodecError);
    }
}

}  // namespace
}  // namespace quorvane::codec
