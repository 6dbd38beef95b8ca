// The lines of a listing: a heading, one row per entry and a total, in fixed
// columns like a tar or unzip listing.
#pragma once

#include <cstdint>
#include <string>

#include "tools/unvelmo/archive_reader.h"

namespace velmo::unvelmo {

// Running totals over the listed entries.
struct ListTotals {
    std::uint64_t entries = 0;
    std::uint64_t data_bytes = 0;
    std::uint64_t packed_bytes = 0;
};

// "stored", "imploded 8K/2" (mode and tree preset), or "method N".
std::string method_text(const EntryHeader& header, std::uint16_t data_length);

// Per cent of the data saved, rounded toward zero; 0 for no data.
long saving_percent(std::uint64_t data_bytes, std::uint64_t packed_bytes);

std::string list_heading();
// The entry's row; adds it to `totals`.
std::string list_row(const ArchiveEntry& entry, ListTotals& totals);
std::string list_total(const ListTotals& totals);

}  // namespace velmo::unvelmo
