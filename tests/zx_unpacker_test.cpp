// The real Z80 unpacker in an emulated Spectrum: it restores archives onto
// an in-memory TRD exactly as unvelmo extracts them.
#include <gtest/gtest.h>

#include "support/sample_data.h"
#include "support/zx_run.h"

namespace velmo::testing {
namespace {

void debug_one(const char* name, const Bytes& src) {
    Bytes archive = make_archive(name, src, 100);
    ASSERT_FALSE(archive.empty());
    ZxMachine m;
    m.drives[0] = disk_with_archive(archive);
    m.drives[1] = blank_trd();
    m.key = 'B';
    ZxMachine::Result r = run_unpacker(m, tstate_ceiling(archive));
    std::cout << r.screen << "\n" << r.stop << " T=" << r.tstates << "\n";
    for (auto& f : r.faults) std::cout << f << "\n";
    EXPECT_TRUE(r.returned);
    Extraction x = extract_with_unvelmo(archive);
    const Bytes& got = m.drives[1];
    for (std::size_t i = 0; i < x.files[0].data.size(); ++i)
        if (got[16 * 256 + i] != x.files[0].data[i]) {
            std::cout << "first difference at " << i << "\n";
            for (std::size_t k = i; k < i + 8; ++k)
                std::cout << int(got[16 * 256 + k]) << "/" << int(x.files[0].data[k]) << " ";
            std::cout << "\n";
            for (std::size_t k = 0; k < 40; ++k) std::cout << int(archive[k]) << " ";
            for (auto w : r.writes) std::cout << w.drive << ":" << w.position << " ";
            break;
        }
}
TEST(ZxUnpacker, Debug) {
    debug_one("R.BIN", random_bytes(3000, 1));
    debug_one("T.BIN", text(3000, 1));
    debug_one("Z.BIN", z80_code(3000, 1));
    debug_one("N.BIN", text(9000, 1));
}
}  // namespace
}  // namespace velmo::testing
