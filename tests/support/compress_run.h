// Runs the compression pass over bytes on an in-memory disk and keeps what
// a test looks at: the result, the header fields, the scratch file's stream,
// the tokens the pass emitted and the console output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/errors.h"
#include "implode/stream_format.h"
#include "implode/token_trace.h"
#include "support/memory_files.h"

namespace velmo::testing {

struct PassRun {
    Error result = Error::none;
    EntryHeader header;
    std::vector<std::uint8_t> stream;  // the scratch file after the pass
    std::vector<velmo::Token> tokens;
    StreamFormat format{};
    std::string console;
};

inline constexpr char kSourceName[] = "source";
inline constexpr char kScratchName[] = "scratch";  // the pass's sink here

struct PassSettings {
    bool long_match_scan = true;
    bool trace = true;
};

// Compresses data_length bytes at data_offset of the disk's file "source"
// into its file "scratch". The disk's failure switches apply.
PassRun run_pass(MemoryFiles& disk, std::uint16_t data_length, std::uint64_t data_offset = 0,
                 PassSettings settings = {});

// Compresses `data` as one whole entry.
PassRun run_pass(const std::vector<std::uint8_t>& data, PassSettings settings = {});

// The entry's bytes, decoded from the run's stream with the format its
// header names; empty with a failure message when the stream does not decode
// to exactly data_length bytes.
std::vector<std::uint8_t> decode(const PassRun& run, std::uint16_t data_length);

// Entry offset of every token (its first byte), in order.
std::vector<std::size_t> token_offsets(const std::vector<velmo::Token>& tokens);

}  // namespace velmo::testing
