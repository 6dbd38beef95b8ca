// Names of entries on the host: an escaped form for the console, and file
// names that are safe to create.
//
// A TR-DOS name is 8 arbitrary bytes padded with spaces, and the archive may
// come from anywhere, so a name may hold path separators, control bytes or
// bytes of the Spectrum's own character set. The console form shows every
// byte unambiguously; the file form keeps only bytes that are harmless on
// every common host and replaces the rest by "_", so no name can leave the
// destination directory, hide as a dot file, or carry a terminal escape.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "archive/entry_header.h"

namespace velmo::unvelmo {

// The length of a TR-DOS name without the spaces that pad it.
std::size_t trimmed_length(const std::uint8_t name[8]);

// Printable ASCII as it is, "\" as "\\", any other byte as "\xHH".
std::string escape_bytes(const std::uint8_t* bytes, std::size_t n);

// The name as the console shows it: the 8 name bytes without trailing
// spaces, ".$" and the type letter, all escaped ("GAME.$B").
std::string display_name(const EntryHeader& header);

// The file name stem: the 8 name bytes without trailing spaces, each byte
// that is not safe replaced by "_", a leading "." replaced too; "_" for a
// name of spaces only.
std::string safe_stem(const std::uint8_t name[8]);

// A file name that every host creates as it stands: Windows drops dots and
// spaces at the end of a name, and takes CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM0 to COM9 and LPT0 to LPT9 (in any case, with any extension) for
// devices. So a last "." or " " becomes "_", and "_" follows such a device
// name ("CON.$B" becomes "CON_.$B"). The same on every host, so an archive
// unpacks to the same names everywhere.
std::string host_file_name(std::string name);

// The Hobeta extension: ".$" and the type letter (made safe).
std::string hobeta_extension(const EntryHeader& header);
// The Hobeta file name: safe_stem, then hobeta_extension ("GAME.$B").
std::string hobeta_name(const EntryHeader& header);

// Hands out names so that no two are the same, also when compared without
// regard to ASCII case (the host file system may not tell them apart): a
// name taken before gets "_2", "_3", ... before its extension. Each name
// remembers the next suffix to try, so an archive of many entries of one
// name is named in linear time, not by trying every suffix again.
class NameBook {
  public:
    // host_file_name(`stem` + `extension`), or the next free suffixed form
    // of it.
    std::string claim(const std::string& stem, const std::string& extension);

  private:
    std::set<std::string> taken_;                  // folded to lower case
    std::map<std::string, unsigned> next_suffix_;  // by folded unsuffixed name
};

}  // namespace velmo::unvelmo
