// The lines of a listing: a heading, one row per entry and a total, in
// columns like a tar or unzip listing. The columns are as wide as the
// widest value in them needs, so a listing takes two passes: one to size
// the columns (ListLayout::widen), one to print.
#pragma once

#include <cstdint>
#include <string>

#include "archive/reader.h"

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

// The widths of the columns that can grow; the defaults are the least.
struct ListLayout {
    std::size_t index = 6;
    std::size_t name = 8;
    std::size_t data = 7;
    std::size_t packed = 8;
    // Makes room for this entry's row (and the totals up to it).
    void widen(const ArchiveEntry& entry, const ListTotals& totals_with_it);
};

std::string list_heading(const ListLayout& layout = {});
// The entry's row; adds it to `totals`.
std::string list_row(const ArchiveEntry& entry, ListTotals& totals, const ListLayout& layout = {});
std::string list_total(const ListTotals& totals, const ListLayout& layout = {});

}  // namespace velmo::unvelmo
