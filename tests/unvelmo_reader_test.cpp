// The archive walk and the decoding of entries, over archives made by hand:
// sound ones give back their data, and every kind of damage is found at the
// entry it is in.
#include <gtest/gtest.h>

#include "archive/reader.h"
#include "unvelmo_archive_fixture.h"

namespace velmo::unvelmo {
namespace {

using testing::Bytes;

// Shared by every load() here. The tests read an entry's bytes from buffers.data right after
// loading it, before the next load can reuse the space.
EntryBuffers buffers;

// What one pass over an archive gives: the entries in order, damaged ones included, the step that
// ended the walk, and the count of bytes left over.
struct Walked {
    std::vector<ArchiveEntry> entries;
    Step last = Step::end;
    std::uint64_t trailing = 0;
};

// Collects entries until next() gives anything but Step::entry. A damaged entry still arrives as
// an entry, with its fault set, so callers look for it at the back of `entries`. The trailing
// count is taken before the extra next() call, which checks that the walk stays ended even after
// trailing bytes.
Walked walk_all(const Bytes& archive) {
    MemoryInput input(archive.data(), archive.size());
    ArchiveWalker walker(input);
    Walked w;
    ArchiveEntry e;
    for (;;) {
        w.last = walker.next(e);
        if (w.last != Step::entry) break;
        w.entries.push_back(e);
    }
    w.trailing = walker.trailing();
    EXPECT_EQ(walker.next(e), Step::end) << "the walk stays ended";
    return w;
}

// Opens the archive afresh, so it depends on no walker. The entry must come from a walk over these
// same bytes, since its offset points into them.
LoadResult load(const Bytes& archive, const ArchiveEntry& e) {
    MemoryInput input(archive.data(), archive.size());
    return load_entry(input, e, buffers);
}

TEST(UnvelmoReader, SoundEntriesOfEveryKindDecodeToTheirDataWithZeroPadding) {
    Bytes archive;
    Bytes stored_data(300);
    for (std::size_t i = 0; i < stored_data.size(); ++i)
        stored_data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    testing::add_stored(archive, testing::piece("STORED", 300), stored_data);
    // One imploded entry per format: 4K binary (preset 1), 4K text
    // (preset 3) and 8K text (preset 2); the type "B" entry's length comes
    // from its start.
    auto binary = testing::implode_tokens(testing::descriptor("CODE", 'C', 32768, 1000, 4), 0,
                                          testing::repeating_tokens(1000));
    // The tokens give 500 bytes, 4 more than the start of 496; the length field of 9999 plays no
    // part. Two sectors hold 512 bytes, so 12 of padding follow the data.
    auto text4 = testing::implode_tokens(testing::descriptor("BASIC", 'B', 496, 9999, 2), 1,
                                         testing::repeating_tokens(500));
    auto text8 =
        testing::implode_tokens(testing::piece("TEXT", 6000), 1, testing::repeating_tokens(6000));
    // The order here must match expected[] below, which is compared with the walked entries by
    // index.
    for (const auto* e : {&binary, &text4, &text8}) testing::add_imploded(archive, *e);

    Walked w = walk_all(archive);
    ASSERT_EQ(w.last, Step::end);
    ASSERT_EQ(w.entries.size(), 4u);
    const Bytes* expected[] = {&stored_data, &binary.data, &text4.data, &text8.data};
    for (std::size_t i = 0; i < 4; ++i) {
        const ArchiveEntry& e = w.entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.index, i + 1);
        EXPECT_EQ(e.fault, Fault::none);
        LoadResult r = load(archive, e);
        ASSERT_EQ(r.fault, Fault::none) << fault_text(e, r.fault, r);
        // Has to stop the test on a mismatch: the std::equal below reads as many bytes from the
        // buffer as the expected data holds.
        ASSERT_EQ(e.data_length, expected[i]->size());
        EXPECT_TRUE(std::equal(expected[i]->begin(), expected[i]->end(), buffers.data));
        std::size_t whole = std::size_t{e.header.sectors} * 256;
        // Padding runs from the end of the data to the end of the last sector: for CODE, bytes
        // 1000 to 1023 of its 4 sectors.
        EXPECT_TRUE(std::all_of(buffers.data + e.data_length, buffers.data + whole,
                                [](std::uint8_t b) { return b == 0; }));
    }
    // An entry's offset is that of its 22-byte header, not of its data.
    EXPECT_EQ(w.entries[3].offset, archive.size() - 22 - text8.stream.size());
}

// Damage to the frame of the archive: where the walk stops and what it
// says about the last entry it saw.
TEST(UnvelmoReader, FaultsInTheFrameEndTheWalkAtTheEntryTheyAreIn) {
    Bytes good;
    testing::add_stored(good, testing::piece("FIRST", 100), Bytes(100, 0x55));

    // Each case changes one header byte of the second entry or cuts its data; 99 lies outside the
    // 22-byte header, so it can stand for no change.
    struct Case {
        const char* what;
        std::size_t header_byte;  // byte of the second header to change (99: none)
        std::uint8_t value;
        std::size_t cut;  // bytes to cut from the end
        Fault fault;
    };
    const Case cases[] = {
        {"sectors 0", 13, 0, 0, Fault::zero_sectors},
        {"method 8", 20, 8, 0, Fault::unknown_method},
        {"stored, packed_size not data_length", 14, 49, 0, Fault::stored_size_mismatch},
        {"text_flag 2", 21, 2, 0, Fault::unknown_text_flag},
        {"data cut short", 99, 0, 1, Fault::truncated_entry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes archive = good;
        std::size_t second = archive.size();
        testing::add_stored(archive, testing::piece("SECOND", 50), Bytes(50, 0xAA));
        testing::add_stored(archive, testing::piece("THIRD", 10), Bytes(10, 1));
        if (c.header_byte != 99) archive[second + c.header_byte] = c.value;
        // Cutting from the second entry's end also drops the third, leaving 49 of 50 data bytes.
        // With the third still there, its header would supply the missing byte.
        if (c.cut) archive.resize(second + 22 + 50 - c.cut);
        Walked w = walk_all(archive);
        ASSERT_EQ(w.entries.size(), 2u) << "nothing after the damaged entry is read";
        EXPECT_EQ(w.entries[0].fault, Fault::none);
        EXPECT_EQ(w.entries[1].fault, c.fault);
        EXPECT_EQ(w.entries[1].offset, second);
    }

    // Fewer bytes than a header after the last entry.
    Bytes trailing = good;
    // 21 bytes is the longest remainder that cannot hold a 22-byte header.
    trailing.insert(trailing.end(), 21, 0x1A);
    Walked w = walk_all(trailing);
    EXPECT_EQ(w.last, Step::trailing_bytes);
    EXPECT_EQ(w.trailing, 21u);
    EXPECT_EQ(w.entries.size(), 1u);

    EXPECT_EQ(walk_all(Bytes{}).entries.size(), 0u);
    EXPECT_EQ(walk_all(Bytes{}).last, Step::end);
}

// Damage to the data of an entry whose frame is sound.
TEST(UnvelmoReader, DamagedDataAreFoundWhenTheEntryIsDecoded) {
    // Three literals and a match of 6 in 4K text mode: 9 data bytes, 41
    // token bits, so the last byte holds a closing bit.
    const std::vector<testing::Token> tokens = {testing::literal('a'), testing::literal('b'),
                                                testing::literal('c'), testing::match(6, 3)};
    // 41 token bits fill five bytes and one bit of a sixth, so in the last byte bit 0 belongs to a
    // token and bit 1 is the closing bit.
    auto entry = testing::implode_tokens(testing::piece("X", 9), 1, tokens);
    // The mask ~2u below clears the closing bit only while this holds; other tokens would need
    // another mask.
    ASSERT_EQ(entry.token_bits % 8, 1u);
    ASSERT_EQ(entry.data.size(), 9u);

    struct Case {
        const char* what;
        Fault fault;
    };
    const Case cases[] = {
        {"crc", Fault::crc_mismatch},
        {"one byte short", Fault::stream_truncated},
        {"a byte too many", Fault::stream_extra_bytes},
        {"closing bit clear", Fault::bad_closing_bit},
        {"zeros above the closing bit", Fault::bad_closing_bit},
        {"data_length below the tokens", Fault::stream_overrun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy each time, so that every case carries a single kind of damage.
        auto e = entry;
        std::string what = c.what;
        if (what == "crc") e.header.crc ^= 1;
        // Takes away the last token bit together with the closing bit, leaving 40 of the 41 bits.
        if (what == "one byte short") e.stream.pop_back();
        if (what == "a byte too many") e.stream.push_back(0);
        if (what == "closing bit clear") e.stream.back() &= static_cast<std::uint8_t>(~2u);
        if (what == "zeros above the closing bit") e.stream.back() |= 0x80;
        // The three literals and the match of 6 make 9 bytes, so the match runs one past the
        // stated 8.
        if (what == "data_length below the tokens") e.header.length = 8;
        // Keeps the frame sound after the stream changed size. With the old packed_size, the
        // shortened stream would already be a truncated entry in the walk, and the decoder would
        // not be what is tested.
        e.header.packed_size = static_cast<std::uint16_t>(e.stream.size());
        Bytes archive;
        testing::append_entry(archive, e.header, e.stream);
        Walked w = walk_all(archive);
        ASSERT_EQ(w.entries.size(), 1u);
        ASSERT_EQ(w.entries[0].fault, Fault::none);
        LoadResult r = load(archive, w.entries[0]);
        EXPECT_EQ(r.fault, c.fault) << fault_text(w.entries[0], r.fault, r);
        EXPECT_FALSE(fault_text(w.entries[0], r.fault, r).empty());
    }
}

// The entry and result are filled in by hand, with no archive behind them, because fault_text
// needs only their fields. Each number differs, so a message that took the wrong field would show.
TEST(UnvelmoReader, FaultTextsGiveTheNumbersThatShowTheFault) {
    ArchiveEntry e;
    e.header = testing::piece("X", 700);
    e.data_length = 700;
    e.header.packed_size = 800;
    e.header.method = 3;
    e.header.crc = 0x12345678;
    e.data_present = 10;
    LoadResult r;
    r.crc = 0xCAFEF00D;
    r.bytes_out = 123;
    EXPECT_EQ(fault_text(e, Fault::truncated_entry, r),
              "truncated: the archive ends after 10 of its 800 data bytes");
    EXPECT_EQ(fault_text(e, Fault::crc_mismatch, r),
              "CRC mismatch: header 12345678, data CAFEF00D");
    EXPECT_EQ(fault_text(e, Fault::stream_truncated, r), "stream ends after 123 of 700 bytes");
    e.header.method = 7;
    EXPECT_EQ(fault_text(e, Fault::unknown_method, r), "impossible header: unknown method 7");
    // Method 7 is still set here: the text follows the fault passed in, not whatever else is wrong
    // in the header.
    e.header.text_flag = 9;
    EXPECT_EQ(fault_text(e, Fault::unknown_text_flag, r), "impossible header: text_flag 9");
}

}  // namespace
}  // namespace velmo::unvelmo
