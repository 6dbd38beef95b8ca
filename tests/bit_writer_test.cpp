// The bit writer and the output staging: byte boundaries, the three-byte put,
// the flush with its overhang, and the 16 KB blocks reaching the scratch file.
#include "implode/bit_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "implode/compressor.h"
#include "support/memory_files.h"

namespace velmo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An in-memory disk that also keeps the size of every write.
class RecordingFiles : public testing::MemoryFiles {
  public:
    std::vector<std::size_t> writes;
    long write(platform::FileHandle file, const void* buffer, std::size_t n) override {
        writes.push_back(n);
        return MemoryFiles::write(file, buffer, n);
    }
};

// The staging buffer's sink: a file of the in-memory disk.
class FileSink : public StreamSink {
  public:
    platform::FileHandle file = platform::kNoFile;
    bool write(const std::uint8_t* bytes, std::size_t n) override {
        return platform::files().write(file, bytes, n) == static_cast<long>(n);
    }
};

class BitWriterTest : public ::testing::Test {
  protected:
    BitWriterTest() : staging_buffer(kStagingSize) {
        staging.buffer = staging_buffer.data();
        sink.file = disk.create("scratch");
        staging.sink = &sink;
        writer.staging = &staging;
        reset_bit_writer(writer);
    }
    ~BitWriterTest() override { disk.close(sink.file); }

    // What the scratch file holds after the end of a pass.
    const Bytes& finish() {
        drain_bit_buffer(writer);
        write_staging_rest(staging);
        return disk.disk["scratch"];
    }
    Bytes buffer(unsigned from, unsigned to) const {
        return Bytes(writer.bit_buffer + from, writer.bit_buffer + to);
    }

    RecordingFiles disk;
    testing::ScopedFiles scope{disk};
    FileSink sink;
    Bytes staging_buffer;
    OutputStaging staging;
    BitWriter writer;
};

TEST_F(BitWriterTest, PutThatEndsOnAByteBoundaryMovesToTheNextByte) {
    for (unsigned start = 0; start < 8; ++start) {
        SCOPED_TRACE(::testing::Message() << "bit_pos " << start);
        reset_bit_writer(writer);
        if (start != 0) put_bits(writer, 1, start);
        const unsigned count = 8 - start;
        put_bits(writer, static_cast<std::uint16_t>((1u << count) - 1), count);
        EXPECT_EQ(writer.byte_pos, 1);
        EXPECT_EQ(writer.bit_pos, 0);
        const auto filled = static_cast<std::uint8_t>(0xFFu << start | (start ? 1u : 0u));
        EXPECT_EQ(buffer(0, 3), (Bytes{filled, 0, 0}));
    }
}

TEST_F(BitWriterTest, SixteenBitsAtBitSevenTouchThreeBytes) {
    put_bits(writer, 0, 7);
    const std::uint16_t value = 0xB5C3;
    put_bits(writer, value, 16);
    EXPECT_EQ(writer.byte_pos, 2);
    EXPECT_EQ(writer.bit_pos, 7);
    // Bit 0 of the value in bit 7 of byte 0, the next 8 in byte 1, the last 7
    // in bits 0 to 6 of byte 2.
    EXPECT_EQ(buffer(0, 4), (Bytes{0x80, static_cast<std::uint8_t>(value >> 1),
                                   static_cast<std::uint8_t>(value >> 9), 0}));
}

// Any sequence of fields packs to the bits of the fields, least significant
// bit first, across flushes and staging blocks.
TEST_F(BitWriterTest, FieldsPackLeastSignificantBitFirstAcrossFlushesAndBlocks) {
    std::mt19937 rng(5);
    std::vector<bool> model;
    while (model.size() < 40000 * 8 + 3) {
        const unsigned count = 1 + static_cast<unsigned>(rng() % 16);
        const auto value = static_cast<std::uint16_t>(rng() & ((1u << count) - 1));
        put_bits(writer, value, count);
        for (unsigned b = 0; b < count; ++b) model.push_back(value >> b & 1u);
    }
    if (writer.bit_pos != 0) ++writer.byte_pos;  // keep the partial last byte
    Bytes expected((model.size() + 7) / 8);
    for (std::size_t i = 0; i < model.size(); ++i)
        if (model[i]) expected[i / 8] = static_cast<std::uint8_t>(expected[i / 8] | 1u << (i % 8));
    EXPECT_EQ(finish(), expected);
    // Full 16 KB blocks from the staging, then one shorter write at the end.
    EXPECT_EQ(disk.writes, (std::vector<std::size_t>{kStagingSize, kStagingSize,
                                                     expected.size() - 2 * kStagingSize}));
}

TEST_F(BitWriterTest, FlushOnTheMarkLeavesAnEmptyBuffer) {
    for (unsigned i = 0; i < kBitBufferPayload; ++i)
        writer.bit_buffer[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const Bytes payload = buffer(0, kBitBufferPayload);
    writer.byte_pos = kBitBufferPayload;
    writer.bit_pos = 0;
    flush_bit_buffer(writer);
    EXPECT_EQ(writer.byte_pos, 0);
    EXPECT_EQ(writer.bit_pos, 0);
    EXPECT_EQ(buffer(0, kBitBufferSize), Bytes(kBitBufferSize, 0));
    EXPECT_EQ(staging.staging_fill, kBitBufferPayload);
    EXPECT_EQ(Bytes(staging_buffer.begin(), staging_buffer.begin() + kBitBufferPayload), payload);
}

TEST_F(BitWriterTest, FlushCarriesTheOverhangAndThePartialByte) {
    // A direct writer's token ended at byte 1027, bit 5.
    for (unsigned i = 0; i < 1027; ++i)
        writer.bit_buffer[i] = static_cast<std::uint8_t>(i * 13 + 5);
    writer.bit_buffer[1027] = 0x15;
    writer.byte_pos = 1027;
    writer.bit_pos = 5;
    const Bytes payload = buffer(0, kBitBufferPayload);
    const Bytes overhang = buffer(1024, 1027);
    flush_bit_buffer(writer);
    EXPECT_EQ(writer.byte_pos, 3);
    EXPECT_EQ(writer.bit_pos, 5);
    EXPECT_EQ(buffer(0, 3), overhang);
    EXPECT_EQ(writer.bit_buffer[3], 0x15);
    EXPECT_EQ(buffer(4, kBitBufferSize), Bytes(kBitBufferSize - 4, 0));
    EXPECT_EQ(Bytes(staging_buffer.begin(), staging_buffer.begin() + kBitBufferPayload), payload);
}

TEST_F(BitWriterTest, StagingWritesWholeBlocksAndTheRestOnce) {
    struct Case {
        std::vector<unsigned> pieces;  // sizes handed to stage_output in turn
        std::vector<std::size_t> writes_while_staging;
        std::vector<std::size_t> writes_at_end;
    };
    const Case cases[] = {
        {{1000, 5000, 10383}, {}, {16383}},
        {{16384}, {16384}, {}},
        {{10000, 6384}, {16384}, {}},
        {{0}, {}, {}},
        {{16000, 0, 500, 32768}, {16384, 16384, 16384}, {116}},
    };
    for (const Case& c : cases) {
        disk.writes.clear();
        disk.disk["scratch"].clear();
        disk.seek(sink.file, 0);
        staging.staging_fill = 0;
        Bytes all;
        for (unsigned n : c.pieces) {
            Bytes piece(n);
            for (unsigned i = 0; i < n; ++i)
                piece[i] = static_cast<std::uint8_t>(all.size() + i * 31);
            stage_output(staging, piece.data(), static_cast<std::uint16_t>(n));
            all.insert(all.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(disk.writes, c.writes_while_staging);
        write_staging_rest(staging);
        std::vector<std::size_t> expected = c.writes_while_staging;
        expected.insert(expected.end(), c.writes_at_end.begin(), c.writes_at_end.end());
        EXPECT_EQ(disk.writes, expected);
        EXPECT_EQ(disk.disk["scratch"], all);
        EXPECT_FALSE(staging.write_failed);
    }
}

TEST_F(BitWriterTest, FailedScratchWriteIsRemembered) {
    disk.fail_write_name = "scratch";
    disk.fail_write_after = 0;
    Bytes block(kStagingSize, 0x5A);
    stage_output(staging, block.data(), static_cast<std::uint16_t>(block.size()));
    EXPECT_TRUE(staging.write_failed);
    // ...and from the final, shorter write as well.
    staging.write_failed = false;
    stage_output(staging, block.data(), 100);
    EXPECT_FALSE(staging.write_failed);
    write_staging_rest(staging);
    EXPECT_TRUE(staging.write_failed);
}

}  // namespace
}  // namespace velmo
