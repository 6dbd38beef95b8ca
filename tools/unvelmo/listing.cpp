// Listing rows.
#include "tools/unvelmo/listing.h"

#include "implode/stream_format.h"
#include "tools/unvelmo/host_names.h"

namespace velmo::unvelmo {
namespace {

// Pads only and never cuts, so text wider than its column stays whole and pushes the rest of the
// row to the right.
std::string left(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string right(const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string right(std::uint64_t v, std::size_t width) {
    return right(std::to_string(v), width);
}

std::string percent(long p) {
    return right(std::to_string(p) + "%", 6);
}

}  // namespace

// The caller passes the data length separately because, together with the header's text flag, it
// selects the dictionary size and the preset. With a one-digit preset the longest imploded text is
// 13 characters, the width of the Method column.
std::string method_text(const EntryHeader& header, std::uint16_t data_length) {
    if (header.method == kMethodStored) return "stored";
    if (header.method != kMethodImploded) return "method " + std::to_string(header.method);
    StreamFormat f = stream_format_for(header.text_flag, data_length);
    return std::string("imploded ") + (f.dict_size == 8192 ? "8K/" : "4K/") +
           std::to_string(f.preset);
}

long saving_percent(std::uint64_t data_bytes, std::uint64_t packed_bytes) {
    if (data_bytes == 0) return 0;
    auto data = static_cast<long double>(data_bytes);
    // Subtracting as signed floating point lets an entry that grew show a negative saving, where
    // unsigned values would wrap: 3 data bytes packed into 4 give -33.
    auto saved = data - static_cast<long double>(packed_bytes);
    return static_cast<long>(saved * 100 / data);
}

std::string list_heading() {
    return right("#", 6) + "  " + left("Name", 8) + "  " + left("Type", 4) + right("Start", 7) +
           right("Length", 8) + right("Sect", 6) + right("Data", 7) + right("Packed", 8) + "  " +
           left("Method", 13) + right("Saved", 6) + "\n";
}

// The totals grow before the row is built, so each entry must be passed here exactly once.
std::string list_row(const ArchiveEntry& entry, ListTotals& totals) {
    const EntryHeader& h = entry.header;
    totals.entries += 1;
    totals.data_bytes += entry.data_length;
    totals.packed_bytes += h.packed_size;
    return right(entry.index, 6) + "  " + left(escape_bytes(h.name, trimmed_length(h.name)), 8) +
           "  " + left(escape_bytes(&h.type, 1), 4) + right(h.start, 7) + right(h.length, 8) +
           right(h.sectors, 6) + right(entry.data_length, 7) + right(h.packed_size, 8) + "  " +
           left(method_text(h, entry.data_length), 13) +
           percent(saving_percent(entry.data_length, h.packed_size)) + "\n";
}

// The 35 covers the columns from Name to Sect (8+2+4+7+8+6, gaps included) and the 15 spaces cover
// Method with its gap, so the sums land under their own headings. The percentage comes from the
// summed bytes, not from averaging rows.
std::string list_total(const ListTotals& totals) {
    return right(totals.entries, 6) + "  " + left(totals.entries == 1 ? "entry" : "entries", 35) +
           right(totals.data_bytes, 7) + right(totals.packed_bytes, 8) + std::string(15, ' ') +
           percent(saving_percent(totals.data_bytes, totals.packed_bytes)) + "\n";
}

}  // namespace velmo::unvelmo
