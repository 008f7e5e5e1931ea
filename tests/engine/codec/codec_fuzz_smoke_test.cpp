/*
 * Replays encoded buffers and randomly damaged variants of them through the fuzz entry point
 * inside an ordinary test run. Seeds come from the corpus folder and from four messages encoded in
 * code. The test feeds a seed unchanged, then a long chain of edits of it. The entry point returns
 * 0 whenever it returns, so a broken round trip shows up as an abort of the test process and not
 * as a failed expectation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/codec/standard_message_codec.h"
#include "engine/codec/standard_method_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quorvane::codec {
namespace {

// The corpus folder as the build names it; under Wine a Unix path is reached through drive Z:.
std::filesystem::path corpusFolder() {
    const std::string unixPath = QUORVANE_CODEC_CORPUS_DIR;
    for (const std::string& candidate : {unixPath, "Z:" + unixPath}) {
        std::error_code error;
        // The error_code overload makes a missing path count as "not a directory" instead of
        // throwing, so the next candidate gets its turn.
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    // With neither candidate present, corpus() gets an iterator that is already at its end, and
    // the size check in the test reports the problem.
    return unixPath;
}

std::vector<ByteList> corpus() {
    std::vector<ByteList> seeds;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(corpusFolder(), error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Seeds built here too, so the replay never depends on the files alone.
    const EncodableMap snapshot{
        {EncodableValue("stage"), EncodableValue("connected")},
        {EncodableValue("latencyMs"), EncodableValue()},
        {EncodableValue("throughputMbps"), EncodableValue(12.5)},
        {EncodableValue("list"), EncodableValue(EncodableList{EncodableValue(std::int64_t{1} << 40),
                                                              EncodableValue(ByteList{1, 2})})},
    };
    seeds.push_back(StandardMessageCodec::encodeMessage(EncodableValue(snapshot)));
    seeds.push_back(StandardMethodCodec::encodeMethodCall({"connect", EncodableValue(snapshot)}));
    seeds.push_back(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(snapshot)));
    seeds.push_back(StandardMethodCodec::encodeErrorEnvelope("UNAVAILABLE", "core missing",
                                                             EncodableValue(snapshot)));
    return seeds;
}

// Applies one to four edits, each working on the result of the one before. On an empty buffer,
// insertion is the one edit that changes anything.
ByteList mutate(ByteList input, std::mt19937& random) {
    std::uniform_int_distribution<int> byteValue(0, 255);
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 6) {
            case 0:  // flip a bit
                if (!input.empty()) {
                    input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                }
                break;
            case 1:  // overwrite with a byte that often means something to the codec
                if (!input.empty()) {
                    static const std::uint8_t interesting[] = {0, 1, 6, 7, 12, 13, 253, 254, 255};
                    input[at] = interesting[random() % std::size(interesting)];
                }
                break;
            case 2:  // truncate
                // The position is below the size, so a non-empty buffer loses at least one byte
                // and may end up empty.
                input.resize(at);
                break;
            case 3:  // insert a random byte
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(byteValue(random)));
                break;
            case 4:  // delete a byte
                if (!input.empty()) {
                    input.erase(input.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            default:  // duplicate a slice
                if (!input.empty()) {
                    // The length stays between 1 and the bytes left after the position. The slice
                    // is copied first because a vector must not insert a range of itself: abcd
                    // with position 1 and length 2 becomes abcbcd.
                    const std::size_t length = 1 + random() % (input.size() - at);
                    ByteList slice(input.begin() + static_cast<std::ptrdiff_t>(at),
                                   input.begin() + static_cast<std::ptrdiff_t>(at + length));
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), slice.begin(),
                                 slice.end());
                }
                break;
        }
    }
    return input;
}

TEST(CodecFuzzSmoke, ReplaysCorpusAndMutations) {
    const auto seeds = corpus();
    // Four seeds are built in code, so a fifth proves that the folder gave at least one file.
    ASSERT_GT(seeds.size(), 4u) << "corpus folder is empty: " << QUORVANE_CODEC_CORPUS_DIR;
    std::mt19937 random(20808);
    for (const auto& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ByteList current = seed;
        for (int round = 0; round < 1000; ++round) {
            // Damage piles up for 50 rounds before the chain restarts from the seed, which keeps
            // part of the input close to something decodable.
            current = mutate(round % 50 == 0 ? seed : current, random);
            LLVMFuzzerTestOneInput(current.data(), current.size());
        }
    }
}

}  // namespace
}  // namespace quorvane::codec
