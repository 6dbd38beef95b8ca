#include "checksum/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace velmo {
namespace {

std::uint32_t crc_of(const std::vector<std::uint8_t>& bytes) {
    return crc32_update(kCrcStart, bytes.data(), bytes.size());
}

// The register one bit at a time, straight from the polynomial.
std::uint32_t bit_by_bit(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST(Crc32, StoredValuesAreTheComplementOfTheUsualCheckValues) {
    EXPECT_EQ(crc_of({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x340BC6D9u);
    EXPECT_EQ(crc_of({0}), 0x2DFD1072u);
    // No bytes leave the start value as it is.
    EXPECT_EQ(crc_of({}), 0xFFFFFFFFu);
}

// Every way gives the bit-by-bit register: random bytes at every offset from
// an aligned start, for lengths around the folding's 16- and 64-byte steps
// and the pass's 16 KB blocks, from random registers. The folding is checked
// where this CPU has it; elsewhere both ways run the table code.
TEST(Crc32, EveryWayGivesTheBitByBitRegister) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(16384 + 64);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (std::size_t n : {255u, 256u, 257u, 1000u, 4095u, 16383u, 16384u}) lengths.push_back(n);
    unsigned failures = 0;
    for (std::size_t n : lengths) {
        for (std::size_t start : {0u, 1u, 7u, 8u, 15u, 33u, 63u}) {
            const std::uint32_t from = n % 3 == 0 ? kCrcStart : static_cast<std::uint32_t>(rng());
            const std::uint8_t* at = data.data() + start;
            const std::uint32_t expected = bit_by_bit(from, at, n);
            failures += crc32_by_table(from, at, n) != expected;
            if (crc32_folding_available()) failures += crc32_by_folding(from, at, n) != expected;
            failures += crc32_update(from, at, n) != expected;
        }
    }
    EXPECT_EQ(failures, 0u) << (crc32_folding_available() ? "with" : "without")
                            << " carry-less multiplication";
}

TEST(Crc32, BlocksOfAnySizeGiveTheResultOfOneBlock) {
    std::vector<std::uint8_t> data(5000);
    std::uint32_t x = 12345;
    for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    const std::uint32_t whole = crc_of(data);
    EXPECT_EQ(whole, bit_by_bit(kCrcStart, data.data(), data.size()));
    for (std::size_t block : {1u, 3u, 4u, 5u, 7u, 64u, 65u, 100u, 999u, 4097u}) {
        std::uint32_t crc = kCrcStart;
        for (std::size_t at = 0; at < data.size(); at += block)
            crc = crc32_update(crc, data.data() + at, std::min(block, data.size() - at));
        EXPECT_EQ(crc, whole) << "block size " << block;
    }
}

}  // namespace
}  // namespace velmo
