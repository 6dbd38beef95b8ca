// Round trips through the whole pass: every entry size around the mode,
// chunk and sample boundaries and every kind of data decodes through the
// stream reader to the input, with a matching CRC; and the same streams,
// wrapped as imploded ZIP entries, pass the system's unzip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "support/compress_run.h"
#include "support/sample_data.h"
#include "support/unzip_check.h"

namespace velmo {
namespace {

using testing::Bytes;

struct Kind {
    const char* name;
    Bytes (*make)(std::size_t n);
};

const Kind kKinds[] = {
    {"zeros", [](std::size_t n) { return testing::zeros(n); }},
    {"one_byte", [](std::size_t n) { return testing::repeated_byte(n, 0x61); }},
    {"text", [](std::size_t n) { return testing::text(n); }},
    {"random", [](std::size_t n) { return testing::random_bytes(n); }},
    {"short_period", [](std::size_t n) { return testing::short_period(n); }},
    {"z80_code", [](std::size_t n) { return testing::z80_code(n); }},
    {"mix", [](std::size_t n) { return testing::mix(n); }},
};

// 1 to 3: shorter than a match or the tail alone; 5631/5632: the mode table;
// 6143 to 6145 and 10239 to 10241: one 8 KB or 4 KB chunk and a byte either
// side; 12287 to 12289: the sample windows; 25600: a default piece; 65280:
// the longest entry.
const std::uint16_t kSizes[] = {1,     2,     3,     5631,  5632,  6143,  6144,  6145,
                                10239, 10240, 10241, 12287, 12288, 12289, 25600, 65280};

TEST(CompressRoundTrip, EverySizeAndKindDecodesToTheInput) {
    for (const Kind& kind : kKinds) {
        for (std::uint16_t size : kSizes) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size));
            const Bytes data = kind.make(size);
            const testing::PassRun run = testing::run_pass(data, {true, false});
            ASSERT_EQ(run.result, Error::none);
            EXPECT_EQ(run.header.crc, crc32_update(kCrcStart, data.data(), data.size()));
            EXPECT_EQ(testing::decode(run, size), data);
            if (run.stream.size() < size) {
                EXPECT_EQ(run.header.method, kMethodImploded);
                EXPECT_EQ(run.header.packed_size, run.stream.size());
            } else {
                EXPECT_EQ(run.header.method, kMethodStored);
                EXPECT_EQ(run.header.packed_size, size);
            }
        }
    }
}

TEST(CompressRoundTrip, StreamsPassAnIndependentDecoder) {
    VELMO_REQUIRE_UNZIP();
    for (const Kind& kind : kKinds) {
        for (std::uint16_t size : kSizes) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size));
            const Bytes data = kind.make(size);
            const testing::PassRun run = testing::run_pass(data);
            ASSERT_EQ(run.result, Error::none);
            // The recording coder writes what the plain one writes.
            EXPECT_EQ(run.stream, testing::run_pass(data, {true, false}).stream);
            const testing::UnzipCheck check =
                testing::unzip_imploded(run.format, run.stream, run.header.crc, size);
            EXPECT_EQ(check.test_exit, 0) << check.test_output;
            EXPECT_TRUE(check.bytes == data);
        }
    }
}

}  // namespace
}  // namespace velmo
