/*
 * Drives the HTTP parser's fuzz entry from an ordinary test: seeds are loaded from a directory, a
 * cut byte is put in front of each, and the result goes to the entry, first unchanged and then
 * randomly edited.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quorvane::core::detail {
namespace {

std::vector<std::string> corpus() {
    std::vector<std::string> seeds;
    std::error_code error;
    // With the error code passed, a directory that cannot be opened gives an empty loop instead of
    // an exception, and the seed count check then fails.
    for (const auto& entry : std::filesystem::directory_iterator(QUORVANE_HTTP_CORPUS_DIR, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

void run(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The seeds under every cut the entry knows, then mutated copies of them: every input must
// parse the same however it is cut (the entry aborts otherwise).
TEST(HttpResponseParserFuzzSmokeTest, TheSeedsAndTheirMutationsParseTheSameAtEveryCut) {
    const std::vector<std::string> seeds = corpus();
    ASSERT_GE(seeds.size(), 6u);
    // The fixed seed makes a rerun over the same file order repeat the same edits.
    std::mt19937 random(20808);
    for (const std::string& seed : seeds) {
        // The entry reads bit 0x80 as a HEAD request and the rest as the step, so 0x83 means HEAD
        // in pieces of 3 % 17 + 1 = 4 bytes.
        for (int cut = 0; cut < 256; ++cut) {
            run(std::string(1, static_cast<char>(cut)) + seed);
        }
        for (int round = 0; round < 200; ++round) {
            std::string mutated = std::string(1, static_cast<char>(random())) + seed;
            for (int edits = 1 + static_cast<int>(random() % 4); edits > 0 && mutated.size() > 1;
                 --edits) {
                // Starting at 1 spares the cut byte; the size check above prevents a modulo by
                // zero.
                const std::size_t at = 1 + random() % (mutated.size() - 1);
                switch (random() % 3) {
                    case 0:
                        mutated[at] = static_cast<char>(random());
                        break;
                    case 1:
                        mutated.erase(at, 1);
                        break;
                    default:
                        mutated.insert(at, 1, "\r\n:;0 "[random() % 6]);
                        break;
                }
            }
            run(mutated);
        }
    }
}

}  // namespace
}  // namespace quorvane::core::detail
