// Reads a ZIP file with three readers that share no code with this system
// or with each other: Python's zipfile, bsdtar (libarchive) and Info-ZIP's
// unzip. Each lists or tests the file and extracts every entry into a
// directory of its own, and the test compares what they got.
//
// Use:
//     for (const ZipReading& r : read_zip_with_every_reader(dir / "out.zip")) {
//         if (r.missing) continue;  // the reader is not installed
//         EXPECT_EQ(r.exit_code, 0) << r.reader << ": " << r.output;
//         EXPECT_EQ(r.files, expected);
//     }
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmo::testing {

// Full path of a program found on PATH; empty when there is none.
std::string find_program(const std::string& name);

struct ZipReading {
    std::string reader;  // "python3 zipfile", "bsdtar", "unzip"
    bool missing = false;
    int exit_code = -1;  // of the listing/test and the extraction, the first non-zero
    std::string output;  // what the reader printed (the listing)
    std::map<std::string, std::vector<std::uint8_t>> files;  // by name
};

std::vector<ZipReading> read_zip_with_every_reader(const std::string& zip_path);

}  // namespace velmo::testing
