// Escaped console names and safe host file names.
#include "programs/unvelmo/host_names.h"

#include <cstring>

namespace velmo::unvelmo {
namespace {

// Bytes that mean something to a file system or a shell on some host, and
// everything outside printable ASCII, become "_".
bool safe_byte(std::uint8_t c) {
    if (c < 0x20 || c > 0x7E) return false;
    return std::strchr("/\\:*?\"<>|", c) == nullptr;
}

// Names Windows gives to devices, whatever extension follows them.
bool device_name(const std::string& base) {
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    // Only ASCII letters are raised, so the result does not depend on the locale: "con" and "Con"
    // both compare as "CON".
    std::string upper = base;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* d : devices)
        if (upper == d) return true;
    // The size test comes first, so upper[3] exists when it is read. "COM1" matches, while "COM"
    // and "COM10" do not.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '0' && upper[3] <= '9';
}

// The result is a key for NameBook's lookups and is never handed out as a name.
std::string fold(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return f;
}

}  // namespace

std::size_t trimmed_length(const std::uint8_t name[8]) {
    std::size_t n = 8;
    while (n > 0 && name[n - 1] == ' ') --n;
    return n;
}

std::string escape_bytes(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = bytes[i];
        // A backslash is doubled so that a name holding the four characters \x41 is not mistaken
        // for an escaped byte.
        if (c == '\\') {
            s += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += digits[c >> 4];
            s += digits[c & 15];
        }
    }
    return s;
}

std::string display_name(const EntryHeader& header) {
    return escape_bytes(header.name, trimmed_length(header.name)) + ".$" +
           escape_bytes(&header.type, 1);
}

std::string safe_stem(const std::uint8_t name[8]) {
    std::size_t n = trimmed_length(name);
    // The test of s[0] below relies on at least one byte being left.
    if (n == 0) return "_";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += safe_byte(name[i]) ? static_cast<char>(name[i]) : '_';
    if (s[0] == '.') s[0] = '_';
    return s;
}

std::string host_file_name(std::string name) {
    // One replacement is enough: with "_" at the end, dots or spaces before it no longer end the
    // name. It also comes before the device test, so "CON." becomes "CON_" and needs no second
    // "_".
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.back() = '_';
    std::size_t base_end = name.find('.');
    if (base_end == std::string::npos) base_end = name.size();
    while (base_end > 0 && name[base_end - 1] == ' ') --base_end;  // "CON .X" is CON too
    if (!device_name(name.substr(0, base_end))) return name;
    // The "_" goes directly after the device name, before any spaces: "CON .$B" becomes "CON_
    // .$B".
    std::string safe = name.substr(0, base_end);
    safe += '_';
    safe += name.substr(base_end);
    return safe;
}

// A type of "." or space passes safe_byte and stays here; host_file_name turns it into "_" once it
// ends the full name.
std::string hobeta_extension(const EntryHeader& header) {
    char type = safe_byte(header.type) ? static_cast<char>(header.type) : '_';
    return std::string(".$") + type;
}

std::string hobeta_name(const EntryHeader& header) {
    return host_file_name(safe_stem(header.name) + hobeta_extension(header));
}

std::string NameBook::claim(const std::string& stem, const std::string& extension) {
    std::string name = host_file_name(stem + extension);
    std::string folded = fold(name);
    if (taken_.insert(folded).second) return name;
    // try_emplace leaves an existing counter alone, so 2 is used only at the first clash. The loop
    // below advances the stored counter through this reference.
    unsigned& k = next_suffix_.try_emplace(folded, 2u).first->second;
    // The suffix joins the stem before host_file_name runs again, so a second "CON" with ".$B"
    // becomes "CON_2.$B". If an entry already took "GAME_2.$B", a repeated "GAME" moves on to
    // "GAME_3.$B".
    do name = host_file_name(stem + "_" + std::to_string(k++) + extension);
    while (!taken_.insert(fold(name)).second);
    return name;
}

}  // namespace velmo::unvelmo
