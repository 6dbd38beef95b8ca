// Throughput of the compression pass: compress_entry over 65,280-byte entries
// (the longest an entry can be) of five kinds, on an in-memory disk so the
// figures are the compressor's own. `--write-inputs DIR` writes the same five
// entries as files instead, for comparing other compressors on the same bytes
// (bench/compare.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "implode/compress_pass.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "tests/support/sample_data.h"

namespace velmo {
namespace {

using testing::Bytes;

constexpr std::size_t kEntrySize = 65280;

// Two files in memory: the source (read-only) and the scratch file.
class BenchFiles : public platform::FileServices {
  public:
    static constexpr platform::FileHandle kSource = 3;
    static constexpr platform::FileHandle kScratch = 4;
    const Bytes* source = nullptr;
    Bytes scratch;

    platform::FileHandle create(const char*) override { return kNoFileHere; }
    platform::FileHandle create_exclusive(const char*) override { return kNoFileHere; }
    platform::FileHandle open_read(const char*) override { return kNoFileHere; }
    bool close(platform::FileHandle) override { return true; }
    bool seek(platform::FileHandle f, std::uint64_t offset) override {
        position(f) = offset;
        return true;
    }
    bool seek_end(platform::FileHandle f, std::uint64_t& size) override {
        size = position(f) = f == kSource ? source->size() : scratch.size();
        return true;
    }
    long read(platform::FileHandle f, void* buffer, std::size_t n) override {
        if (f != kSource) return -1;
        std::size_t left = source_at_ < source->size() ? source->size() - source_at_ : 0;
        std::size_t k = n < left ? n : left;
        std::memcpy(buffer, source->data() + source_at_, k);
        source_at_ += k;
        return static_cast<long>(k);
    }
    long write(platform::FileHandle f, const void* buffer, std::size_t n) override {
        if (f != kScratch) return -1;
        if (scratch.size() < scratch_at_ + n) scratch.resize(scratch_at_ + n);
        std::memcpy(scratch.data() + scratch_at_, buffer, n);
        scratch_at_ += n;
        return static_cast<long>(n);
    }
    bool remove(const char*) override { return false; }
    bool identity(platform::FileHandle, platform::FileIdentity&) override { return false; }
    bool identity_of(const char*, platform::FileIdentity&) override { return false; }

  private:
    static constexpr platform::FileHandle kNoFileHere = platform::kNoFile;
    std::uint64_t source_at_ = 0;
    std::uint64_t scratch_at_ = 0;
    std::uint64_t& position(platform::FileHandle f) {
        return f == kSource ? source_at_ : scratch_at_;
    }
};

struct Input {
    const char* name;
    Bytes data;
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = {
        {"text", testing::text(kEntrySize)},
        {"z80_code", testing::z80_code(kEntrySize)},
        {"zeros", testing::zeros(kEntrySize)},
        {"random", testing::random_bytes(kEntrySize)},
        {"short_period", testing::short_period(kEntrySize)},
    };
    return all;
}

void discard_console(const char*, std::size_t) {}

void compress(benchmark::State& state, const Bytes& data) {
    BenchFiles files;
    files.source = &data;
    files.scratch.reserve(2 * kEntrySize);
    platform::FileServices* previous = platform::install_files(&files);
    platform::ConsoleSink previous_console = platform::install_console(discard_console);
    EntryHeader header;
    for (auto _ : state) {
        files.scratch.clear();
        std::uint8_t result = compress_entry(header, BenchFiles::kSource, BenchFiles::kScratch,
                                             static_cast<std::uint16_t>(data.size()), 0);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(header);
    }
    platform::install_console(previous_console);
    platform::install_files(previous);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
    state.counters["packed"] = header.packed_size;
    state.counters["method"] = header.method;
}

int write_inputs(const char* dir) {
    for (const Input& in : inputs()) {
        std::string path = std::string(dir) + "/" + in.name + ".bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return 1;
        bool ok = std::fwrite(in.data.data(), 1, in.data.size(), f) == in.data.size();
        ok = std::fclose(f) == 0 && ok;
        if (!ok) return 1;
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

}  // namespace
}  // namespace velmo

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0)
        return velmo::write_inputs(argv[2]);
    for (const velmo::Input& in : velmo::inputs())
        benchmark::RegisterBenchmark((std::string("compress_entry/") + in.name).c_str(),
                                     [&in](benchmark::State& s) { velmo::compress(s, in.data); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
