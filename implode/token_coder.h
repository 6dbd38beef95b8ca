// The token coders: literal or match at each position, with one step of lazy
// matching, written straight into the bit buffer.
//
// The trade-off: a match shorter than 8 bytes is checked against the match at
// the next position (a lookahead search whose floor is the first length, so
// its quick test throws out nearly every candidate), and a longer lookahead
// match may be carried on from position to position (the deferral chain)
// without a new first search. Longer matches are taken at once.
#pragma once

#include <cstdint>

#include "implode/compressor_state.h"
#include "implode/token_trace.h"

namespace velmo {

// The coder of a mode for a pass with the given options: the plain coder for
// normal runs, a recording one when an observer is set, and one without the
// long-match scan when that is switched off.
TokenCoder select_token_coder(bool mode_8k, const PassOptions& options);

}  // namespace velmo
