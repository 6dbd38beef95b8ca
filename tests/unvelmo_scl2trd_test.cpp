// The SCL image against the emulator world's own converter: scl2trd takes
// it, and the TRD disk it makes lists the same files with the same data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/program_run.h"
#include "support/trd_disk.h"
#include "unvelmo_archive_fixture.h"

namespace velmo::testing {
namespace {

// Packs three entries, one stored and two imploded, into an archive, has unvelmo turn it into an
// SCL image and runs the external converter on that image. Each entry's header and sector-padded
// data are kept in the order they are added, because the files read back from the TRD disk are
// compared with them by index. Without the converter the test is skipped.
std::string find_scl2trd() {
    return find_program("scl2trd");
}

TEST(UnvelmoScl2Trd, TheConverterTakesTheImageAndListsTheSameFiles) {
    std::string scl2trd = find_scl2trd();
    if (scl2trd.empty()) GTEST_SKIP() << kNoScl2trd;

    TempDir dir;
    Bytes archive;
    std::vector<EntryHeader> headers;
    std::vector<Bytes> data;
    auto keep = [&](const EntryHeader& h, const Bytes& d) {
        headers.push_back(h);
        data.push_back(d);
        // A disk holds whole sectors, so the expected copy is padded with zeros while the archive
        // keeps the exact bytes: boot's 124 bytes become 256, and screen's 6912 are already 27 *
        // 256.
        data.back().resize(std::size_t{h.sectors} * 256, 0);
    };
    EntryHeader boot = descriptor("boot", 'B', 120, 116, 1);  // data_length 124
    Bytes boot_data(124);
    for (std::size_t i = 0; i < boot_data.size(); ++i)
        boot_data[i] = static_cast<std::uint8_t>(i * 3);
    add_stored(archive, boot, boot_data);
    keep(boot, boot_data);
    auto screen =
        implode_tokens(descriptor("screen", 'C', 16384, 6912, 27), 0, repeating_tokens(6912));
    add_imploded(archive, screen);
    keep(screen.header, screen.data);
    auto text = implode_tokens(piece("NOTES   ", 9000), 1, repeating_tokens(9000));
    add_imploded(archive, text);
    keep(text.header, text.data);
    write_file(dir / "a.vlm", archive);

    Ran r = run({"-q", "--scl", dir / "a.scl", dir / "a.vlm"});
    ASSERT_EQ(r.code, unvelmo::kExitOk) << r.err;
    ProgramRun convert;
    convert.args = {"a.scl", "a.trd"};
    convert.directory = dir.path();
    ProgramResult c = run_program(scl2trd, convert);
    ASSERT_EQ(c.exit_code, 0) << c.output;

    Bytes trd = read_file(dir / "a.trd");
    // The file count is read at 8 * 256 + E4h = 2276, so nine sectors (2304 bytes) must be there
    // first.
    ASSERT_GE(trd.size(), 9u * 256);
    EXPECT_EQ(trd[8 * 256 + 0xE4], headers.size());
    std::vector<TrdFile> files = trd_files(trd);
    ASSERT_EQ(files.size(), headers.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        std::uint8_t d[kDescriptorSize];
        encode_descriptor(headers[i], d);
        EXPECT_EQ(files[i].descriptor, Bytes(d, d + kDescriptorSize));
        EXPECT_TRUE(files[i].data == data[i]) << "the file's sectors differ";
    }
}

}  // namespace
}  // namespace velmo::testing
