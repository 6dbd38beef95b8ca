// The compression pass over one entry: sample test, mode and tree preset, the
// chunk loop into the sink, and the result the entry's header is filled from.
//
// The pass reports what the bare pass would hide: a reader that delivered
// fewer bytes than the entry holds, and a sink that did not take every byte.
// Either way the entry is left stored, never imploded from an incomplete
// stream.
#include "implode/compressor.h"

#include <array>
#include <cstring>

#include "checksum/crc32.h"
#include "implode/chunk_loop.h"
#include "implode/code_tables.h"
#include "implode/compressor_state.h"
#include "implode/match_index.h"
#include "implode/text_sample.h"
#include "implode/token_coder.h"

namespace velmo {
namespace {

ImplodeMode make_mode(const ModeFacts& facts, const PassOptions& options) {
    const bool mode_8k = &facts == &kFacts8K;
    return {facts.use_literal_tree,
            facts.chunk_size,
            facts.dict_size,
            facts.min_match,
            facts.index_reach,
            static_cast<std::uint16_t>(mode_8k ? Mode8K::kZeroReach : Mode4K::kZeroReach),
            mode_8k ? index_builder_8k : index_builder_4k,
            select_token_coder(mode_8k, options)};
}

// The codes of the three presets, built once: they follow from the built-in
// tables alone, and building them for every pass cost more than a small
// entry's search.
const StreamCodes& preset_codes(unsigned preset) {
    static const std::array<StreamCodes, std::size(kTreePresets)> all = [] {
        std::array<StreamCodes, std::size(kTreePresets)> built{};
        for (unsigned p = 1; p <= built.size(); ++p) {
            StreamCodes& codes = built[p - 1];
            build_codes(kLiteralValues, literal_lengths, codes.literal_codes);
            build_tree_pair(tree_preset(p), codes.length_tree, codes.distance_tree);
        }
        return built;
    }();
    return all[preset - 1];
}

// Selects the mode, prepares the pass and runs the chunk loop; afterwards
// every byte of the stream has been handed to the output staging buffer.
void run_implode(CompressorState& s, std::uint16_t data_length, std::uint8_t text_flag) {
    s.progress_done = 0;
    reset_bit_writer(s.writer);

    // The reader takes its format from the same two header fields.
    s.format = stream_format_for(text_flag, data_length);
    s.mode = make_mode(mode_facts(s.format), s.options);
    s.codes = preset_codes(s.format.preset);
    if (s.options.observer != nullptr) s.options.observer->pass_started(s.format);

    implode_chunks(s);
    drain_bit_buffer(s.writer);
}

// Reads bytes that are already in memory.
class MemoryReader : public EntryReader {
  public:
    MemoryReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(std::uint32_t offset, std::uint8_t* buffer, std::size_t n) override {
        if (offset >= size_) return 0;
        if (n > size_ - offset) n = size_ - offset;
        std::memcpy(buffer, data_ + offset, n);
        return n;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

// All of the pass's storage, taken here and only here: a refused allocation
// can only come from making a Compressor, never from a pass. The record is
// not cleared (a pass writes what it reads, and what lies past an entry's
// end never counts), so its pages are touched only as passes use them; only
// the zero history is cleared, and no pass writes there.
Compressor::Compressor(PassOptions options) : state_(new CompressorState) {
    std::memset(state_->buffer, 0, kZeroHistory);
    state_->options = options;
}

Compressor::~Compressor() = default;

std::uint8_t* Compressor::io_area() {
    return state_->io_area;
}

PassResult Compressor::compress(const std::uint8_t* data, std::uint16_t data_length,
                                StreamSink& sink, PassProgress* progress) {
    MemoryReader reader(data, data_length);
    return compress(reader, data_length, sink, progress);
}

PassResult Compressor::compress(const std::uint8_t* data, std::size_t available,
                                std::uint16_t data_length, StreamSink& sink,
                                PassProgress* progress) {
    MemoryReader reader(data, available < data_length ? available : data_length);
    return compress(reader, data_length, sink, progress);
}

PassResult Compressor::compress(EntryReader& reader, std::uint16_t data_length, StreamSink& sink,
                                PassProgress* progress) {
    CompressorState& s = *state_;
    s.reader = &reader;
    s.progress = progress;
    s.data_length = data_length;

    s.bytes_read = 0;
    s.input_count = 0;
    s.crc_register = kCrcStart;
    s.staging = OutputStaging{s.output_staging(), 0, &sink, 0, false};
    s.writer.staging = &s.staging;

    // The sample goes where the entry's first bytes will be; the fills read
    // them again. Only the entry's own bytes are judged, so only they are
    // read.
    const std::size_t sample = data_length < kSampleSize ? data_length : kSampleSize;
    std::size_t delivered = reader.read(0, s.entry(), sample);
    if (delivered > sample) delivered = sample;
    const std::uint8_t text_flag =
        literal_sample_test(s.entry(), data_length, static_cast<std::uint16_t>(delivered));

    run_implode(s, data_length, text_flag);
    write_staging_rest(s.staging);

    PassResult result;
    if (s.bytes_read != data_length) {
        result.status = PassStatus::short_read;
    } else if (s.staging.write_failed) {
        result.status = PassStatus::short_write;
    }
    if (result.status == PassStatus::ok && s.staging.stream_size < data_length) {
        result.method = kMethodImploded;
        result.packed_size = static_cast<std::uint16_t>(s.staging.stream_size);
    } else {
        result.method = kMethodStored;
        result.packed_size = data_length;
    }
    result.text_flag = text_flag;
    result.crc = s.crc_register;
    return result;
}

}  // namespace velmo
