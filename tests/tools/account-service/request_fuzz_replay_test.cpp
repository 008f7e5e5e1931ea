#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace quorvane::testing {
namespace {

// Every seed, in every piece size up to a few bytes, goes through the fuzz entry's checks; a
// failed check aborts the test.
TEST(RequestFuzzReplay, EverySeedPassesTheChecksInEveryPieceSize) {
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(QUORVANE_REQUEST_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(seeds.size(), 5u);
    for (std::string seed : seeds) {
        ASSERT_FALSE(seed.empty());
        for (int piece = 0; piece <= 8; ++piece) {
            seed[0] = static_cast<char>(piece);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        }
    }
}

}  // namespace
}  // namespace quorvane::testing
