// The pass around the chunk loop: the text test and its sample windows, the
// mode and preset table, the stored-or-imploded decision, the console texts
// and the failures the pass reports instead of writing a broken entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "implode/compressor.h"
#include "implode/text_sample.h"
#include "support/compress_run.h"
#include "support/sample_data.h"

namespace velmo {
namespace {

using testing::Bytes;

// Literal code lengths used below: '"' 8 bits, LF 7, FFh 13, blank 4.
constexpr std::uint8_t kEight = '"';
constexpr std::uint8_t kSeven = '\n';

// An entry of `length` bytes: FFh everywhere, eight-bit bytes over
// [from, to), and one seven-bit byte at `seven`. Over exactly [from, to) the
// average is just below 8 bits (text); a window one byte off either way
// takes in an FFh or loses the seven-bit byte and is not text.
Bytes sample_entry(std::size_t length, std::size_t from, std::size_t to, std::size_t seven) {
    Bytes data(length, 0xFF);
    for (std::size_t i = from; i < to; ++i) data[i] = kEight;
    data[seven] = kSeven;
    return data;
}

TEST(CompressPass, TextTestLooksAtItsSampleWindowOnly) {
    struct Case {
        const char* name;
        Bytes data;
        std::uint8_t text_flag;
    };
    const Case cases[] = {
        {"1 byte: text without a look", {0xFF}, 1},
        {"blank and FFh: 17 bits over 2 bytes", {' ', 0xFF}, 0},
        {"3071: bytes 0 to 3069", sample_entry(3071, 0, 3070, 3069), 1},
        {"3072: bytes 0 to 3071", sample_entry(3072, 0, 3072, 3071), 1},
        {"12287: bytes 0 to 3071", sample_entry(12287, 0, 3072, 3071), 1},
        {"12288: from byte 9216", sample_entry(12288, 9216, 12288, 9216), 1},
        {"12288: up to byte 12287", sample_entry(12288, 9216, 12288, 12287), 1},
        {"12288: the first 3 KB do not count", sample_entry(12288, 0, 3072, 0), 0},
        {"average exactly 8 bits", Bytes(100, kEight), 0},
        {"zeros", testing::zeros(4000), 0},
        {"blanks", Bytes(4000, ' '), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = static_cast<std::uint16_t>(c.data.size());
        EXPECT_EQ(literal_sample_test(c.data.data(), length, length), c.text_flag);
        // The pass's sample read asks for 12 KB whatever the entry's length.
        const testing::PassRun run = testing::run_pass(c.data);
        EXPECT_EQ(run.result, Error::none);
        EXPECT_EQ(run.header.text_flag, c.text_flag);
    }
}

TEST(CompressPass, SampleTestLooksOnlyAtTheEntryAndAtDeliveredBytes) {
    // The sample read runs on past a short entry into the next bytes.
    testing::MemoryFiles disk;
    Bytes file(20000, 0xFF);
    for (std::size_t i = 100; i < 300; ++i) file[i] = ' ';
    disk.disk[testing::kSourceName] = file;
    EXPECT_EQ(testing::run_pass(disk, 200, 100).header.text_flag, 1);

    // A short read: only the delivered bytes count (1000 blanks, then FFh).
    Bytes sample(3072, 0xFF);
    for (std::size_t i = 0; i < 1000; ++i) sample[i] = ' ';
    EXPECT_EQ(literal_sample_test(sample.data(), 8000, 1000), 1);
    EXPECT_EQ(literal_sample_test(sample.data(), 8000, 3072), 0);
    // Nothing of the window delivered: not text.
    EXPECT_EQ(literal_sample_test(sample.data(), 20000, 3072), 0);
}

TEST(CompressPass, ModeAndPresetFollowLengthAndTextFlag) {
    struct Case {
        std::uint16_t length;
        bool text;
        unsigned preset;
        unsigned dict_size;
    };
    const Case cases[] = {
        {5631, true, 3, 4096},  {5632, true, 2, 8192},   {5631, false, 1, 4096},
        {5632, false, 1, 4096}, {65280, false, 1, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.text ? " text" : " binary"));
        const Bytes data = c.text ? testing::text(c.length) : testing::z80_code(c.length);
        const testing::PassRun run = testing::run_pass(data);
        EXPECT_EQ(run.header.text_flag, c.text ? 1 : 0);
        EXPECT_EQ(run.format.preset, c.preset);
        EXPECT_EQ(run.format.dict_size, c.dict_size);
        EXPECT_EQ(testing::decode(run, c.length), data);
    }
}

TEST(CompressPass, StreamMustBeShorterThanTheDataToBeUsed) {
    struct Case {
        Bytes data;
        std::size_t stream_size;
        std::uint8_t method;
    };
    const Case cases[] = {
        // 2 zero bytes: one 13-bit match, 2 bytes: stored.
        {testing::zeros(2), 2, kMethodStored},
        // 3 zero bytes: one 15-bit match, 2 bytes: imploded.
        {testing::zeros(3), 2, kMethodImploded},
        // Random bytes grow by about one bit per byte.
        {testing::random_bytes(20000), 0, kMethodStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        const testing::PassRun run = testing::run_pass(c.data);
        ASSERT_EQ(run.result, Error::none);
        if (c.stream_size != 0) {
            EXPECT_EQ(run.stream.size(), c.stream_size);
        }
        EXPECT_EQ(run.header.method, c.method);
        EXPECT_EQ(run.header.packed_size,
                  c.method == kMethodImploded ? run.stream.size() : c.data.size());
        // A stored entry still gets the stream's pass: its CRC and text flag.
        EXPECT_EQ(run.header.crc, crc32_update(kCrcStart, c.data.data(), c.data.size()));
    }
}

TEST(CompressPass, ConsoleShowsTheProgressOfEveryFill) {
    struct Case {
        Bytes data;
        std::string progress;
    };
    const Case cases[] = {
        {{0x41}, "\b\b00"},
        // 4 KB mode, exactly one chunk: a second fill that delivers nothing.
        {testing::zeros(10240), "\b\b00\b\b00"},
        // 8 KB mode: four full chunks of 6144 and a last one of 1024.
        {testing::text(25600), "\b\b00\b\b24\b\b48\b\b72\b\b96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        const testing::PassRun run = testing::run_pass(c.data);
        EXPECT_EQ(run.console, "imploding %  " + c.progress + "\b\b\b\b");
    }
}

TEST(CompressPass, ShortSourceOrFailedScratchWriteIsAnErrorAndNeverImploded) {
    struct Case {
        const char* name;
        Bytes file;
        std::uint16_t length;
        std::uint64_t offset;
        long short_read_total;  // -1: reads are whole
        long fail_write_after;  // -1: writes are whole
        Error result;
    };
    const Bytes zeros = testing::zeros(65280);          // a stream of under 1 KB
    const Bytes random = testing::random_bytes(65280);  // over 64 KB of stream
    const Bytes text = testing::text(30000);
    const Case cases[] = {
        {"whole text", text, 30000, 0, -1, -1, Error::none},
        {"whole random", random, 65280, 0, -1, -1, Error::none},
        {"every read fails", text, 30000, 0, 0, -1, Error::data_read},
        {"short in the sample read", text, 30000, 0, 5000, -1, Error::data_read},
        {"short in a later fill", text, 30000, 0, 12288 + 20000, -1, Error::data_read},
        {"file shorter than the entry", text, 30000, 10000, -1, -1, Error::data_read},
        {"final write fails", zeros, 65280, 0, -1, 0, Error::scratch_create},
        {"final write short", zeros, 65280, 0, -1, 100, Error::scratch_create},
        {"staging write short", random, 65280, 0, -1, 1000, Error::scratch_create},
        {"staging whole, final fails", random, 65280, 0, -1, 16384 * 4, Error::scratch_create},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::MemoryFiles disk;
        disk.disk[testing::kSourceName] = c.file;
        disk.short_read_name = testing::kSourceName;
        disk.short_read_total = c.short_read_total;
        disk.fail_write_name = testing::kScratchName;
        disk.fail_write_after = c.fail_write_after;
        const testing::PassRun run = testing::run_pass(disk, c.length, c.offset);
        EXPECT_EQ(run.result, c.result);
        if (c.result != Error::none) {
            EXPECT_EQ(run.header.method, kMethodStored);
            EXPECT_EQ(run.header.packed_size, c.length);
        } else {
            EXPECT_EQ(testing::decode(run, c.length),
                      Bytes(c.file.begin() + static_cast<long>(c.offset),
                            c.file.begin() + static_cast<long>(c.offset) + c.length));
        }
        EXPECT_EQ(disk.open_count(), 0);
    }
}

class ProgressRecord : public PassProgress {
  public:
    std::vector<std::uint16_t> done;
    void progress(std::uint16_t d, std::uint16_t) override { done.push_back(d); }
};

// A pass that stops coding once its entry must be stored gives the entry the
// same header fields and the console the same progress; only the stream it
// throws away is cut short.
TEST(CompressPass, StoppingAStoredEntrysStreamChangesNothingElse) {
    const Bytes noise = testing::random_bytes(65280);
    Bytes half = testing::text(40000);  // compressible, then random: imploded
    const Bytes tail = testing::random_bytes(25280);
    half.insert(half.end(), tail.begin(), tail.end());
    const struct {
        const char* what;
        Bytes data;
        std::size_t available;  // bytes the pass can have
        bool stored;
        bool cut;  // the stream reaches the data's length, so it is cut short
    } cases[] = {
        {"random, 8 chunks", noise, noise.size(), true, true},
        {"random, one chunk", testing::random_bytes(5000), 5000, true, true},
        {"random, short read, stream below the length", noise, 30000, true, false},
        {"random, short read, stream past the length", noise, 62000, true, true},
        {"text then random", half, half.size(), false, false},
        {"zeros", testing::zeros(65280), 65280, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto length = static_cast<std::uint16_t>(c.data.size());
        Compressor whole, cut(PassOptions{nullptr, true, true});
        VectorSink whole_sink, cut_sink;
        ProgressRecord whole_progress, cut_progress;
        const PassResult a =
            whole.compress(c.data.data(), c.available, length, whole_sink, &whole_progress);
        const PassResult b =
            cut.compress(c.data.data(), c.available, length, cut_sink, &cut_progress);
        EXPECT_EQ(a.method == kMethodStored, c.stored);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.method, a.method);
        EXPECT_EQ(b.text_flag, a.text_flag);
        EXPECT_EQ(b.packed_size, a.packed_size);
        EXPECT_EQ(b.crc, a.crc);
        EXPECT_EQ(cut_progress.done, whole_progress.done);
        if (c.cut) {
            EXPECT_LT(cut_sink.bytes.size(), whole_sink.bytes.size());
            EXPECT_GE(cut_sink.bytes.size(),
                      std::min<std::size_t>(length, whole_sink.bytes.size()));
            EXPECT_TRUE(
                std::equal(cut_sink.bytes.begin(), cut_sink.bytes.end(), whole_sink.bytes.begin()));
        } else {
            EXPECT_EQ(cut_sink.bytes, whole_sink.bytes);
        }
    }
}

}  // namespace
}  // namespace velmo
