// The round-trip corpus: the plain files and Hobeta files whose archives
// must come back exactly, shared by the PC reader's round trips and the
// Spectrum unpacker's. Both modes, stored entries, entries of 1 to 65,280
// bytes, Hobeta B files with their derived lengths, pieces of plain files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/entry_header.h"
#include "support/archive_files.h"
#include "support/sample_data.h"

namespace velmo::testing {

inline Bytes zero_bytes(std::size_t n, std::uint32_t) {
    return zeros(n);
}

struct PlainCase {
    std::size_t size;
    Bytes (*kind)(std::size_t, std::uint32_t);
    int splitter;  // 0: the default
};

inline const std::vector<PlainCase>& plain_corpus() {
    static const std::vector<PlainCase> cases = {
        {1, random_bytes, 0},
        {255, text, 0},
        {256, zero_bytes, 1},
        {257, z80_code, 1},
        {5631, text, 0},
        {5632, text, 0},
        {25600, mix, 0},
        {30000, text, 0},
        {65281, short_period, 255},
        {100000, random_bytes, 17},
        {150000, z80_code, 0},
        {300000, mix, 255},
        {70000, text, 1},
    };
    return cases;
}

struct HobetaCase {
    const char* name;
    std::uint8_t type;
    std::uint16_t start;
    std::uint16_t length;
    std::uint8_t sectors;
    std::uint16_t data_length;  // what the descriptor stands for
    bool clean;                 // byte 13 is 0 and the bytes after data_length are 0
    Bytes (*kind)(std::size_t, std::uint32_t);
};

inline const std::vector<HobetaCase>& hobeta_corpus() {
    static const std::vector<HobetaCase> cases = {
        {"boot", 'B', 300, 280, 2, 304, true, text},
        {"loader", 'B', 5000, 100, 2, 512, false, z80_code},
        {"screen", 'C', 16384, 6912, 27, 6912, true, mix},
        {"game", 'C', 24576, 40000, 157, 40000, false, z80_code},
        {"table", 'D', 0, 100, 1, 100, false, short_period},
        {"print", '#', 0, 700, 3, 700, true, text},
        {"odd", 'C', 0, 700, 4, 1024, false, random_bytes},
        {"notes", 'E', 0, 20000, 79, 20000, true, text},
        {"full", 'b', 1, 65280, 255, 65280, true, random_bytes},
        {"zeros", 'C', 0, 1, 1, 1, true, zero_bytes},
    };
    return cases;
}

// The Hobeta file of a case: its header with a valid checksum, then `data`
// in whole sectors (bytes after data_length are C3h unless the case is
// clean).
inline Bytes hobeta_file(const HobetaCase& c, const Bytes& data) {
    Bytes sectors = data;
    sectors.resize(std::size_t{c.sectors} * 256, 0);
    if (!c.clean)
        for (std::size_t k = c.data_length; k < sectors.size(); ++k) sectors[k] = 0xC3;
    return hobeta_file(c.name, c.type, c.start, c.length, c.sectors, sectors,
                       static_cast<std::uint8_t>(c.clean ? 0 : 0x5A));
}

}  // namespace velmo::testing
