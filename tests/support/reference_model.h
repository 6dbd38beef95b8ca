// A plain, slow second model of the compressor's token choice, written apart
// from the compressor's own code so that the two can check each other.
//
// It keeps the same window (zeroed history, fills, slide), the same chunk
// loop, an index that is an explicit list of positions per bucket, and the
// same search and coder rules, but in their simplest form: every candidate of
// a bucket is compared byte by byte, with no quick test, no start test and no
// long-match scan. Those only skip candidates that cannot win, so a plain
// longest match over the same candidates with the same tie rules must give
// the same tokens. Speed is traded away for being easy to read.
#pragma once

#include <cstdint>
#include <vector>

#include "implode/token_trace.h"

namespace velmo::testing {

// What the header's text_flag and data_length select.
struct ModelFormat {
    bool eight_k = false;  // 8 KB mode (literal code, 7 low distance bits)
    unsigned preset = 1;   // tree preset 1, 2 or 3
    friend bool operator==(const ModelFormat&, const ModelFormat&) = default;
};

ModelFormat model_format(std::uint8_t text_flag, std::size_t data_length);

// The tokens of one whole entry (1 to 65,280 bytes), the tail literals
// included, as the pass would emit them for the given text_flag.
std::vector<Token> reference_tokens(const std::vector<std::uint8_t>& data, std::uint8_t text_flag);

}  // namespace velmo::testing
