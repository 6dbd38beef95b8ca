// The entry writer over an in-memory disk: what reaches the archive and the
// console, the body in blocks, the scratch file's life, and every failure;
// the failures also for the reference writer that takes every stream
// through its own scratch file.
#include "archive/entry_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "implode/stream_reader.h"
#include "programs/velmo/console_report.h"
#include "support/console_capture.h"
#include "support/entry_console.h"
#include "support/huge_file.h"
#include "support/memory_files.h"
#include "support/sample_data.h"
#include "support/scratch_oracle.h"

namespace velmo {
namespace {

using testing::ConsoleCapture;
using testing::MemoryFiles;
using testing::ScopedFiles;
using Bytes = std::vector<unsigned char>;

constexpr char kSource[] = "SRC";
constexpr char kArchive[] = "OUT.vlm";

using testing::random_bytes;
Bytes text_bytes(std::size_t n) {
    return testing::text(n);
}

// An entry of type 'E', whose data length follows the length field. The sector count is rounded up
// to agree with it: 300 gives 555 / 256 = 2, and 65280 gives 65535 / 256 = 255, the most a byte
// holds. A greater length would wrap the count to 0.
EntryHeader plain_descriptor(std::uint16_t length) {
    EntryHeader h;
    std::memcpy(h.name, "SRC     ", 8);
    h.type = 'E';
    h.length = length;
    h.sectors = static_cast<std::uint8_t>((length + 255) / 256);
    return h;
}

// A disk that records the archive's writes and can fail reads of one file
// once the scratch file has been opened again (that is, during the copy).
class CopyDisk : public MemoryFiles {
  public:
    // Sizes as requested, noted before the base class runs, so a write cut short still shows its
    // full size.
    std::vector<std::size_t> archive_writes;
    std::string fail_reads_after_reopen;  // name of the file whose reads fail
    bool replace_scratch_on_reopen = false;

    platform::FileHandle create(const char* path) override {
        return remember(MemoryFiles::create(path), path);
    }
    platform::FileHandle open_read(const char* path) override {
        // The flag is set before the open is tried. The swap also has to come first, so that the
        // open below finds the foreign file under the scratch name.
        if (std::string(path) == kScratchName) {
            reopened_ = true;
            if (replace_scratch_on_reopen) {  // another process's file takes the name
                MemoryFiles::remove(path);
                platform::FileHandle other = MemoryFiles::create_exclusive(path);
                MemoryFiles::write(other, "foreign", 7);
                MemoryFiles::close(other);
            }
        }
        return remember(MemoryFiles::open_read(path), path);
    }
    long read(platform::FileHandle file, void* buffer, std::size_t n) override {
        // The source is read both by the pass and by a stored copy, so the name alone can't tell
        // the two apart. Waiting for the reopening lets the pass succeed and makes the copy fail.
        if (reopened_ && names_[file] == fail_reads_after_reopen) return -1;
        return MemoryFiles::read(file, buffer, n);
    }
    long write(platform::FileHandle file, const void* buffer, std::size_t n) override {
        if (names_[file] == kArchive) archive_writes.push_back(n);
        return MemoryFiles::write(file, buffer, n);
    }

  private:
    std::map<platform::FileHandle, std::string> names_;
    bool reopened_ = false;
    platform::FileHandle remember(platform::FileHandle h, const char* path) {
        if (h != platform::kNoFile) names_[h] = path;
        return h;
    }
};

struct Outcome {
    Error result;
    // The header as it stood after write_entry, which the fault cases need when the archive holds
    // no complete header to decode.
    EntryHeader header;
    std::string console;
};

enum class Writer { tail, through_scratch };

// Writes one entry of the source (from data_offset) into a fresh archive,
// as the first entry of a run, and closes both files again.
Outcome write_one(MemoryFiles& disk, EntryHeader header, std::uint64_t data_offset = 0,
                  Writer writer = Writer::tail) {
    ScopedFiles scope(disk);
    ConsoleCapture console;
    platform::FileHandle archive = disk.create(kArchive);
    platform::FileHandle source = disk.open_read(kSource);
    ConsoleReport report;
    Error result;
    if (writer == Writer::tail) {
        Compressor compressor(kEntryPassOptions);
        PassedEntry entry;
        prepare_entry(entry, header, source, data_offset);
        pass_entry(compressor, entry);
        ScratchFile scratch;
        make_scratch(scratch, source, kArchive);
        EntryTarget target{report, archive, scratch};
        result = write_entry(target, entry, true);
        clean_up(scratch);
        header = entry.header;
    } else {
        Compressor compressor;
        testing::ScratchTarget target{compressor, report, source, archive};
        result = testing::write_through_scratch(target, header, data_offset);
    }
    disk.close(source);
    disk.close(archive);
    return {result, header, console.text()};
}

// Needs an archive of at least 22 bytes, so callers first assert that write_entry succeeded.
EntryHeader archived_header(const MemoryFiles& disk) {
    return decode_header(disk.disk.at(kArchive).data());
}

Bytes archived_data(const MemoryFiles& disk) {
    const Bytes& a = disk.disk.at(kArchive);
    return Bytes(a.begin() + kHeaderSize, a.end());
}

// Unpacks an imploded stream into exactly the length the header stands for; comparing bytes_out
// with that size catches a stream that ends early. A failed check doesn't stop here, and the
// buffer is returned with zeros where nothing was written.
Bytes decoded(const EntryHeader& h, const Bytes& stream) {
    Bytes out(data_length(h));
    StreamReadResult r =
        read_entry_stream(h.text_flag, data_length(h), stream.data(), stream.size(), out.data());
    EXPECT_EQ(r.error, StreamError::none) << describe(r.error);
    EXPECT_EQ(r.bytes_out, out.size());
    return out;
}

// The share is cut off, not rounded: 7 down to 6 saves 142.857 thousandths and shows 14.2, and
// 65280 down to 1 shows 99.9 rather than 100.0. Shares under ten percent are padded with a blank,
// which keeps the text 8 characters wide.
TEST(PutSaving, ShowsTheCutShareInTenths) {
    struct {
        std::uint16_t length, count;
        const char* shown;
    } cases[] = {
        {1000, 553, " (44.7%)"}, {7, 6, " (14.2%)"},      {1000, 999, " ( 0.1%)"},
        {1000, 925, " ( 7.5%)"}, {1000, 991, " ( 0.9%)"}, {1000, 900, " (10.0%)"},
        {300, 300, " ( 0.0%)"},  {65280, 1, " (99.9%)"},  // the product needs 32 bits
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        put_saving(c.length, c.count);
        EXPECT_EQ(console.text(), c.shown) << c.length << "/" << c.count;
        EXPECT_EQ(console.writes(), 1);
    }
}

TEST(WriteEntry, StoredEntryCopiesTheSourceBytes) {
    MemoryFiles disk;
    Bytes data = random_bytes(300);
    disk.disk[kSource] = data;
    Outcome o = write_one(disk, plain_descriptor(300));
    ASSERT_EQ(o.result, Error::none);
    EntryHeader h = archived_header(disk);
    EXPECT_EQ(h.method, kMethodStored);
    EXPECT_EQ(h.packed_size, 300);
    EXPECT_EQ(h.crc, crc32_update(kCrcStart, data.data(), data.size()));
    EXPECT_EQ(archived_data(disk), data);
    EXPECT_EQ(disk.disk.at(kArchive).size(), 322u);
    EXPECT_EQ(o.console, testing::completed_entry(h));
    // Nine backspaces go back over what the pass left on the line, and the word padded to nine
    // characters covers it; the third blank belongs to the saving text.
    EXPECT_NE(o.console.find("\b\b\b\b\b\b\b\b\bstoring   ( 0.0%), done.\r\n"), std::string::npos);
    EXPECT_FALSE(disk.disk.count(kScratchName));
    EXPECT_EQ(disk.open_count(), 0);
}

TEST(WriteEntry, ImplodedEntryCopiesTheStream) {
    struct {
        std::size_t length;
        std::uint64_t offset;
    } cases[] = {{1000, 0}, {6144, 5}, {25600, 100}, {65280, 0}};
    for (const auto& c : cases) {
        MemoryFiles disk;
        // The source ends exactly where the entry does: offset 5 and length 6144 make 6149 bytes,
        // so reading from a wrong offset shifts the data or runs short.
        Bytes source = text_bytes(c.length + c.offset);
        disk.disk[kSource] = source;
        Outcome o =
            write_one(disk, plain_descriptor(static_cast<std::uint16_t>(c.length)), c.offset);
        ASSERT_EQ(o.result, Error::none) << c.length;
        EntryHeader h = archived_header(disk);
        Bytes data(source.begin() + static_cast<long>(c.offset), source.end());
        EXPECT_EQ(h.method, kMethodImploded) << c.length;
        EXPECT_EQ(h.text_flag, 1) << c.length;
        EXPECT_LT(h.packed_size, c.length);
        EXPECT_EQ(archived_data(disk).size(), h.packed_size);
        EXPECT_EQ(decoded(h, archived_data(disk)), data) << c.length;
        EXPECT_EQ(h.crc, crc32_update(kCrcStart, data.data(), data.size()));
        EXPECT_EQ(o.console, testing::completed_entry(h)) << c.length;
        EXPECT_FALSE(disk.disk.count(kScratchName));
        EXPECT_EQ(disk.open_count(), 0);
    }
}

TEST(WriteEntry, TypeBEntryStandsForStartPlusFourBytes) {
    // start 500 and 2 sectors: 504 bytes from offset 17, whichever method wins.
    for (bool text : {true, false}) {
        MemoryFiles disk;
        Bytes source = text ? text_bytes(17 + 512) : random_bytes(17 + 512);
        disk.disk[kSource] = source;
        // The length of 450 must be ignored: for type 'B' 500 + 4 counts, as it agrees with 2
        // sectors. The source has 17 + 512 = 529 bytes, so 8 follow the entry and copying whole
        // sectors would be noticed.
        EntryHeader d = plain_descriptor(450);
        d.type = 'B';
        d.start = 500;
        d.sectors = 2;
        ASSERT_EQ(write_one(disk, d, 17).result, Error::none);
        EntryHeader h = archived_header(disk);
        Bytes data(source.begin() + 17, source.begin() + 17 + 504);
        EXPECT_EQ(h.method, text ? kMethodImploded : kMethodStored);
        Bytes got =
            h.method == kMethodStored ? archived_data(disk) : decoded(h, archived_data(disk));
        EXPECT_EQ(got, data) << (text ? "text" : "random");
        EXPECT_EQ(h.crc, crc32_update(kCrcStart, data.data(), data.size()));
    }
}

// The first write is the header. After it 40000 splits into 32768 + 7232, while exactly 32768 must
// make one write with no empty one after it. Random data keeps the entries stored, so the sizes
// are known in advance.
TEST(WriteEntry, CopiesInBlocksOf32K) {
    struct {
        std::size_t length;
        std::vector<std::size_t> writes;
    } cases[] = {{40000, {22, 32768, 7232}}, {32768, {22, 32768}}, {65280, {22, 32768, 32512}}};
    for (const auto& c : cases) {
        CopyDisk disk;
        disk.disk[kSource] = random_bytes(c.length);
        ASSERT_EQ(write_one(disk, plain_descriptor(static_cast<std::uint16_t>(c.length))).result,
                  Error::none);
        EXPECT_EQ(archived_header(disk).method, kMethodStored);
        EXPECT_EQ(disk.archive_writes, c.writes) << c.length;
        EXPECT_EQ(archived_data(disk), disk.disk[kSource]);
    }
}

TEST(WriteEntry, ReplacesALeftoverScratchFile) {
    MemoryFiles disk;
    disk.disk[kSource] = text_bytes(2000);
    // 5000 bytes are more than the 2000 of the entry, so old bytes would remain past the end of a
    // stream written over them without emptying the file.
    disk.disk[kScratchName] = random_bytes(5000);  // left by an earlier run
    ASSERT_EQ(write_one(disk, plain_descriptor(2000)).result, Error::none);
    EntryHeader h = archived_header(disk);
    EXPECT_EQ(decoded(h, archived_data(disk)), disk.disk[kSource]);
    EXPECT_FALSE(disk.disk.count(kScratchName));
}

// fault_name() uses the value as an index, so the order here must match its table.
enum class Fault {
    create_scratch,   // the scratch file cannot be created
    write_scratch,    // the pass cannot store its stream
    close_scratch,    // closing the scratch file after the pass reports a failure
    short_source,     // the source ends before the entry does
    reopen_scratch,   // the scratch file cannot be opened again
    foreign_scratch,  // another file holds the scratch name after the pass
    write_header,     // the archive takes 10 of the header's 22 bytes
    read_stream,      // reading the stream back for the copy fails
    read_stored,      // reading the source for a stored copy fails
    write_block,      // the archive is full after the header and 1000 bytes
};

struct FaultCase {
    Fault fault;
    bool scratch_only;  // a step only the writer through the scratch file takes
    bool text;          // compressible data (imploded) or random (stored)
    Error result;
    std::size_t archive_size;
    bool scratch_left;
    const char* console_after_entry_line;  // "pass": the pass's output; "saving": up to it
};

class WriteEntryFault : public ::testing::TestWithParam<FaultCase> {};

void check_fault(const FaultCase& c, Writer writer);

TEST_P(WriteEntryFault, EndsWithItsErrorAndCleansUp) {
    const FaultCase& c = GetParam();
    for (Writer writer : {Writer::tail, Writer::through_scratch}) {
        if (writer == Writer::tail && c.scratch_only) continue;
        SCOPED_TRACE(writer == Writer::tail ? "tail" : "through the scratch file");
        check_fault(c, writer);
    }
}

void check_fault(const FaultCase& c, Writer writer) {
    CopyDisk disk;
    const std::uint16_t length = 5000;
    disk.disk[kSource] = c.text ? text_bytes(length) : random_bytes(length);
    switch (c.fault) {
        case Fault::create_scratch:
            disk.fail_create = kScratchName;
            break;
        case Fault::write_scratch:
            disk.fail_write_name = kScratchName;
            disk.fail_write_after = 100;  // a short stream must not pass for a whole one
            break;
        case Fault::close_scratch:
            disk.fail_close_name = kScratchName;
            break;
        case Fault::short_source:
            disk.short_read_name = kSource;
            disk.short_read_total = length - 1;
            break;
        case Fault::reopen_scratch:
            disk.fail_open = kScratchName;
            break;
        case Fault::foreign_scratch:
            disk.replace_scratch_on_reopen = true;
            break;
        case Fault::write_header:
            disk.fail_write_name = kArchive;
            disk.fail_write_after = 10;
            break;
        case Fault::read_stream:
            disk.fail_reads_after_reopen = kScratchName;
            break;
        case Fault::read_stored:
            disk.fail_reads_after_reopen = kSource;
            break;
        case Fault::write_block:
            disk.fail_write_name = kArchive;
            disk.fail_write_after = kHeaderSize + 1000;
            break;
    }
    Outcome o = write_one(disk, plain_descriptor(length), 0, writer);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(disk.disk.at(kArchive).size(), c.archive_size);
    EXPECT_EQ(disk.disk.count(kScratchName) == 1, c.scratch_left);
    if (c.fault == Fault::foreign_scratch) {
        EXPECT_EQ(disk.disk.at(kScratchName).size(), 7u);  // the other file is left alone
    }
    EXPECT_EQ(disk.open_count(), 0);
    if (c.fault == Fault::write_scratch || c.fault == Fault::short_source) {
        EXPECT_EQ(o.header.method, kMethodStored);  // a failed pass is never imploded
    }

    std::string expected = testing::entry_line(o.header);
    const std::string what = c.console_after_entry_line;
    if (what != "") expected += testing::pass_output(o.header);
    if (what == "saving") {
        bool stored = o.header.method == kMethodStored;
        if (stored) expected += std::string(9, '\b') + "storing  ";
        expected += testing::saving(length, stored ? length : o.header.packed_size);
    }
    EXPECT_EQ(o.console, expected);
}

const char* fault_name(Fault f) {
    const char* names[] = {"create_scratch", "write_scratch",   "close_scratch", "short_source",
                           "reopen_scratch", "foreign_scratch", "write_header",  "read_stream",
                           "read_stored",    "write_block"};
    return names[static_cast<int>(f)];
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FaultCase;
// otherwise a failing case is shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << fault_name(c.fault);
}

// Failures in the pass leave nothing of the entry in the archive; later ones
// leave what was written. Only a scratch file that could not be opened again,
// or is not ours, stays on disk. The tail has the entry's bytes and stream
// in memory when it writes, so the faults of writing the scratch file and of
// reading back what is copied are the reference writer's alone.
INSTANTIATE_TEST_SUITE_P(
    Faults, WriteEntryFault,
    ::testing::Values(
        FaultCase{Fault::create_scratch, false, true, Error::scratch_create, 0, false, ""},
        FaultCase{Fault::write_scratch, true, true, Error::scratch_create, 0, false, "pass"},
        FaultCase{Fault::close_scratch, true, true, Error::scratch_create, 0, false, "pass"},
        FaultCase{Fault::short_source, false, true, Error::data_read, 0, false, "pass"},
        FaultCase{Fault::reopen_scratch, false, true, Error::scratch_reopen, 0, true, "pass"},
        FaultCase{Fault::foreign_scratch, false, true, Error::scratch_reopen, 0, true, "pass"},
        FaultCase{Fault::write_header, false, true, Error::archive_write, 10, false, "pass"},
        FaultCase{Fault::read_stream, true, true, Error::data_read, kHeaderSize, false, "saving"},
        FaultCase{Fault::read_stored, true, false, Error::data_read, kHeaderSize, false, "saving"},
        FaultCase{Fault::write_block, false, false, Error::archive_write, kHeaderSize + 1000, false,
                  "saving"}),
    [](const ::testing::TestParamInfo<FaultCase>& param_info) {
        return std::string(fault_name(param_info.param.fault));
    });

TEST(WriteEntry, RefusesAScratchNameThatHoldsTheSource) {
    MemoryFiles disk;
    Bytes data = text_bytes(3000);
    disk.disk[kScratchName] = data;
    ScopedFiles scope(disk);
    ConsoleCapture console;
    platform::FileHandle archive = disk.create(kArchive);
    platform::FileHandle source = disk.open_read(kScratchName);
    Compressor compressor(kEntryPassOptions);
    PassedEntry entry;
    prepare_entry(entry, plain_descriptor(3000), source, 0);
    pass_entry(compressor, entry);
    ConsoleReport report;
    ScratchFile scratch;
    EXPECT_EQ(make_scratch(scratch, source, kArchive), Error::scratch_create);
    EntryTarget target{report, archive, scratch};
    EXPECT_EQ(write_entry(target, entry, true), Error::scratch_create);
    clean_up(scratch);
    disk.close(source);
    disk.close(archive);
    EXPECT_EQ(disk.disk.at(kScratchName), data);
    EXPECT_TRUE(disk.disk.at(kArchive).empty());
}

TEST(WriteEntry, ReadsEntriesPast4GiB) {
    // One imploded and one stored entry beyond the 32-bit offsets.
    struct {
        // Cut to 32 bits, each offset would still fall inside the 6 GiB file: 5 GiB + 3 would
        // become 1 GiB + 3, and 4 GiB + 1 would become 1. The read would then succeed with bytes
        // from another place, so the contents are compared with byte_at() and not just the result
        // code.
        std::uint64_t offset;
        std::uint16_t length;
        std::uint8_t method;
    } cases[] = {{(std::uint64_t{5} << 30) + 3, 3000, kMethodImploded},
                 {(std::uint64_t{1} << 32) + 1, 1, kMethodStored}};
    for (const auto& c : cases) {
        testing::HugeFileDisk disk(kSource, std::uint64_t{6} << 30);
        Outcome o = write_one(disk, plain_descriptor(c.length), c.offset);
        ASSERT_EQ(o.result, Error::none);
        EntryHeader h = archived_header(disk);
        ASSERT_EQ(h.method, c.method);
        Bytes want(c.length);
        for (std::size_t i = 0; i < want.size(); ++i)
            want[i] = testing::HugeFileDisk::byte_at(c.offset + i);
        Bytes got =
            h.method == kMethodStored ? archived_data(disk) : decoded(h, archived_data(disk));
        EXPECT_EQ(got, want);
        EXPECT_EQ(h.crc, crc32_update(kCrcStart, want.data(), want.size()));
    }
}

}  // namespace
}  // namespace velmo
