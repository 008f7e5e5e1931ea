/*
 * Checks the text shown for a byte count on both sides of each unit's limit.
 */
#include <gtest/gtest.h>

#include <utility>

#include "core/release_downloader.h"

namespace quorvane::core {
namespace {

TEST(FormatFileSizeTest, PicksTheUnitAndRounding) {
    // The unit is chosen before rounding: 1048575 is below 1048576, so it stays in KB.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},    {1024, "1 KB"},      {1536, "2 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {5242880, "5.0 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(_formatFileSize(bytes), QString::fromUtf8(text)) << bytes;
    }
}

}  // namespace
}  // namespace quorvane::core
