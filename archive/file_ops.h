// Block reads and writes over the file services: one system call each, no
// retry, and no call at all for 0 bytes (on DOS a write of 0 bytes would cut
// the file at its position); and the archive's write.
#pragma once

#include <cstdint>

#include "archive/errors.h"
#include "platform/file_services.h"

namespace velmo {

// Bytes read: 0 for n = 0 or a failed read, else what the system delivered.
std::uint16_t read_block(platform::FileHandle file, void* buffer, std::uint16_t n);
// Bytes written: 0 for n = 0 or a failed write, else what the system wrote.
std::uint16_t write_block(platform::FileHandle file, const void* buffer, std::uint16_t n);

// Writes n bytes to the archive, the one write every archive byte goes
// through: none when all n were written, archive_write when the system took
// fewer (its reason is kept as the failed write).
Error write_archive(platform::FileHandle archive, const void* buffer, std::uint16_t n);

}  // namespace velmo
