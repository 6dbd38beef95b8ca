// Deterministic sample entries of the kinds an archiver meets: zeros, a
// single repeated byte, text, random bytes, binary with short periods, Z80-like
// machine code, and a mix of them. Header-only, so the benchmarks use the very
// same bytes as the tests.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmo::testing {

using Bytes = std::vector<std::uint8_t>;

// A small, fixed pseudo-random generator (xorshift32): the same bytes on
// every platform and every run.
class Prng {
  public:
    explicit Prng(std::uint32_t seed) : x_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 17;
        x_ ^= x_ << 5;
        return x_;
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }

  private:
    std::uint32_t x_;
};

inline Bytes zeros(std::size_t n) {
    return Bytes(n, 0);
}

inline Bytes repeated_byte(std::size_t n, std::uint8_t b = 0xE5) {
    return Bytes(n, b);
}

inline Bytes random_bytes(std::size_t n, std::uint32_t seed = 1) {
    Prng r(seed);
    Bytes out(n);
    for (auto& b : out) b = r.byte();
    return out;
}

// English-like prose with CR LF line ends: words drawn from a fixed word list
// with a skewed frequency, capitals after full stops, some numbers.
inline Bytes text(std::size_t n, std::uint32_t seed = 2) {
    static const char* const kWords[] = {
        "the",       "of",       "and",       "to",       "a",         "in",       "is",
        "that",      "for",      "it",        "as",       "was",       "with",     "be",
        "by",        "on",       "not",       "he",       "this",      "are",      "or",
        "his",       "from",     "at",        "which",    "but",       "have",     "an",
        "had",       "they",     "you",       "were",     "their",     "one",      "all",
        "we",        "can",      "her",       "has",      "there",     "been",     "if",
        "more",      "when",     "will",      "would",    "who",       "so",       "no",
        "program",   "disk",     "sector",    "file",     "catalogue", "spectrum", "tape",
        "loader",    "screen",   "memory",    "address",  "basic",     "machine",  "code",
        "archive",   "transfer", "system",    "keyboard", "printer",   "border",   "colour",
        "attribute", "routine",  "interrupt", "register", "stack",     "pointer",  "length",
    };
    constexpr unsigned kCount = sizeof kWords / sizeof kWords[0];
    Prng r(seed);
    std::string s;
    bool capital = true;
    unsigned column = 0;
    while (s.size() < n) {
        // Skewed choice: frequent short words come first in the list.
        unsigned a = r.below(kCount), b = r.below(kCount);
        std::string word = kWords[a < b ? a : b];
        if (r.below(23) == 0) word = std::to_string(r.below(65536));
        if (capital) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        capital = false;
        s += word;
        column += static_cast<unsigned>(word.size());
        unsigned punct = r.below(16);
        if (punct == 0) {
            s += '.';
            capital = true;
        } else if (punct == 1) {
            s += ',';
        }
        if (column > 64) {
            s += "\r\n";
            column = 0;
        } else {
            s += ' ';
            ++column;
        }
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// Binary with short periods: stretches that repeat a pattern of 1 to 24
// bytes, each stretch a new pattern, some with a counter byte that steps.
inline Bytes short_period(std::size_t n, std::uint32_t seed = 3) {
    Prng r(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        unsigned period = 1 + r.below(24);
        std::uint8_t pattern[24];
        for (unsigned i = 0; i < period; ++i) pattern[i] = r.byte();
        unsigned stretch = 40 + r.below(1500);
        bool counter = r.below(3) == 0;
        for (unsigned i = 0; i < stretch && out.size() < n; ++i) {
            std::uint8_t b = pattern[i % period];
            if (counter && i % period == 0) b = static_cast<std::uint8_t>(b + i / period);
            out.push_back(b);
        }
    }
    return out;
}

// Z80-like machine code: instruction sequences with their operand bytes,
// addresses clustered in one 16 KB area, jumps and calls to a set of
// routine addresses, and now and then a data table of words or a message.
inline Bytes z80_code(std::size_t n, std::uint32_t seed = 4) {
    Prng r(seed);
    Bytes out;
    out.reserve(n + 8);
    std::array<std::uint16_t, 40> routines{};
    for (auto& a : routines) a = static_cast<std::uint16_t>(0x6000 + r.below(0x4000));
    auto word = [&](std::uint16_t w) {
        out.push_back(static_cast<std::uint8_t>(w));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    };
    auto variable = [&] { return static_cast<std::uint16_t>(0x5C00 + 2 * r.below(96)); };
    while (out.size() < n) {
        switch (r.below(20)) {
            case 0:
                out.push_back(0x3E);
                out.push_back(static_cast<std::uint8_t>(r.below(32)));
                break;  // LD A,n
            case 1:
                out.push_back(0x21);
                word(variable());
                break;  // LD HL,nn
            case 2:
                out.push_back(0xCD);
                word(routines[r.below(40)]);
                break;  // CALL nn
            case 3:
                out.push_back(0xC9);
                break;  // RET
            case 4:
                out.push_back(0x20);
                out.push_back(static_cast<std::uint8_t>(0xF0 + r.below(16)));
                break;  // JR NZ,e
            case 5:
                out.push_back(0x7E);
                out.push_back(0x23);
                break;  // LD A,(HL); INC HL
            case 6:
                out.push_back(0xE5);
                out.push_back(0xD5);
                out.push_back(0xC5);
                break;  // PUSH HL/DE/BC
            case 7:
                out.push_back(0xC1);
                out.push_back(0xD1);
                out.push_back(0xE1);
                break;  // POP BC/DE/HL
            case 8:
                out.push_back(0x10);
                out.push_back(static_cast<std::uint8_t>(0xF8 + r.below(8)));
                break;  // DJNZ e
            case 9:
                out.push_back(0x32);
                word(variable());
                break;  // LD (nn),A
            case 10:
                out.push_back(0x3A);
                word(variable());
                break;  // LD A,(nn)
            case 11:
                out.push_back(0xFE);
                out.push_back(static_cast<std::uint8_t>(r.below(128)));
                break;  // CP n
            case 12:
                out.push_back(0xC3);
                word(routines[r.below(40)]);
                break;  // JP nn
            case 13:
                out.push_back(0xDD);
                out.push_back(0x7E);
                out.push_back(static_cast<std::uint8_t>(r.below(16)));
                break;  // LD A,(IX+d)
            case 14:
                out.push_back(0xED);
                out.push_back(0xB0);
                break;  // LDIR
            case 15:
                out.push_back(0x11);
                word(static_cast<std::uint16_t>(0x4000 + 32 * r.below(192)));
                break;  // LD DE,screen
            case 16:
                out.push_back(0x06);
                out.push_back(static_cast<std::uint8_t>(1 + r.below(24)));
                break;  // LD B,n
            case 17:
                out.push_back(0xAF);
                break;  // XOR A
            case 18:    // a table of words
                for (unsigned i = 0, k = 2 + r.below(12); i < k; ++i) word(routines[r.below(40)]);
                break;
            default: {  // a message, high bit set on its last character
                static const char* const kMessages[] = {"Press any key", "Start tape", "Loading",
                                                        "Error",         "Game over",  "Hi score",
                                                        "Player"};
                std::string m = kMessages[r.below(7)];
                for (std::size_t i = 0; i < m.size(); ++i)
                    out.push_back(static_cast<std::uint8_t>(m[i] | (i + 1 == m.size() ? 0x80 : 0)));
                break;
            }
        }
    }
    out.resize(n);
    return out;
}

// Stretches of every kind above, one after another.
inline Bytes mix(std::size_t n, std::uint32_t seed = 5) {
    Prng r(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        std::size_t stretch = 200 + r.below(3000);
        Bytes part;
        switch (r.below(6)) {
            case 0:
                part = zeros(stretch);
                break;
            case 1:
                part = repeated_byte(stretch, r.byte());
                break;
            case 2:
                part = text(stretch, r.next());
                break;
            case 3:
                part = random_bytes(stretch, r.next());
                break;
            case 4:
                part = short_period(stretch, r.next());
                break;
            default:
                part = z80_code(stretch, r.next());
                break;
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(n);
    return out;
}

// Bytes in which no group of `order` neighbours (2 or 3) occurs twice: no
// match of `order` bytes or more exists among them. The entry's zero history
// counts as zero bytes in front, so its groups are taken from the start.
// Bytes placed by hand (with paste) take their groups too; repeating a group
// on purpose is how a test plants the one match it wants.
class FreshBytes {
  public:
    FreshBytes(unsigned order, std::uint32_t seed, std::vector<std::uint8_t> alphabet = {})
        : order_(order), r_(seed), used_(order == 2 ? 1u << 16 : 1u << 24, false) {
        if (alphabet.empty())
            for (unsigned b = 0; b < 256; ++b) alphabet.push_back(static_cast<std::uint8_t>(b));
        alphabet_ = std::move(alphabet);
        used_[0] = true;  // the history itself
    }

    // Appends n fresh bytes.
    void append(Bytes& out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            for (;;) {
                std::uint8_t b = alphabet_[r_.below(static_cast<unsigned>(alphabet_.size()))];
                if (!used_[key(out, b)]) {
                    used_[key(out, b)] = true;
                    out.push_back(b);
                    break;
                }
            }
        }
    }

    // Appends n fresh bytes whose last groups stay fresh when `next` follows.
    void append_before(Bytes& out, std::size_t n, const Bytes& next) {
        if (n > 1) append(out, n - 1);
        for (;;) {
            Bytes trial = out;
            std::uint8_t b = alphabet_[r_.below(static_cast<unsigned>(alphabet_.size()))];
            trial.push_back(b);
            bool fresh = !used_[key(out, b)];
            std::vector<std::uint32_t> keys{key(out, b)};
            for (unsigned i = 0; fresh && i + 1 < order_ && i < next.size(); ++i) {
                std::uint32_t k = key(trial, next[i]);
                fresh = !used_[k] && std::find(keys.begin(), keys.end(), k) == keys.end();
                keys.push_back(k);
                trial.push_back(next[i]);
            }
            if (!fresh) continue;
            for (auto k : keys) used_[k] = true;
            out.push_back(b);
            return;
        }
    }

    // Appends bytes as they are, taking their groups.
    void paste(Bytes& out, const Bytes& bytes) {
        for (auto b : bytes) {
            used_[key(out, b)] = true;
            out.push_back(b);
        }
    }

  private:
    // The group that ends with b appended to out.
    std::uint32_t key(const Bytes& out, std::uint8_t b) const {
        std::size_t n = out.size();
        std::uint32_t p1 = n >= 1 ? out[n - 1] : 0;
        std::uint32_t p2 = n >= 2 ? out[n - 2] : 0;
        return order_ == 2 ? p1 << 8 | b : p2 << 16 | p1 << 8 | b;
    }

    unsigned order_;
    Prng r_;
    std::vector<bool> used_;
    std::vector<std::uint8_t> alphabet_;
};

}  // namespace velmo::testing
