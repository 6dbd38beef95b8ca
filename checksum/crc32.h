// CRC-32 of entry data: the reflected CRC-32 with polynomial EDB88320h (the
// one of zip, gzip and PNG), kept in its uncomplemented running form. The
// archive stores the register as it stands after the last byte, started from
// FFFFFFFFh with no final inversion: the complement of the usual CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo {

inline constexpr std::uint32_t kCrcStart = 0xFFFFFFFFu;

// Advances `crc_register` over n bytes in order; no inversion on entry or exit,
// so blocks can be fed one after another. Takes the fastest of the ways below
// that the CPU offers.
std::uint32_t crc32_update(std::uint32_t crc_register, const std::uint8_t* bytes, std::size_t n);

// The ways, each giving the same register: table look-ups on any CPU; carry-
// less multiplication, to be called only where crc32_folding_available()
// (on other architectures it is the table code).
std::uint32_t crc32_by_table(std::uint32_t crc_register, const std::uint8_t* bytes, std::size_t n);
std::uint32_t crc32_by_folding(std::uint32_t crc_register, const std::uint8_t* bytes,
                               std::size_t n);
bool crc32_folding_available();

}  // namespace velmo
