/*
 * Checks crc32_update() against known values, and checks that passing each result on to the next
 * call gives the same sum as one call over the whole data.
 */
#include "checksum/crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmo {
namespace {

std::uint32_t crc_of(const std::vector<std::uint8_t>& bytes) {
    return crc32_update(kCrcStart, bytes.data(), bytes.size());
}

TEST(Crc32, StoredValuesAreTheComplementOfTheUsualCheckValues) {
    EXPECT_EQ(crc_of({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x340BC6D9u);
    EXPECT_EQ(crc_of({0}), 0x2DFD1072u);
    // No bytes leave the start value as it is.
    EXPECT_EQ(crc_of({}), 0xFFFFFFFFu);
}

TEST(Crc32, BlocksOfAnySizeGiveTheResultOfOneBlock) {
    std::vector<std::uint8_t> data(1000);
    // A fixed seed gives the same bytes on each run.
    std::uint32_t x = 12345;
    for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    const std::uint32_t whole = crc_of(data);
    // 1000 divides by 4 and 5 but not by 3, 7, 64 or 999, so short last blocks are covered too:
    // 999 leaves one byte.
    for (std::size_t block : {1u, 3u, 4u, 5u, 7u, 64u, 999u}) {
        std::uint32_t crc = kCrcStart;
        for (std::size_t at = 0; at < data.size(); at += block)
            crc = crc32_update(crc, data.data() + at, std::min(block, data.size() - at));
        EXPECT_EQ(crc, whole) << "block size " << block;
    }
}

}  // namespace
}  // namespace velmo
