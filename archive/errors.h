// The error numbers of a velmo run, the vocabulary of every layer that
// writes an archive. Every operation on that road that can fail returns one
// (none is success); the first one ends the run, is shown on the error line
// as its digit, and becomes the exit code unchanged.
//
// Reading speaks in the findings of its own parts, each of which the walk
// turns into a message and an exit code of unvelmo (programs/unvelmo/cli.h):
// Fault and Step of the reader (archive/reader.h), DiskFit and DiskWrite of
// the disk images, ZipError of the ZIP writer and Commit of an output file.
#pragma once

#include <cstdint>

namespace velmo {

enum class Error : std::uint8_t {
    none = 0,
    archive_write = 1,   // the archive took fewer bytes than given
    source_open = 2,     // the source cannot be opened or read
    hobeta_size = 3,     // a Hobeta header the file size does not fit, or a damaged disk image
    source_empty = 4,    // the source is empty, or a disk image without a live file
    scratch_create = 5,  // the scratch file cannot be made or written
    scratch_reopen = 6,  // ...cannot be opened again, or is not ours
    data_read = 7,       // entry data could not be read in full
    // The archive cannot be created, or creating it would replace the
    // source; either way nothing is created or changed.
    archive_create = 8,
    // The command line is wrong (an unknown option, or -o without its
    // value); nothing is opened.
    command_line = 9,
};

// The number shown on the error line and returned as the exit code.
constexpr std::uint8_t error_number(Error e) {
    return static_cast<std::uint8_t>(e);
}

}  // namespace velmo
