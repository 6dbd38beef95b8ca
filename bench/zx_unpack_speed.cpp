// The Spectrum unpacker's speed: the real binary restores one full-size
// entry (65,280 bytes) of text, of Z80 code and of random data in the
// emulated Spectrum, and the T-states it takes become KB of output per
// second at 3.5 MHz. Disk and screen calls cost nothing here (they are
// stand-ins), so the figures are the unpacker's own work: decoding, the
// CRC and the block copies. "steady" counts from the entry's first sector
// to its last; "whole run" includes building the tables and the catalogue.
#include <cstdio>

#include "support/sample_data.h"
#include "support/zx_run.h"

namespace {

using namespace velmo::testing;

constexpr double kClock = 3'500'000.0;

void measure(const char* kind, const Bytes& data) {
    Bytes archive = make_archive("SPEED.BIN", data, 255);
    ZxMachine m;
    m.drives[0] = disk_with_archive(archive);
    m.drives[1] = blank_trd();
    m.key = 'B';
    ZxMachine::Result r = run_unpacker(m, tstate_ceiling(archive));
    std::vector<ZxMachine::Write> data_writes;
    for (const auto& w : r.writes)
        if (w.position >= 16) data_writes.push_back(w);
    if (!r.returned || data_writes.size() != data.size() / 256 ||
        r.screen.find("  1 files restored") == std::string::npos) {
        std::printf("%-8s the run failed: %s\n%s", kind, r.stop.c_str(), r.screen.c_str());
        return;
    }
    double steady_t = static_cast<double>(data_writes.back().tstate - data_writes.front().tstate);
    double steady_kb = static_cast<double>(data_writes.size() - 1) * 256 / 1024.0;
    double whole_kb = static_cast<double>(data.size()) / 1024.0;
    double packed = 100.0 * static_cast<double>(archive.size()) / static_cast<double>(data.size());
    std::printf("%-8s %6.1f%% packed  %6.2f KB/s steady  %6.2f KB/s whole run  (%llu T-states)\n",
                kind, packed, steady_kb / (steady_t / kClock),
                whole_kb / (static_cast<double>(r.tstates) / kClock),
                static_cast<unsigned long long>(r.tstates));
}

}  // namespace

int main() {
    const std::size_t n = 65280;
    std::printf("Spectrum unpacker, emulated Z80 at 3.5 MHz, one entry of %zu bytes:\n", n);
    measure("text", text(n, 1));
    measure("Z80 code", z80_code(n, 1));
    measure("random", random_bytes(n, 1));
    return 0;
}
