// The emulated Spectrum and its ROM stand-ins.
#include "support/zx_machine.h"

#include <z80ex/z80ex.h>

#include <cstring>
#include <memory>

#include "zx/boot_disk.h"

namespace velmo::testing {

// The header repeats these two addresses as plain numbers. If the boot program or the memory map
// moves, the build stops here instead of the fence judging writes by old limits.
static_assert(ZxMachine::kRamtop == zx::kBootClear && ZxMachine::kMemoryStart == zx::kMemoryStart,
              "the fence follows the boot program's CLEAR and the unpacker's memory map");

namespace {

constexpr std::uint16_t kPrint = 0x0010;
constexpr std::uint16_t kChanOpen = 0x1601;
constexpr std::size_t kSectorSize = 256;

// The state of one call, which the libz80ex callbacks receive as their user pointer. It is built
// anew for each call, so head positions, the write count, the key timing and the drive set-up
// start over, while memory and disks carry on in the machine.
struct Context {
    ZxMachine& machine;
    ZxMachine::Result& result;
    std::uint16_t unpacker_end;
    unsigned port_reads = 0;
    unsigned current_drive;
    long writes_done = 0;
    std::uint32_t scramble = 0x12345678;
    std::string line;  // the line being printed
    std::size_t column = 0;
    bool configured[4] = {};    // #18 has read the disk's layout (the boot drive's at boot)
    unsigned cylinder[4] = {};  // where each drive's head is, for the drive model

    // Keeps the first 20 faults, so a program that runs wild does not fill the test log.
    void fault(const std::string& what) {
        if (result.faults.size() < 20) result.faults.push_back(what);
    }

    // A xorshift generator with a fixed seed: register noise is the same in every run, so a
    // failure can be repeated. The state must not start at 0, because it would then stay 0.
    std::uint16_t noise() {
        scramble ^= scramble << 13;
        scramble ^= scramble >> 17;
        scramble ^= scramble << 5;
        return static_cast<std::uint16_t>(scramble);
    }
};

std::string hex(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "#";
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
    return s;
}

Z80EX_BYTE read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* user) {
    return static_cast<Context*>(user)->machine.memory[address];
}

// The fence for each byte the program writes. ROM writes are dropped, as on the real machine;
// other stray writes are recorded but still carried out, so the run goes on with the memory the
// program expects. Allowed are 6000h-BFFFh, the stack area 5E00h-5FFFh and two system variables.
void write_memory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
    Context& c = *static_cast<Context*>(user);
    if (address < 0x4000) {
        c.fault("write into the ROM at " + hex(address));
        return;
    }
    bool own = address >= ZxMachine::kMemoryStart && address < c.unpacker_end;
    bool stack = address >= ZxMachine::kStackFloor && address <= ZxMachine::kRamtop;
    bool allowed_variable = address == ZxMachine::kTrdosError || address == ZxMachine::kScrollCount;
    if (!own && !stack && !allowed_variable)
        c.fault("write outside the unpacker's memory at " + hex(address));
    c.machine.memory[address] = value;
}

// Keyboard: the chosen key is up for the first reads, then held down.
Z80EX_BYTE read_port(Z80EX_CONTEXT*, Z80EX_WORD port, void* user) {
    Context& c = *static_cast<Context*>(user);
    // The keyboard answers on even ports only. Odd ports read as FFh and do not count towards the
    // 40 reads after which the key goes down.
    if ((port & 1) != 0) return 0xFF;
    ++c.port_reads;
    if (c.port_reads < 40) return 0xFF;
    std::uint8_t row = static_cast<std::uint8_t>(port >> 8);
    std::uint8_t value = 0xFF;
    // A 0 bit in the high address byte selects a half row, and a pressed key reads as 0. For A,
    // port FDFEh gives row FDh; FDh & 02h is 0, so bit 0 is cleared and the result is FEh. A read
    // with several rows selected sees the key as well.
    auto press = [&](std::uint8_t half_row, unsigned bit) {
        if ((row & half_row) == 0) value = static_cast<std::uint8_t>(value & ~(1u << bit));
    };
    switch (c.machine.key) {
        case 'A':
            press(0x02, 0);
            break;  // #FDFE bit 0
        case 'B':
            press(0x80, 4);
            break;  // #7FFE bit 4
        case 'C':
            press(0x01, 3);
            break;  // #FEFE bit 3
        case 'D':
            press(0x02, 2);
            break;  // #FDFE bit 2
        default:
            press(0x40, 0);
            break;  // ENTER: #BFFE bit 0
    }
    return value;
}

void write_port(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}

Z80EX_BYTE read_interrupt(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

// Does the work of the routine's final RET: takes the low byte, then the high byte of the return
// address from the stack and raises SP by 2. The program goes on after its CALL or RST.
void return_from_call(Z80EX_CONTEXT* cpu, Context& c) {
    std::uint16_t sp = z80ex_get_reg(cpu, regSP);
    std::uint16_t pc =
        static_cast<std::uint16_t>(c.machine.memory[sp] | c.machine.memory[(sp + 1) & 0xFFFF] << 8);
    z80ex_set_reg(cpu, regSP, static_cast<std::uint16_t>(sp + 2));
    z80ex_set_reg(cpu, regPC, pc);
}

// SP, PC and IY are left alone. With `alternates` HL' and IX are lost too, although BASIC needs
// them back, so the program has to save them around its TR-DOS calls; the check at the end of
// call() shows whether it did.
void scramble(Z80EX_CONTEXT* cpu, Context& c, bool alternates) {
    for (Z80_REG_T r : {regAF, regBC, regDE, regHL}) z80ex_set_reg(cpu, r, c.noise());
    if (alternates)
        for (Z80_REG_T r : {regAF_, regBC_, regDE_, regHL_, regIX})
            z80ex_set_reg(cpu, r, c.noise());
}

void print(Context& c, std::uint8_t ch) {
    if (ch == 13) {
        c.result.screen += c.line + "\n";
        c.line.clear();
        c.column = 0;
    } else if (ch == 8) {
        // Code 8 only moves back; the text stays until it is overwritten. After "10%", three of
        // them and "20%", the line holds "20%", so only the last state of a progress display
        // reaches the screen text.
        if (c.column > 0) --c.column;
    } else if (ch >= 32 && ch < 128) {
        if (c.column < c.line.size())
            c.line[c.column] = static_cast<char>(ch);
        else
            c.line += static_cast<char>(ch);
        ++c.column;
    } else {
        c.fault("printed control or token code " + std::to_string(ch));
    }
}

// The modelled drive: moves the head to the sector's cylinder, waits for
// the sector to come round and lets it pass. Time only moves on.
void pass_sector(Context& c, unsigned position) {
    const ZxMachine::DriveModel& model = c.machine.drive_model;
    if (!model.on) return;
    std::uint64_t before = c.result.tstates;
    // A cylinder is two logical tracks of 16 sectors, one on each side, so going from one side to
    // the other costs no step.
    unsigned cylinder = position / 32;
    unsigned& head = c.cylinder[c.current_drive];
    c.result.tstates += model.track_step * (cylinder > head ? cylinder - head : head - cylinder);
    head = cylinder;
    unsigned sector = position % 16;
    // With interleave, sectors 0-7 take the even slots and 8-15 the odd ones: sector 1 is in slot
    // 2, sector 8 in slot 1.
    unsigned slot = model.interleave ? (sector < 8 ? 2 * sector : 2 * (sector - 8) + 1) : sector;
    std::uint64_t slot_time = model.revolution / 16;
    std::uint64_t phase = c.result.tstates % model.revolution;
    std::uint64_t start = slot * slot_time;
    // Adding a full turn before subtracting keeps the unsigned difference from wrapping. With the
    // default timing a slot is 43,750 T-states: straight after sector 0 the phase is 43,750 and
    // sector 1 starts at 87,500, so it costs one slot of waiting and one of passing. A program
    // that comes one T-state late waits almost a whole turn.
    c.result.tstates += (start + model.revolution - phase) % model.revolution + slot_time;
    c.result.disk_tstates += c.result.tstates - before;
}

// TR-DOS: C = function. Track D and sector E are the logical track and the
// 0-based sector; B sectors move to or from HL.
void trdos(Z80EX_CONTEXT* cpu, Context& c) {
    ZxMachine& m = c.machine;
    unsigned function = z80ex_get_reg(cpu, regBC) & 0xFF;
    unsigned error = 0;
    if (function == 1) {
        unsigned drive = z80ex_get_reg(cpu, regAF) >> 8;
        if (drive > 3) {
            c.fault("select of drive " + std::to_string(drive));
        } else {
            // Only a real change of drive costs time, but repeated selects of the same drive are
            // counted in `selects` too.
            if (drive != c.current_drive && m.drive_model.on) {
                c.result.tstates += m.drive_model.drive_switch;
                c.result.disk_tstates += m.drive_model.drive_switch;
            }
            c.current_drive = drive;
            ++c.result.selects;
        }
    } else if (function == 0x18) {
        if (m.drives[c.current_drive].empty())
            error = 1;
        else
            c.configured[c.current_drive] = true;
        pass_sector(c, 8);  // it reads the disk-info sector
    } else if (function == 5 || function == 6) {
        // Each drive needs its own #18 call before its first transfer. A missing one is recorded
        // and the transfer still goes ahead.
        if (!c.configured[c.current_drive])
            c.fault("sector transfer on drive " + std::to_string(c.current_drive) +
                    " before TR-DOS was set up for its disk (#18)");
        unsigned count = z80ex_get_reg(cpu, regBC) >> 8;
        unsigned de = z80ex_get_reg(cpu, regDE);
        unsigned position = (de >> 8) * 16 + (de & 0xFF);
        unsigned address = z80ex_get_reg(cpu, regHL);
        std::vector<std::uint8_t>& disk = m.drives[c.current_drive];
        // Logged before the checks, so refused calls appear in `transfers` as well, with the time
        // at which they began.
        c.result.transfers.push_back(
            {function, c.current_drive, position, count, c.result.tstates});
        if ((de & 0xFF) > 15 || count == 0 || disk.empty() ||
            (position + count) * kSectorSize > disk.size()) {
            c.fault("sector transfer outside the disk: function " + std::to_string(function) +
                    " track " + std::to_string(de >> 8) + " sector " + std::to_string(de & 0xFF) +
                    " count " + std::to_string(count));
            error = 1;
        } else if (address < 0x4000 || address + count * kSectorSize > 0x10000) {
            c.fault("sector transfer to or from " + hex(address));
            error = 1;
        } else if (function == 5) {
            for (unsigned s = 0; s < count; ++s) pass_sector(c, position + s);
            // Goes through write_memory, so sectors read to a place outside the unpacker's memory
            // are recorded as faults like any other write.
            for (unsigned i = 0; i < count * kSectorSize; ++i)
                write_memory(cpu, static_cast<Z80EX_WORD>(address + i),
                             disk[position * kSectorSize + i], &c);
        } else {
            for (unsigned s = 0; s < count; ++s) {
                // Counts sector writes over the whole run, the failing one included, so a retry
                // succeeds. With fail_write_number 2, a first call for 4 sectors writes two, then
                // reports the error; those two stay on the disk.
                if (c.writes_done++ == m.fail_write_number) {
                    error = 1;
                    break;
                }
                pass_sector(c, position + s);
                std::memcpy(&disk[(position + s) * kSectorSize],
                            &m.memory[address + s * kSectorSize], kSectorSize);
                c.result.writes.push_back({c.current_drive, position + s, c.result.tstates});
            }
        }
    } else {
        c.fault("TR-DOS function " + std::to_string(function) + " is not served");
        error = 1;
    }
    scramble(cpu, c, true);
    m.memory[ZxMachine::kTrdosError] = static_cast<std::uint8_t>(error);
    return_from_call(cpu, c);
}

}  // namespace

ZxMachine::ZxMachine() {
    std::memset(memory, 0, sizeof memory);
}

// The image must fit between `address` and the end of the 64 KB; the copy does not check it.
ZxMachine::Result ZxMachine::run(const std::uint8_t* image, std::size_t size, std::uint16_t address,
                                 std::uint64_t tstate_limit) {
    std::memcpy(memory + address, image, size);
    return call(address, tstate_limit);
}

ZxMachine::Result ZxMachine::call(std::uint16_t address, std::uint64_t tstate_limit) {
    Result result;
    memory[kTrdosDrive] = static_cast<std::uint8_t>(boot_drive);
    // The values follow the order of the fields. C000h is the first address past the unpacker's
    // memory, and the heads, not listed, start at cylinder 0.
    Context c{*this, result, 0xC000, 0, boot_drive, 0, 0x12345678, {}, 0, {}};
    c.configured[boot_drive] = true;
    std::unique_ptr<Z80EX_CONTEXT, void (*)(Z80EX_CONTEXT*)> cpu(
        z80ex_create(read_memory, &c, write_memory, &c, read_port, &c, write_port, &c,
                     read_interrupt, &c),
        z80ex_destroy);
    const std::uint16_t basic_alt_hl = 0x2758, basic_ix = 0x4F2D;
    z80ex_set_reg(cpu.get(), regIY, kBasicIy);
    z80ex_set_reg(cpu.get(), regHL_, basic_alt_hl);
    z80ex_set_reg(cpu.get(), regIX, basic_ix);
    z80ex_set_reg(cpu.get(), regIFF1, 0);
    // The return address lies just below kStackTop, so SP is back at kStackTop once the program's
    // last RET has taken it.
    std::uint16_t sp = kStackTop - 2;
    memory[sp] = kReturnToBasic & 0xFF;
    memory[sp + 1] = kReturnToBasic >> 8;
    z80ex_set_reg(cpu.get(), regSP, sp);
    z80ex_set_reg(cpu.get(), regPC, address);
    while (result.tstates < tstate_limit) {
        std::uint16_t pc = z80ex_get_reg(cpu.get(), regPC);
        // A step can end after an opcode prefix, with a non-zero last type. The ROM addresses are
        // looked at only between whole instructions.
        if (pc < 0x4000 && z80ex_last_op_type(cpu.get()) == 0) {
            if (pc == kReturnToBasic) {
                result.returned = true;
                break;
            }
            if (pc == kTrdosEntry) {
                trdos(cpu.get(), c);
            } else if (pc == kPrint) {
                print(c, static_cast<std::uint8_t>(z80ex_get_reg(cpu.get(), regAF) >> 8));
                scramble(cpu.get(), c, false);
                return_from_call(cpu.get(), c);
            } else if (pc == kChanOpen) {
                if ((z80ex_get_reg(cpu.get(), regAF) >> 8) != 2)
                    c.fault("opened a stream other than 2");
                scramble(cpu.get(), c, false);
                return_from_call(cpu.get(), c);
            } else {
                // No ROM code is emulated, so an entry at any other address ends the run here.
                result.stop = "entered the ROM at " + hex(pc);
                break;
            }
            continue;
        }
        result.tstates += static_cast<unsigned>(z80ex_step(cpu.get()));
    }
    if (!result.returned && result.stop.empty()) result.stop = "T-state limit reached";
    // Text after the last line end is kept too, without a '\n'.
    if (!c.line.empty()) result.screen += c.line;
    result.iy = z80ex_get_reg(cpu.get(), regIY);
    result.sp = z80ex_get_reg(cpu.get(), regSP);
    result.alt_hl = z80ex_get_reg(cpu.get(), regHL_);
    result.ix = z80ex_get_reg(cpu.get(), regIX);
    // Checked only after a return to BASIC; a run stopped halfway has had no chance to restore
    // them.
    if (result.returned && (result.alt_hl != basic_alt_hl || result.ix != basic_ix))
        result.faults.push_back("HL' or IX not restored for BASIC");
    return result;
}

}  // namespace velmo::testing
