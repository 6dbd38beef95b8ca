// The console bytes of one entry, worked out from its header the way a reader
// of the console would expect them: the entry line, "imploding" and its
// progress field, the pass end, the stored overwrite, the saving and the end.
#pragma once

#include <string>

#include "archive/entry_header.h"

namespace velmo::testing {

// The entry line as printed: "  Adding: ", the name, a space, the type, two
// spaces; a 00h byte in it ends it there.
std::string entry_line(const EntryHeader& header);

// "imploding", " %  ", one progress step per window fill and four
// backspaces. The pass reads the entry in chunks (6144 bytes in the 8 KB
// mode, 10240 in the 4 KB mode) and before each fill, the last (short or
// empty) one included, shows the share already read.
std::string pass_output(const EntryHeader& header);

// The saving text for data_length bytes that went into the archive as count.
std::string saving(unsigned data_length, unsigned count);

// Everything a completed entry prints.
std::string completed_entry(const EntryHeader& header);

}  // namespace velmo::testing
