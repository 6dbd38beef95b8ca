// Checks ZIP files with the system's `unzip`: an independent decoder for the
// streams this system writes. A stream is wrapped into a ZIP entry with
// method 6 (imploded) by programs/unvelmo/zip_writer.h, `unzip -t` tests it
// (which also checks the CRC and the size) and `unzip -p` extracts it.
//
// Use:
//     VELMO_REQUIRE_UNZIP();   // skips the test, with a message, without unzip
//     UnzipCheck check = unzip_imploded(format, stream, header.crc, data_length);
//     EXPECT_EQ(check.test_exit, 0) << check.test_output;
//     EXPECT_EQ(check.bytes, data);
//
// `stored_crc` is the crc as an EntryHeader stores it (the running register,
// as crc32_update(kCrcStart, ...) leaves it); the ZIP gets its complement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "implode/stream_format.h"

namespace velmo::testing {

// Full path of `unzip` (unzip.exe on Windows) found on PATH; empty when there
// is none.
const std::string& unzip_program();

#ifdef _WIN32
inline constexpr char kNoUnzip[] =
    "no unzip.exe on PATH (a Linux unzip started from wine gives no exit code): "
    "the ZIP cross-check is skipped";
#else
inline constexpr char kNoUnzip[] = "unzip is not installed: the ZIP cross-check is skipped";
#endif

#define VELMO_REQUIRE_UNZIP()                                                                      \
    do {                                                                                           \
        if (::velmo::testing::unzip_program().empty()) GTEST_SKIP() << ::velmo::testing::kNoUnzip; \
    } while (0)

struct UnzipCheck {
    int test_exit = -1;               // exit code of `unzip -t` (0: every entry passed)
    std::string test_output;          // what it printed, for failure messages
    int extract_exit = -1;            // exit code of `unzip -p`, when an entry was asked for
    std::vector<std::uint8_t> bytes;  // the extracted entry
};

// Writes `zip` into a fresh temporary directory, runs `unzip -t` on it and,
// when `entry` is not empty, extracts that entry with `unzip -p`.
UnzipCheck unzip_check(const std::vector<std::uint8_t>& zip, const std::string& entry = {});

// The name unzip_imploded gives its one entry.
inline constexpr char kUnzipEntryName[] = "entry.bin";

// Wraps one stream of this format into a one-entry ZIP (method 6, the tree
// block before the stream) and checks and extracts it as above.
UnzipCheck unzip_imploded(const StreamFormat& format, const std::vector<std::uint8_t>& stream,
                          std::uint32_t stored_crc, std::uint32_t data_length);

}  // namespace velmo::testing
