/*
 * Works out from an entry's header the console bytes it should print. completed_entry joins the
 * parts in printing order, and the backspaces in one part rely on where the part before left the
 * cursor.
 */
#include "support/entry_console.h"

namespace velmo::testing {

std::string entry_line(const EntryHeader& h) {
    std::string line = "  Adding: ";
    line.append(reinterpret_cast<const char*>(h.name), 8);
    line += ' ';
    line += static_cast<char>(h.type);
    line += "  ";
    // Without a 00h byte find gives npos, and substr keeps the whole line.
    return line.substr(0, line.find('\0'));
}

std::string pass_output(const EntryHeader& h) {
    unsigned length = data_length(h);
    bool big_mode = h.text_flag == 1 && length >= 5632;
    unsigned chunk = big_mode ? 6144 : 10240;
    std::string out = "imploding %  ";
    // The length must not be 0. With 15000 bytes and a chunk of 10240 the steps are 00 and 68;
    // with exactly 10240 they are 00 and 00, as 100 keeps only its last two digits.
    for (unsigned done = 0; done <= length; done += chunk) {
        unsigned p = done * 100 / length;
        out += "\b\b";
        out += static_cast<char>('0' + p / 10 % 10);
        out += static_cast<char>('0' + p % 10);
    }
    return out + "\b\b\b\b";
}

std::string saving(unsigned data_length, unsigned count) {
    // Tenths of a percent, rounded down; count must not exceed data_length, or the unsigned
    // difference wraps. 1000 bytes stored as 750 give 250, shown as 25.0.
    unsigned q = (data_length - count) * 1000 / data_length;
    std::string s = " (";
    s += q >= 100 ? static_cast<char>('0' + q / 100) : ' ';
    s += static_cast<char>('0' + q / 10 % 10);
    s += '.';
    s += static_cast<char>('0' + q % 10);
    return s + "%)";
}

std::string completed_entry(const EntryHeader& h) {
    std::string out = entry_line(h) + pass_output(h);
    // The pass ends with the cursor just after "imploding", so nine backspaces reach its start and
    // the padded "storing  " covers it.
    if (h.method == kMethodStored) out += std::string(9, '\b') + "storing  ";
    return out + saving(data_length(h), h.packed_size) + ", done.\r\n";
}

}  // namespace velmo::testing
