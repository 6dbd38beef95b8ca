// Archives built by hand for the unvelmo tests: entries from a descriptor and
// either stored bytes or a stream of chosen tokens, so every fault can be
// made on purpose. Also whole-file reads and writes, and
// a way to run the program function and keep what it printed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "checksum/crc32.h"
#include "programs/unvelmo/cli.h"
#include "support/program_run.h"
#include "support/token_stream.h"

namespace velmo::testing {

using Bytes = std::vector<std::uint8_t>;

inline EntryHeader descriptor(const char* name, std::uint8_t type, std::uint16_t start,
                              std::uint16_t length, std::uint8_t sectors) {
    EntryHeader h;
    std::memset(h.name, ' ', 8);
    std::memcpy(h.name, name, std::min<std::size_t>(8, std::strlen(name)));
    h.type = type;
    h.start = start;
    h.length = length;
    h.sectors = sectors;
    return h;
}

// A descriptor of a plain-file piece of n bytes.
inline EntryHeader piece(const char* name, std::uint16_t n) {
    return descriptor(name, 'E', 0, n, static_cast<std::uint8_t>(n / 256 + (n % 256 != 0)));
}

inline std::uint32_t crc_of(const Bytes& data) {
    return crc32_update(kCrcStart, data.data(), data.size());
}

inline void append_entry(Bytes& archive, const EntryHeader& h, const Bytes& payload) {
    std::uint8_t raw[kHeaderSize];
    encode_header(h, raw);
    archive.insert(archive.end(), raw, raw + kHeaderSize);
    archive.insert(archive.end(), payload.begin(), payload.end());
}

// A stored entry of `data` (its data_length bytes).
inline void add_stored(Bytes& archive, EntryHeader h, const Bytes& data) {
    EXPECT_EQ(data_length(h), data.size());
    h.packed_size = static_cast<std::uint16_t>(data.size());
    h.crc = crc_of(data);
    h.method = kMethodStored;
    append_entry(archive, h, data);
}

// An imploded entry: the stream of `tokens` in the format the header's
// text_flag and data_length select. Returns the data the tokens stand for.
struct Imploded {
    EntryHeader header;
    Bytes stream;
    Bytes data;
    std::size_t token_bits = 0;
};

inline Imploded implode_tokens(EntryHeader h, std::uint8_t text_flag,
                               const std::vector<Token>& tokens) {
    h.text_flag = text_flag;
    Imploded out;
    {
        TokenStream ts(stream_format_for(text_flag, data_length(h)));
        ts.add(tokens);
        out.token_bits = ts.bits();
        out.stream = ts.finish();
        out.data = ts.data();
    }
    h.packed_size = static_cast<std::uint16_t>(out.stream.size());
    h.crc = crc_of(out.data);
    h.method = kMethodImploded;
    out.header = h;
    return out;
}

inline void add_imploded(Bytes& archive, const Imploded& entry) {
    append_entry(archive, entry.header, entry.stream);
}

// Tokens for n bytes of text-like data that repeat: literals, then matches.
inline std::vector<Token> repeating_tokens(unsigned n) {
    std::vector<Token> t;
    const char* word = "TR-DOS ";
    unsigned made = 0;
    for (; made < 7 && made < n; ++made)
        t.push_back(literal(static_cast<std::uint8_t>(word[made])));
    while (made < n) {
        unsigned len = std::min(n - made, 200u);
        if (len < 3) {
            t.push_back(literal('!'));
            ++made;
            continue;
        }
        t.push_back(match(len, 7));
        made += len;
    }
    return t;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// What one call of the program function printed, and its exit code.
struct Ran {
    int code = -1;
    std::string out;
    std::string err;
};

class CapturedOutput final : public unvelmo::TextOutput {
  public:
    explicit CapturedOutput(Ran& ran) : ran_(ran) {}
    void out(const std::string& text) override { ran_.out += text; }
    void err(const std::string& text) override { ran_.err += text; }

  private:
    Ran& ran_;
};

inline Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), "unvelmo");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    Ran ran;
    CapturedOutput output(ran);
    ran.code = unvelmo::run_unvelmo(static_cast<int>(argv.size()), argv.data(), output);
    return ran;
}

// The names in a directory, sorted: what extraction left there.
inline std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace velmo::testing
