// The compressor's recorded tokens, with the long-match scan on and off,
// against the plain second model of the token choice, over entries of every
// size around the mode and chunk boundaries and of many kinds of data; and
// every stream decoded back to its entry.
#include "support/reference_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/compress_run.h"
#include "support/sample_data.h"

namespace velmo {
namespace {

using testing::Bytes;
using testing::Prng;
using Tokens = std::vector<Token>;

// Runs of one byte value each, mostly short, some up to 400 bytes.
Bytes runs(std::size_t n, std::uint32_t seed) {
    Prng r(seed);
    Bytes out;
    while (out.size() < n) {
        unsigned length = 1u + r.below(r.below(4) == 0 ? 400 : 9);
        out.insert(out.end(), length, r.byte());
    }
    out.resize(n);
    return out;
}

// Stretches that repeat a random pattern of 1, 2, ..., 40 bytes in turn.
Bytes periods_up_to_40(std::size_t n, std::uint32_t seed) {
    Prng r(seed);
    Bytes out;
    for (unsigned period = 1; out.size() < n; period = period % 40 + 1) {
        Bytes pattern(period);
        for (auto& b : pattern) b = r.byte();
        unsigned stretch = 30 + r.below(700);
        for (unsigned i = 0; i < stretch; ++i) out.push_back(pattern[i % period]);
    }
    out.resize(n);
    return out;
}

// Patterns of 17 to 90 bytes with a byte changed now and then, so that many
// candidates match long but stop short of the longest length, in different
// places.
Bytes long_periods(std::size_t n, std::uint32_t seed) {
    Prng r(seed);
    Bytes out;
    while (out.size() < n) {
        unsigned period = 17 + r.below(74);
        Bytes pattern(period);
        for (auto& b : pattern) b = r.byte();
        unsigned stretch = 500 + r.below(3000);
        for (unsigned i = 0; i < stretch; ++i) {
            if (r.below(150) == 0) pattern[r.below(period)] = r.byte();
            out.push_back(pattern[i % period]);
        }
    }
    out.resize(n);
    return out;
}

// Lines picked from a small set, each now and then with one character
// changed: long matches with many candidates that stop short of each other,
// without a short period.
Bytes repeated_lines(std::size_t n, std::uint32_t seed) {
    Prng r(seed);
    std::vector<Bytes> lines;
    for (unsigned i = 0; i < 24; ++i) lines.push_back(testing::text(20 + r.below(90), r.next()));
    Bytes out;
    while (out.size() < n) {
        Bytes line = lines[r.below(static_cast<unsigned>(lines.size()))];
        if (r.below(3) == 0) line[r.below(static_cast<unsigned>(line.size()))] = r.byte();
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(n);
    return out;
}

// The bytes the pass's text test looks at, replaced by `sample`'s: text
// there makes any data take the 8 KB mode (from 5632 bytes on) or the 4 KB
// text preset, random bytes there the 4 KB binary preset.
Bytes with_sample(Bytes data, const Bytes& sample) {
    const std::size_t n = data.size();
    const std::size_t from = n >= 12288 ? 9216 : 0;
    const std::size_t count = std::min<std::size_t>(n - from, 3072);
    std::copy_n(sample.begin(), count, data.begin() + static_cast<std::ptrdiff_t>(from));
    return data;
}
Bytes with_text_sample(Bytes data) {
    return with_sample(std::move(data), testing::text(3072, 77));
}
Bytes with_binary_sample(Bytes data) {
    return with_sample(std::move(data), testing::random_bytes(3072, 78));
}

std::string show(const Tokens& tokens, std::size_t from, std::size_t to) {
    std::ostringstream s;
    for (std::size_t i = from; i < std::min(to, tokens.size()); ++i) {
        const Token& t = tokens[i];
        if (t.is_match)
            s << "M" << t.length << "@" << t.distance << ' ';
        else
            s << "L" << unsigned{t.byte} << ' ';
    }
    return s.str();
}

// One failure per entry, at the first token where the lists part.
void expect_same_tokens(const Tokens& model, const Tokens& pass, const std::string& what) {
    const auto parted = std::mismatch(model.begin(), model.end(), pass.begin(), pass.end());
    if (parted.first == model.end() && parted.second == pass.end()) return;
    const auto i = static_cast<std::size_t>(parted.first - model.begin());
    std::size_t offset = 0;
    for (std::size_t k = 0; k < i; ++k) offset += model[k].covers();
    const std::size_t from = i < 3 ? 0 : i - 3;
    ADD_FAILURE() << what << ": token " << i << " (entry offset " << offset << ") differs\n"
                  << "  model: " << show(model, from, i + 5) << "\n"
                  << "  pass:  " << show(pass, from, i + 5);
}

// Compresses the entry twice (long-match scan on and off), decodes both
// streams and compares both token lists with the model's. Returns the model's
// tokens.
Tokens check_entry(const Bytes& data, const std::string& what,
                   std::set<unsigned>* presets_seen = nullptr) {
    const auto n = static_cast<std::uint16_t>(data.size());
    testing::PassRun with_scan = testing::run_pass(data, {true, true});
    testing::PassRun without_scan = testing::run_pass(data, {false, true});
    EXPECT_EQ(with_scan.result, Error::none) << what;
    EXPECT_EQ(without_scan.result, Error::none) << what;
    EXPECT_EQ(testing::decode(with_scan, n), data) << what;
    EXPECT_EQ(testing::decode(without_scan, n), data) << what;

    const std::uint8_t text_flag = with_scan.header.text_flag;
    const testing::ModelFormat format = testing::model_format(text_flag, data.size());
    EXPECT_EQ(with_scan.format.preset, format.preset) << what;
    EXPECT_EQ(with_scan.format.use_literal_tree, format.eight_k) << what;
    if (presets_seen) presets_seen->insert(format.preset);

    const Tokens model = testing::reference_tokens(data, text_flag);
    expect_same_tokens(model, with_scan.tokens, what + ", long-match scan on");
    expect_same_tokens(model, without_scan.tokens, what + ", long-match scan off");
    return model;
}

struct Kind {
    const char* name;
    std::function<Bytes(std::size_t, std::uint32_t)> make;  // size, seed
};

std::vector<Kind> corpus_kinds() {
    using testing::zeros, testing::text, testing::random_bytes, testing::z80_code, testing::mix;
    using N = std::size_t;
    using S = std::uint32_t;
    return {
        {"zeros", [](N n, S) { return zeros(n); }},
        {"one byte value", [](N n, S) { return testing::repeated_byte(n, 0x61); }},
        {"runs", [](N n, S s) { return runs(n, s); }},
        {"text", [](N n, S s) { return text(n, s); }},
        {"random", [](N n, S s) { return random_bytes(n, s); }},
        {"periods 1 to 40", [](N n, S s) { return periods_up_to_40(n, s); }},
        {"periods 17 to 90", [](N n, S s) { return long_periods(n, s); }},
        {"repeated lines", [](N n, S s) { return repeated_lines(n, s); }},
        {"machine code", [](N n, S s) { return z80_code(n, s); }},
        {"mix", [](N n, S s) { return mix(n, s); }},
        {"zeros, text sample", [](N n, S) { return with_text_sample(zeros(n)); }},
        {"runs, text sample", [](N n, S s) { return with_text_sample(runs(n, s)); }},
        {"random, text sample", [](N n, S s) { return with_text_sample(random_bytes(n, s)); }},
        {"periods 1 to 40, text sample",
         [](N n, S s) { return with_text_sample(periods_up_to_40(n, s)); }},
        {"periods 17 to 90, text sample",
         [](N n, S s) { return with_text_sample(long_periods(n, s)); }},
        {"machine code, text sample", [](N n, S s) { return with_text_sample(z80_code(n, s)); }},
        {"mix, text sample", [](N n, S s) { return with_text_sample(mix(n, s)); }},
        {"text, binary sample", [](N n, S s) { return with_binary_sample(text(n, s)); }},
        {"repeated lines, binary sample",
         [](N n, S s) { return with_binary_sample(repeated_lines(n, s)); }},
    };
}

TEST(ReferenceModel, PassTokensEqualTheModelsOverSizesAndKinds) {
    std::vector<std::size_t> sizes = {1,     2,     3,     100,   5631,  5632,  6143,  6144,
                                      6145,  10239, 10240, 10241, 12287, 12288, 12289, 18431,
                                      18432, 20000, 20479, 20480, 25600, 30720, 40000, 65280};

    const std::vector<Kind> kinds = corpus_kinds();

    std::set<unsigned> presets_seen;
    for (std::size_t n : sizes) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const auto seed = static_cast<std::uint32_t>(20 + k);
            check_entry(kinds[k].make(n, seed),
                        std::string(kinds[k].name) + ", " + std::to_string(n) + " bytes",
                        &presets_seen);
        }
    }
    // The corpus reaches both modes and every preset.
    EXPECT_EQ(presets_seen, (std::set<unsigned>{1, 2, 3}));
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Token lit(std::uint8_t b) {
    return Token::literal(b);
}
Token match(unsigned length, unsigned distance) {
    return Token::match(static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance));
}

// The model on its own reads the rules the way the worked cases of the
// format show them: zero history, a run found at distance 2, the oldest copy
// at the compare limit, and a literal deferred for a longer match.
TEST(ReferenceModel, ModelGivesTheWorkedCasesTokens) {
    testing::FreshBytes fresh(2, 12);
    Bytes block, copies;
    fresh.append(block, 400);
    fresh.paste(copies, block);
    fresh.append_before(copies, 100, block);
    fresh.paste(copies, block);
    fresh.append_before(copies, 100, block);
    fresh.paste(copies, block);

    const Bytes digits1 = {'3', '1', '4', '1', '5', '9', '2', '6', '5', '3', '5', '8', '9', '7',
                           '9', '3', '2', '3', '8', '4', '6', '2', '6', '4', '3', '3', '8', '3',
                           '2', '7', '9', '5', '0', '2', '8', '8', '4', '1', '9', '7'};
    const Bytes digits2 = {'1', '6', '1', '8', '0', '3', '3', '9', '8', '8', '7', '4', '9', '8',
                           '9', '4', '8', '4', '8', '2', '0', '4', '5', '8', '6', '8', '3', '4',
                           '3', '6', '5', '6', '3', '8', '1', '1', '7', '7', '2', '0'};
    const Bytes deferral = Bytes{0x78, 0x61, 0x62, 0x63, 0x59} + digits1 +
                           Bytes{0x7A, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x51} + digits2 +
                           Bytes{0x78, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x52};

    struct Case {
        const char* name;
        Bytes data;
        std::size_t from;  // entry offset of the first token looked at
        Tokens expected;   // the tokens from there on
    };
    const Case cases[] = {
        {"1000 zeros",
         testing::zeros(1000),
         0,
         {match(320, 320), match(320, 640), match(320, 960), match(40, 1280)}},
        {"run after xyz",
         Bytes{0x78, 0x79, 0x7A} + Bytes(50, 0x61),
         0,
         {lit(0x78), lit(0x79), lit(0x7A), lit(0x61), lit(0x61), match(48, 2)}},
        {"three copies", copies, 1000, {match(320, 1000), match(80, 1000)}},
        {"deferral", deferral, 94, {lit(0x78), match(7, 49), lit(0x52)}},
    };
    for (const Case& c : cases) {
        const Tokens model = check_entry(c.data, c.name);
        const auto offsets = testing::token_offsets(model);
        const auto at = std::find(offsets.begin(), offsets.end(), c.from);
        ASSERT_NE(at, offsets.end()) << c.name;
        const Tokens tail(model.begin() + (at - offsets.begin()), model.end());
        EXPECT_EQ(tail, c.expected) << c.name << ": " << show(tail, 0, tail.size());
    }
}

// Sizes anywhere from 1 to 65,280 bytes, so that the last chunk and the
// position where the last full cycle stopped fall anywhere.
TEST(ReferenceModel, PassTokensEqualTheModelsAtDrawnSizes) {
    const std::vector<Kind> kinds = corpus_kinds();
    Prng r(90);
    for (unsigned i = 0; i < 120; ++i) {
        const std::size_t n = 1 + r.below(65280);
        const Kind& kind = kinds[r.below(static_cast<unsigned>(kinds.size()))];
        const std::uint32_t seed = r.next();
        check_entry(kind.make(n, seed), std::string(kind.name) + ", " + std::to_string(n) +
                                            " bytes, seed " + std::to_string(seed));
    }
}

// A block of 24 random bytes planted again `distance` bytes later, at several
// places of the entry so that the copies fall into different cycles.
Bytes planted_repeats(Bytes base, unsigned distance, const std::vector<std::size_t>& at,
                      std::uint32_t seed) {
    const Bytes block = testing::random_bytes(24, seed);
    for (std::size_t x : at) {
        std::copy(block.begin(), block.end(), base.begin() + static_cast<std::ptrdiff_t>(x));
        std::copy(block.begin(), block.end(),
                  base.begin() + static_cast<std::ptrdiff_t>(x + distance));
    }
    return base;
}

bool has_match_at(const Tokens& tokens, unsigned distance) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const Token& t) { return t.is_match && t.distance == distance; });
}

TEST(ReferenceModel, RepeatsAroundTheDictionarySize) {
    struct Case {
        const char* name;
        Bytes base;
        unsigned dict_size;
        std::vector<std::size_t> at;  // where the first copies go
    };
    // 4 KB mode: random bytes; the copies land in the first, second and third
    // cycle. 8 KB mode: text, with copies in the second, third and fourth cycle.
    const std::vector<Case> cases = {
        {"4 KB mode", testing::random_bytes(26000, 41), 4096, {300, 7000, 10100, 16000, 21000}},
        {"8 KB mode", testing::text(30000, 42), 8192, {1000, 3100, 5000, 9000, 12000, 15000}},
    };
    for (const Case& c : cases) {
        for (unsigned distance : {c.dict_size - 1, c.dict_size, c.dict_size + 1}) {
            const Bytes data = planted_repeats(c.base, distance, c.at, distance);
            const std::string what =
                std::string(c.name) + ", copies " + std::to_string(distance) + " bytes apart";
            const Tokens model = check_entry(data, what);
            // The planted copies are what this case is about: within the
            // dictionary the model takes them.
            if (distance <= c.dict_size) {
                EXPECT_TRUE(has_match_at(model, distance)) << what;
            }
        }
    }
}

}  // namespace
}  // namespace velmo
