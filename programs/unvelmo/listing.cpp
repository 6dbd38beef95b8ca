// Listing rows, and the listing as a destination of the walk.
#include "programs/unvelmo/listing.h"

#include <algorithm>

#include "implode/stream_format.h"
#include "programs/unvelmo/destination.h"
#include "programs/unvelmo/host_names.h"

namespace velmo::unvelmo {
namespace {

// Text longer than the width is returned whole, so a row may lose its alignment but not its
// content.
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

std::size_t digits(std::uint64_t v) {
    return std::to_string(v).size();
}

std::string escaped_name(const EntryHeader& h) {
    return escape_bytes(h.name, trimmed_length(h.name));
}

// Six characters match the width of the "Saved" heading, with room for a sign: -100 gives "
// -100%".
std::string percent(long p) {
    return right(std::to_string(p) + "%", 6);
}

}  // namespace

std::string method_text(const EntryHeader& header, std::uint16_t data_length) {
    if (header.method == kMethodStored) return "stored";
    if (header.method != kMethodImploded) return "method " + std::to_string(header.method);
    // Mode and preset are not read from the header directly; they follow from the text flag and
    // the data length together. The mode is then recognised by address, so mode_facts has to
    // return the shared kFacts8K object itself, not an equal copy.
    StreamFormat f = stream_format_for(header.text_flag, data_length);
    return std::string("imploded ") + (&mode_facts(f) == &kFacts8K ? "8K/" : "4K/") +
           std::to_string(f.preset);
}

long saving_percent(std::uint64_t data_bytes, std::uint64_t packed_bytes) {
    if (data_bytes == 0) return 0;
    // Converting before subtracting lets the result go negative where unsigned values would wrap:
    // 100 data bytes packed into 130 give -30. Packing 3 bytes into 2 gives 33.
    auto data = static_cast<long double>(data_bytes);
    auto saved = data - static_cast<long double>(packed_bytes);
    return static_cast<long>(saved * 100 / data);
}

// Widths only grow. The totals must already include this entry; being sums, they are at least as
// large as each row's own numbers, so sizing by them fits rows and total line alike. A data total
// of 1234567 has 7 digits and makes that column 8 wide.
void ListLayout::widen(const ArchiveEntry& entry, const ListTotals& totals_with_it) {
    // This column holds the entry numbers and, on the last line, the count of entries.
    index = std::max({index, digits(entry.index), digits(totals_with_it.entries)});
    name = std::max(name, escaped_name(entry.header).size());
    // A column keeps a space before its widest number.
    data = std::max(data, digits(totals_with_it.data_bytes) + 1);
    packed = std::max(packed, digits(totals_with_it.packed_bytes) + 1);
}

// Widths and gaps here have to agree with list_row and list_total, which repeat them.
std::string list_heading(const ListLayout& l) {
    return right("#", l.index) + "  " + left("Name", l.name) + "  " + left("Type", 4) +
           right("Start", 7) + right("Length", 8) + right("Sect", 6) + right("Data", l.data) +
           right("Packed", l.packed) + "  " + left("Method", 13) + right("Saved", 6) + "\n";
}

std::string list_row(const ArchiveEntry& entry, ListTotals& totals, const ListLayout& l) {
    const EntryHeader& h = entry.header;
    // Printing a row also counts it, so each pass must call this once per entry, with totals of
    // its own.
    totals.entries += 1;
    totals.data_bytes += entry.data_length;
    totals.packed_bytes += h.packed_size;
    return right(entry.index, l.index) + "  " + left(escaped_name(h), l.name) + "  " +
           left(escape_bytes(&h.type, 1), 4) + right(h.start, 7) + right(h.length, 8) +
           right(h.sectors, 6) + right(entry.data_length, l.data) + right(h.packed_size, l.packed) +
           "  " + left(method_text(h, entry.data_length), 13) +
           percent(saving_percent(entry.data_length, h.packed_size)) + "\n";
}

// With the default name width of 8 the label takes 35 characters, the 2 being the gap between name
// and type.
std::string list_total(const ListTotals& totals, const ListLayout& l) {
    // The label spans the name, type, start, length and sectors columns.
    const std::size_t label = l.name + 2 + 4 + 7 + 8 + 6;
    // The 15 spaces stand for the two-space gap and the 13 characters of the Method column.
    return right(totals.entries, l.index) + "  " +
           left(totals.entries == 1 ? "entry" : "entries", label) +
           right(totals.data_bytes, l.data) + right(totals.packed_bytes, l.packed) +
           std::string(15, ' ') + percent(saving_percent(totals.data_bytes, totals.packed_bytes)) +
           "\n";
}

namespace {

// -l: every entry, faulty ones too (their fields are what the fault is
// about), in columns sized by a quiet first pass over the archive.
class Listing final : public Destination {
  public:
    // The layout starts afresh for each archive, so wide values in one do not stretch the columns
    // of the next.
    void open(Run& run, Archive& a) override {
        layout_ = ListLayout{};
        ArchiveWalker sizer(*a.input);
        ArchiveEntry e;
        ListTotals totals;
        // Sizing stops at the first step that yields no entry, whether that is the end or a fault.
        while (sizer.next(e) == Step::entry) {
            // The text is thrown away; the call is made because it adds the entry to totals, which
            // widen needs next.
            std::string unused = list_row(e, totals);
            layout_.widen(e, totals);
        }
        // The printing pass counts again from zero as header() receives the entries.
        totals_ = ListTotals{};
        run.out("Archive: " + a.name + "\n" + list_heading(layout_));
    }
    void header(Run& run, Archive&, const ArchiveEntry& e) override {
        run.out(list_row(e, totals_, layout_));
    }
    void close(Run& run, Archive&, bool read) override {
        // An archive that was not read through gets no total line, since its sums would cover only
        // part of it.
        if (read) run.out(list_total(totals_, layout_));
    }

  private:
    ListLayout layout_;
    ListTotals totals_;
};

}  // namespace

std::unique_ptr<Destination> make_listing(const Options&) {
    return std::make_unique<Listing>();
}

}  // namespace velmo::unvelmo
