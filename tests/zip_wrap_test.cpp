// Streams wrapped into standard ZIP entries (method 6) and checked by the
// system's unzip: an independent decoder agreeing with the writers. Plus the
// tree block itself, which is checked without unzip.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "checksum/crc32.h"
#include "programs/unvelmo/zip_writer.h"
#include "support/byte_sinks.h"
#include "support/memory_files.h"
#include "support/token_stream.h"
#include "support/unzip_check.h"

namespace velmo {
namespace {

using testing::literal;
using testing::match;
using testing::Token;
using testing::TokenStream;
using testing::unzip_imploded;
using Bytes = std::vector<std::uint8_t>;

// Builds Imploded streams from tokens, lets unzip decode them and compares the result with the
// bytes TokenStream says the tokens stand for. The ZIP writer is also run into memory and into an
// in-memory file system, where both must give the same bytes and a failing write must be reported.
// Checksums travel here as the running CRC value: add_imploded and unzip_imploded take it as it
// is, while a ZipEntry filled in by hand needs it passed through zip_crc first.
std::uint32_t stored_crc(const Bytes& data) {
    return crc32_update(kCrcStart, data.data(), data.size());
}

struct Wrapped {
    const char* name;
    StreamFormat format;
    std::vector<Token> tokens;
};

// Encodes the tokens and hands unzip the stream with the checksum and size of the expected data.
// The exit codes show that unzip accepts the entry, and the byte comparison shows that it decoded
// the same data.
void expect_unzip_agrees(const StreamFormat& format, const std::vector<Token>& tokens) {
    TokenStream ts(format);
    ts.add(tokens);
    const Bytes stream = ts.finish();
    const Bytes& data = ts.data();
    testing::UnzipCheck check =
        unzip_imploded(format, stream, stored_crc(data), static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(check.test_exit, 0) << check.test_output;
    EXPECT_EQ(check.extract_exit, 0);
    EXPECT_EQ(check.bytes, data);
}

TEST(ZipWrap, WorkedStreamsPassUnzip) {
    VELMO_REQUIRE_UNZIP();
    // Both matches are longer than their distance of 3, so they copy bytes they have just written:
    // "abc" with match(6, 3) gives the 9 bytes "abcabcabc", and match(70, 3) brings the output to
    // 73 bytes.
    const Wrapped cases[] = {
        {"4 KB, preset 3",
         kFormat4KText,
         {literal(0x61), literal(0x62), literal(0x63), match(6, 3)}},
        {"8 KB, preset 2", kFormat8K, {literal(0x61), literal(0x62), literal(0x63), match(70, 3)}},
    };
    for (const Wrapped& w : cases) {
        SCOPED_TRACE(w.name);
        expect_unzip_agrees(w.format, w.tokens);
    }
}

// Every mode, long and short matches, escapes, the longest distances and
// matches that reach into the zero history before the first byte.
TEST(ZipWrap, RandomStreamsPassUnzipInEveryMode) {
    VELMO_REQUIRE_UNZIP();
    // The fixed seed, and a plain remainder instead of a library distribution, give the same
    // streams on every run and with every standard library. The argument of below must not be 0.
    std::mt19937 rng(31);
    auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    for (const StreamFormat& f : {kFormat8K, kFormat4KBinary, kFormat4KText}) {
        for (std::size_t data_length : {std::size_t{500}, std::size_t{65280}}) {
            SCOPED_TRACE(::testing::Message()
                         << "preset " << int{f.preset} << ", length " << data_length);
            // Nothing has been written yet, so this match copies from the zero history at the
            // farthest distance. It is at most min_match + 299 long, which has to stay within
            // kMaxMatch and below the shorter data length of 500.
            std::vector<Token> tokens = {match(f.min_match + below(300), f.dict_size)};
            std::size_t out = tokens[0].length;
            while (out < data_length) {
                const std::size_t left = data_length - out;
                // A match cannot be shorter than min_match, so the last few bytes go out as
                // literals once fewer than that are left.
                if (below(2) == 0 || left < f.min_match) {
                    // Text-like literals, so the literal code's short codes are used too.
                    tokens.push_back(literal(
                        static_cast<std::uint8_t>(below(4) == 0 ? below(256) : 'a' + below(26))));
                    out += 1;
                    continue;
                }
                // At this point left is at least min_match, so the range below has at least one
                // value and the output ends exactly at data_length. With left equal to min_match,
                // below(1) gives 0 and the match fills the rest.
                const unsigned longest =
                    static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, left));
                const unsigned length = f.min_match + below(longest - f.min_match + 1);
                // About one match in eight takes the full dictionary distance, which a uniform
                // choice would seldom hit. Early distances may point before the first byte, where
                // the history is zero.
                const unsigned distance = below(8) == 0 ? f.dict_size : 1 + below(f.dict_size);
                tokens.push_back(match(length, distance));
                out += length;
            }
            expect_unzip_agrees(f, tokens);
        }
    }
}

// A stored and an imploded entry in one ZIP.
struct TwoEntries {
    Bytes stored = {'V', 'E', 'L', 'M', 'O', '\r', '\n'};
    TokenStream imploded{kFormat4KBinary};
    Bytes stream;
    TwoEntries() {
        // Expands to 242 bytes: a zero, 200 more copied from it, FFh, then 40 bytes at distance 2,
        // which repeat the pair 00h FFh twenty times.
        imploded.add({literal(0), match(200, 1), literal(0xFF), match(40, 2)});
        stream = imploded.finish();
    }
    void write(zip::ZipWriter& writer) const {
        zip::ZipEntry entry;
        entry.name = "dir/stored.txt";
        entry.crc = zip::zip_crc(stored_crc(stored));
        entry.uncompressed_size = static_cast<std::uint32_t>(stored.size());
        EXPECT_EQ(writer.add(entry, stored.data(), stored.size()), zip::ZipError::none);
        EXPECT_EQ(writer.add_imploded("imploded.bin", kFormat4KBinary, stream.data(), stream.size(),
                                      stored_crc(imploded.data()),
                                      static_cast<std::uint32_t>(imploded.data().size())),
                  zip::ZipError::none);
        EXPECT_EQ(writer.finish(), zip::ZipError::none);
        // After finish the writer must refuse further entries, even one it took before.
        EXPECT_EQ(writer.add(entry, stored.data(), stored.size()), zip::ZipError::finished);
    }
    Bytes in_memory() const {
        Bytes zip;
        testing::MemorySink sink(zip);
        zip::ZipWriter writer(sink);
        write(writer);
        EXPECT_EQ(writer.bytes_written(), zip.size());
        return zip;
    }
};

TEST(ZipWrap, StoredAndImplodedEntriesPassUnzip) {
    VELMO_REQUIRE_UNZIP();
    const TwoEntries two;
    const Bytes zip = two.in_memory();
    testing::UnzipCheck check = testing::unzip_check(zip, "dir/stored.txt");
    EXPECT_EQ(check.test_exit, 0) << check.test_output;
    EXPECT_EQ(check.bytes, two.stored);
    EXPECT_EQ(testing::unzip_check(zip, "imploded.bin").bytes, two.imploded.data());
}

TEST(ZipWrap, FileWriterWritesTheBytesOfTheMemoryWriter) {
    const TwoEntries two;
    testing::MemoryFiles disk;
    {
        // The scope directs platform::files() to the disk object, so create, the writes and close
        // all have to happen inside it. The disk outlives the scope and still holds the file for
        // the comparison.
        testing::ScopedFiles scope(disk);
        platform::FileHandle file = platform::files().create("out.zip");
        testing::HandleSink sink(file);
        zip::ZipWriter writer(sink);
        two.write(writer);
        platform::files().close(file);
    }
    EXPECT_EQ(disk.disk["out.zip"], two.in_memory());
}

TEST(ZipWrap, FailedFileWriteIsReported) {
    testing::MemoryFiles disk;
    testing::ScopedFiles scope(disk);
    disk.fail_write_name = "out.zip";
    // The limit lies below the 100 data bytes alone, so add cannot get the whole entry out and has
    // to report the failure itself.
    disk.fail_write_after = 40;
    platform::FileHandle file = platform::files().create("out.zip");
    testing::HandleSink sink(file);
    zip::ZipWriter writer(sink);
    const Bytes data(100, 7);
    zip::ZipEntry entry;
    entry.name = "a";
    entry.uncompressed_size = 100;
    EXPECT_EQ(writer.add(entry, data.data(), data.size()), zip::ZipError::write_failed);
    platform::files().close(file);
}

// Expands one description of the tree block: groups of (high nibble + 1)
// values of bit length (low nibble + 1).
std::vector<std::uint8_t> expand(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::uint8_t> lengths;
    // For example, 13h gives two values of length 4, and F0h gives sixteen values of length 1.
    for (std::size_t i = 0; i < size; ++i)
        lengths.insert(lengths.end(), (bytes[i] >> 4) + 1u,
                       static_cast<std::uint8_t>((bytes[i] & 15) + 1));
    return lengths;
}

TEST(ZipWrap, TreeBlockDescribesTheTreesOfTheFormat) {
    for (const StreamFormat& f : {kFormat8K, kFormat4KBinary, kFormat4KText}) {
        SCOPED_TRACE(::testing::Message() << "preset " << int{f.preset});
        std::uint8_t block[zip::kMaxTreeBlock];
        const std::size_t size = zip::write_tree_block(f, block);
        std::vector<std::vector<std::uint8_t>> trees;
        for (std::size_t at = 0; at < size;) {
            // Each tree starts with its number of description bytes less one: a 2 here means three
            // bytes follow and the next tree starts four bytes on. The check against size stops a
            // wrong count from leading past the block.
            const std::size_t n = block[at] + 1u;
            ASSERT_LE(at + 1 + n, size);
            trees.push_back(expand(block + at + 1, n));
            at += 1 + n;
        }
        std::uint8_t length_tree[kTreeValues], distance_tree[kTreeValues];
        expand_tree_description(tree_preset(f.preset).length, length_tree);
        expand_tree_description(tree_preset(f.preset).distance, distance_tree);
        std::vector<std::vector<std::uint8_t>> expected;
        // The literal tree comes first and is present only in formats that use one, so the block
        // holds three trees or two. Comparing the whole list checks their number and order as well
        // as the lengths.
        if (f.use_literal_tree)
            expected.emplace_back(literal_lengths, literal_lengths + kLiteralValues);
        expected.emplace_back(length_tree, length_tree + kTreeValues);
        expected.emplace_back(distance_tree, distance_tree + kTreeValues);
        EXPECT_EQ(trees, expected);
        // The two flags are independent: 2 for the 8 KB dictionary and 4 for the literal tree.
        EXPECT_EQ(zip::implode_flags(f),
                  (f.dict_size == 8192 ? 2 : 0) | (f.use_literal_tree ? 4 : 0));
    }
}

}  // namespace
}  // namespace velmo
