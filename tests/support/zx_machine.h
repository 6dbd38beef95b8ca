// A 64 KB Spectrum memory image around libz80ex that runs the real unpacker
// binary, with two small stand-ins for ROM code the program calls:
//  - the ROM's RST 16 and CHAN-OPEN, which only collect the printed text;
//  - TR-DOS at #3D13, serving select drive (1), set up for the disk in the
//    drive (#18: a transfer on a drive not set up is a fault), read sectors
//    (5) and write sectors (6) on in-memory TRD disks, as the documentation of
//    those functions describes them. It carries out the call and nothing
//    more: what is written where is the unpacker's decision.
// Every other entry into the ROM, every write below 0x4000 or above the
// unpacker's memory, and every write into the BASIC area other than the
// machine stack and the two system variables the program may set, is
// recorded as a fault. After each stand-in call the registers the real
// routine may change are scrambled, so the program cannot lean on them.
//
// Disk calls cost no time unless a drive model is switched on. The model
// is a plain 300 rpm drive: the disk turns all the time (200 ms a turn,
// 700,000 T-states at 3.5 MHz), a track holds 16 sectors in TR-DOS's order
// 1, 9, 2, 10, ... (or one after another), a sector passes under the head
// in a sixteenth of a turn and is read or written only when its start comes
// round, every cylinder the head moves costs a step, and selecting another
// drive than the current one costs a fixed time. Each drive keeps its own
// head position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo::testing {

class ZxMachine {
  public:
    static constexpr std::uint16_t kBasicIy = 0x5C3A;
    static constexpr std::uint16_t kTrdosEntry = 0x3D13;
    static constexpr std::uint16_t kTrdosError = 23823;
    static constexpr std::uint16_t kTrdosDrive = 23833;
    static constexpr std::uint16_t kScrollCount = 23692;
    static constexpr std::uint16_t kReturnToBasic = 0x2D2B;          // where USR returns
    static constexpr std::uint16_t kRamtop = 0x5FFF;                 // the boot program's CLEAR
    static constexpr std::uint16_t kStackTop = kRamtop - 7;          // the machine stack below it
    static constexpr std::uint16_t kStackFloor = kStackTop - 0x1F8;  // lowest stack byte allowed
    static constexpr std::uint16_t kMemoryStart = 0x6000;  // the unpacker's memory, up to 0xBFFF

    ZxMachine();

    std::array<std::vector<std::uint8_t>, 4> drives;  // TRD images; empty: no disk
    unsigned boot_drive = 0;
    char key = '\r';              // the key pressed at the drive prompt: A-D or ENTER
    long fail_write_number = -1;  // this sector write (0 = the first) reports an error

    struct DriveModel {
        bool on = false;
        bool interleave = true;               // TR-DOS's 1, 9, 2, 10, ...; else 1, 2, 3, ...
        std::uint64_t revolution = 700'000;   // 200 ms
        std::uint64_t track_step = 70'000;    // 20 ms a cylinder
        std::uint64_t drive_switch = 70'000;  // 20 ms to select and settle another drive
    };
    DriveModel drive_model;

    struct Write {
        unsigned drive;
        unsigned position;     // track × 16 + sector
        std::uint64_t tstate;  // when it was written
    };
    struct Call {
        unsigned function;  // 5: read, 6: write
        unsigned drive;
        unsigned position;  // of the first sector
        unsigned count;
        std::uint64_t tstate;  // when the call began
    };

    struct Result {
        bool returned = false;           // came back to BASIC
        std::uint64_t tstates = 0;       // in all, the modelled drive's time included
        std::uint64_t disk_tstates = 0;  // of them, waiting for the modelled drive
        std::string stop;                // why the run ended otherwise
        std::uint16_t iy = 0, sp = 0, alt_hl = 0, ix = 0;
        std::string screen;  // printed text, lines ending in '\n'
        std::vector<Write> writes;
        std::vector<Call> transfers;  // every sector read and write call
        std::vector<std::string> faults;
        unsigned selects = 0;
    };

    // Loads the binary at `address` and calls it as RANDOMIZE USR would,
    // stopping after `tstate_limit` T-states at the latest.
    Result run(const std::uint8_t* image, std::size_t size, std::uint16_t address,
               std::uint64_t tstate_limit);
    // Calls `address` again over the memory as the last run left it.
    Result call(std::uint16_t address, std::uint64_t tstate_limit);

    std::uint8_t memory[65536];

  private:
    struct Impl;
};

}  // namespace velmo::testing
