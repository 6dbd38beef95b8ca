// The Spectrum unpacker's speed: the real binary restores one full-size
// entry (65,280 bytes) of text, of Z80 code and of random data (stored) in
// the emulated Spectrum, from drive A onto drive B, and the T-states it
// takes become KB of output per second at 3.5 MHz.
//
// Each entry is timed three ways: with disk calls that cost nothing (the
// unpacker's own work: decoding, the CRC and the block copies), and on the
// harness's modelled drive, once with TR-DOS's sector order 1, 9, 2, 10, ...
// and once with sectors one after another. The figure counts from the first
// read of the archive's data to the write that catalogues the entry; the
// whole run (tables, prompt, catalogue) is shown beside the first.
//
//   zx_unpack_speed [OTHER.bin [ADDRESS]]
//
// With another unpacker binary (one the build made before a change, say),
// it is measured in the same run and shown first, loaded and started at
// ADDRESS (default 32768).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/sample_data.h"
#include "support/zx_run.h"
#include "zx/unpacker_image.h"

namespace {

using namespace velmo::testing;

constexpr double kClock = 3'500'000.0;

struct Program {
    std::string label;
    Bytes image;
    std::uint16_t address;
};

struct Figure {
    bool ok = false;
    double entry_kbs = 0, whole_kbs = 0;
    unsigned selects = 0;
};

Figure measure(const Program& p, const Bytes& archive, std::size_t n, bool drive, bool interleave) {
    ZxMachine m;
    m.drives[0] = disk_with_archive(archive);
    m.drives[1] = blank_trd();
    m.key = 'B';
    m.drive_model.on = drive;
    m.drive_model.interleave = interleave;
    ZxMachine::Result r =
        m.run(p.image.data(), p.image.size(), p.address, 8 * tstate_ceiling(archive));
    Figure f;
    const ZxMachine::Call* first_read = nullptr;
    const ZxMachine::Call* catalogued = nullptr;
    for (const ZxMachine::Call& c : r.transfers) {
        if (!first_read && c.function == 5 && c.drive == 0 && c.position >= 16) first_read = &c;
        if (!catalogued && c.function == 6 && c.drive == 1 && c.position < 8) catalogued = &c;
    }
    std::size_t written = 0;
    for (const ZxMachine::Write& w : r.writes)
        if (w.drive == 1 && w.position >= 16) ++written;
    if (!r.returned || !first_read || !catalogued || written != n / 256) {
        std::printf("  the run failed: %s\n%s\n", r.stop.c_str(), r.screen.c_str());
        return f;
    }
    double kb = static_cast<double>(n) / 1024.0;
    f.ok = true;
    f.entry_kbs = kb / (static_cast<double>(catalogued->tstate - first_read->tstate) / kClock);
    f.whole_kbs = kb / (static_cast<double>(r.tstates) / kClock);
    f.selects = r.selects;
    return f;
}

bool read_binary(const char* path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !out.empty();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Program> programs;
    if (argc > 1) {
        Program other{argv[1], {}, 32768};
        if (!read_binary(argv[1], other.image)) {
            std::fprintf(stderr, "zx_unpack_speed: cannot read %s\n", argv[1]);
            return 1;
        }
        if (argc > 2) other.address = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 0));
        programs.push_back(other);
    }
    programs.push_back({"this build",
                        Bytes(velmo::zx::kUnpackerImage,
                              velmo::zx::kUnpackerImage + velmo::zx::kUnpackerImageSize),
                        velmo::zx::kUnpackerAddress});

    const std::size_t n = 65280;
    struct Kind {
        const char* name;
        Bytes archive;
    };
    const Kind kinds[] = {{"text", make_archive("SPEED.TXT", text(n, 1), 255)},
                          {"Z80 code", make_archive("SPEED.BIN", z80_code(n, 1), 255)},
                          {"stored", make_archive("SPEED.BIN", random_bytes(n, 1), 255)}};
    std::printf(
        "Spectrum unpacker, emulated Z80 at 3.5 MHz, one entry of %zu bytes, A to B,\n"
        "KB of output per second (selects: drive selects in the run):\n\n",
        n);
    std::printf("%-9s %-7s  %9s %9s  %12s %8s  %10s\n", "", "", "CPU only", "whole run",
                "drive 1,9,2..", "selects", "drive 1,2,3");
    for (const Kind& k : kinds) {
        for (const Program& p : programs) {
            Figure cpu = measure(p, k.archive, n, false, false);
            Figure inter = measure(p, k.archive, n, true, true);
            Figure seq = measure(p, k.archive, n, true, false);
            if (!cpu.ok || !inter.ok || !seq.ok) return 1;
            double packed = 100.0 * static_cast<double>(k.archive.size()) / static_cast<double>(n);
            std::printf("%-9s %5.1f%%   %9.2f %9.2f  %12.2f %8u  %10.2f   %s\n", k.name, packed,
                        cpu.entry_kbs, cpu.whole_kbs, inter.entry_kbs, inter.selects, seq.entry_kbs,
                        p.label.c_str());
        }
    }
    return 0;
}
