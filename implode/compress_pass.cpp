// The compression pass over one entry: sample test, mode and tree preset,
// the chunk loop into the scratch file, and the four header fields.
//
// The pass reports what the bare pass would hide: a source that delivered
// fewer bytes than the entry holds (error 7) and a scratch file that did not
// take every byte written to it (error 5). Either way the entry is left
// stored, never imploded from an incomplete stream.
#include "implode/compress_pass.h"

#include <cstring>

#include "archive/file_ops.h"
#include "checksum/crc32.h"
#include "implode/chunk_loop.h"
#include "implode/compressor_state.h"
#include "implode/match_index.h"
#include "implode/text_sample.h"
#include "implode/token_coder.h"
#include "shell/console.h"

namespace velmo {
namespace {

constexpr std::uint8_t kErrorScratch = 5;
constexpr std::uint8_t kErrorSource = 7;

CompressorState g_state;
PassOptions g_options;

ImplodeMode make_mode(bool mode_8k, const PassOptions& options) {
    ImplodeMode mode;
    if (mode_8k) {
        mode = {Mode8K::kLiteralTree,
                Mode8K::kChunkSize,
                Mode8K::kDictSize,
                Mode8K::kMinMatch,
                kMaxMatch,
                Mode8K::kIndexReach,
                index_builder_8k,
                nullptr};
    } else {
        mode = {Mode4K::kLiteralTree,
                Mode4K::kChunkSize,
                Mode4K::kDictSize,
                Mode4K::kMinMatch,
                kMaxMatch,
                Mode4K::kIndexReach,
                index_builder_4k,
                nullptr};
    }
    mode.token_coder = select_token_coder(mode_8k, options);
    return mode;
}

// Selects the mode, prepares the pass and runs the chunk loop; afterwards
// every byte of the stream has been handed to the output staging buffer.
void run_implode(CompressorState& s, std::uint16_t data_length, std::uint8_t text_flag) {
    s.progress_done = 0;
    put_text(text::kImploding);
    put_text(text::kPercentField);
    reset_bit_writer(s.writer);

    // The reader takes its format from the same two header fields.
    s.format = stream_format_for(text_flag, data_length);
    s.mode = make_mode(s.format.use_literal_tree, s.options);
    build_tree_pair(tree_preset(s.format.preset), s.codes.length_tree, s.codes.distance_tree);
    std::memset(s.window, 0, s.mode.history_size());
    if (s.options.observer != nullptr) s.options.observer->pass_started(s.format);

    implode_chunks(s);
    drain_bit_buffer(s.writer);
    put_text(text::kFourBackspaces);
}

}  // namespace

CompressorState& compressor_state() {
    return g_state;
}

std::uint8_t* io_area() {
    return g_state.io_area;
}

PassOptions set_pass_options(const PassOptions& options) {
    PassOptions previous = g_options;
    g_options = options;
    return previous;
}

std::uint8_t compress_entry(EntryHeader& header, platform::FileHandle source,
                            platform::FileHandle scratch, std::uint16_t data_length,
                            std::uint64_t data_offset) {
    CompressorState& s = g_state;
    platform::FileServices& files = platform::files();
    s.options = g_options;
    s.source = source;
    s.data_length = data_length;

    s.bytes_read = 0;
    s.input_count = 0;
    s.input_cursor = 0;
    s.crc_register = kCrcStart;
    s.staging = OutputStaging{s.output_staging(), 0, scratch, false};
    s.writer.staging = &s.staging;
    bool scratch_ok = files.seek(scratch, 0);
    bool source_ok = files.seek(source, data_offset);

    build_codes(kLiteralValues, literal_lengths, s.codes.literal_codes);
    // The sample goes into the window, which is free until the history area
    // is cleared for the chunk loop.
    const std::uint16_t delivered = read_block(source, s.window, kSampleSize);
    const std::uint8_t text_flag = literal_sample_test(s.window, data_length, delivered);
    source_ok = files.seek(source, data_offset) && source_ok;

    run_implode(s, data_length, text_flag);
    write_staging_rest(s.staging);

    std::uint64_t stream_size = 0;
    scratch_ok = files.seek_end(scratch, stream_size) && scratch_ok && !s.staging.write_failed;

    std::uint8_t result = 0;
    if (!source_ok || s.bytes_read != data_length) {
        result = kErrorSource;
    } else if (!scratch_ok) {
        result = kErrorScratch;
    }
    if (result == 0 && stream_size < data_length) {
        header.method = kMethodImploded;
        header.packed_size = static_cast<std::uint16_t>(stream_size);
    } else {
        header.method = kMethodStored;
        header.packed_size = data_length;
    }
    header.text_flag = text_flag;
    header.crc = s.crc_register;
    return result;
}

}  // namespace velmo
