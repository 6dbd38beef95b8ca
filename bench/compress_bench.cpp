// Throughput of the compression pass: one Compressor over 65,280-byte entries
// (the longest an entry can be) of five kinds, memory to memory, so the
// figures are the compressor's own. `--write-inputs DIR` writes the same five
// entries as files instead, for comparing other compressors on the same bytes
// (bench/compare.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "implode/compressor.h"
#include "tests/support/sample_data.h"

namespace velmo {
namespace {

using testing::Bytes;

constexpr std::size_t kEntrySize = 65280;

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

void compress(benchmark::State& state, const Bytes& data) {
    Compressor compressor;
    VectorSink sink;
    sink.bytes.reserve(2 * kEntrySize);
    PassResult result;
    for (auto _ : state) {
        sink.bytes.clear();
        result = compressor.compress(data.data(), static_cast<std::uint16_t>(data.size()), sink);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
    state.counters["packed"] = result.packed_size;
    state.counters["method"] = result.method;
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
