#include "support/compress_run.h"

#include <gtest/gtest.h>

#include "implode/compressor.h"
#include "implode/stream_reader.h"
#include "programs/velmo/console_report.h"
#include "support/console_capture.h"
#include "support/scratch_oracle.h"

namespace velmo::testing {
namespace {

// Writes straight into the given PassRun, which must outlive it.
class Recorder : public TokenObserver {
  public:
    explicit Recorder(PassRun& run) : run_(run) {}
    void pass_started(const StreamFormat& format) override { run_.format = format; }
    void token(const velmo::Token& token) override { run_.tokens.push_back(token); }

  private:
    PassRun& run_;
};

}  // namespace

PassRun run_pass(MemoryFiles& disk, std::uint16_t data_length, std::uint64_t data_offset,
                 PassSettings settings) {
    PassRun run;
    Recorder recorder(run);
    PassOptions options;
    // With trace off the pass gets no observer: run.tokens stays empty and run.format keeps its
    // initial value.
    options.observer = settings.trace ? &recorder : nullptr;
    options.long_match_scan = settings.long_match_scan;
    Compressor compressor(options);
    ConsoleReport report;
    {
        ScopedFiles scope(disk);
        ConsoleCapture console;
        platform::FileHandle source = disk.open_read(kSourceName);
        platform::FileHandle scratch = disk.create(kScratchName);
        run.result = compress_entry(compressor, report, run.header, source, scratch, data_length,
                                    data_offset);
        disk.close(source);
        disk.close(scratch);
        // A copy is needed, since text() refers to a buffer that the next capture clears.
        run.console = console.text();
    }
    // If fail_create kept the scratch file from being made and the disk has none, this lookup adds
    // an empty one and the stream is empty.
    run.stream = disk.disk[kScratchName];
    return run;
}

PassRun run_pass(const std::vector<std::uint8_t>& data, PassSettings settings) {
    MemoryFiles disk;
    disk.disk[kSourceName] = data;
    // The data must fit 16 bits: 65535 bytes is the longest, and 65536 would become a length of 0.
    return run_pass(disk, static_cast<std::uint16_t>(data.size()), 0, settings);
}

std::vector<std::uint8_t> decode(const PassRun& run, std::uint16_t data_length) {
    std::vector<std::uint8_t> out(data_length);
    StreamReadResult r = read_entry_stream(run.header.text_flag, data_length, run.stream.data(),
                                           run.stream.size(), out.data());
    // The count is checked as well as the error, so a stream that ends early without one still
    // fails the test.
    if (r.error != StreamError::none || r.bytes_out != data_length) {
        ADD_FAILURE() << "stream does not decode: " << describe(r.error) << " after " << r.bytes_out
                      << " of " << data_length << " bytes";
        return {};
    }
    return out;
}

// A running sum of what the tokens cover: tokens covering 1, 3 and 2 bytes start at 0, 1 and 4.
std::vector<std::size_t> token_offsets(const std::vector<velmo::Token>& tokens) {
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    for (const auto& t : tokens) {
        offsets.push_back(at);
        at += t.covers();
    }
    return offsets;
}

}  // namespace velmo::testing
