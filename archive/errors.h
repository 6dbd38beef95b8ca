// The error numbers of a run. Every operation that can fail returns one of
// them (0 is success); the first one ends the run, is shown on the error line
// as its digit, and becomes the exit code unchanged.
#pragma once

#include <cstdint>

namespace velmo {

inline constexpr std::uint8_t kErrorArchiveWrite = 1;  // the archive took fewer bytes than given
inline constexpr std::uint8_t kErrorSourceOpen = 2;    // the source cannot be opened or read
inline constexpr std::uint8_t kErrorHobetaSize = 3;    // a Hobeta header the file size does not fit
inline constexpr std::uint8_t kErrorSourceEmpty = 4;   // the source is empty
inline constexpr std::uint8_t kErrorScratchCreate =
    5;  // the scratch file cannot be made or written
inline constexpr std::uint8_t kErrorScratchReopen = 6;  // ...cannot be opened again, or is not ours
inline constexpr std::uint8_t kErrorDataRead = 7;       // entry data could not be read in full
// The archive cannot be created, or creating it would replace the source;
// either way nothing is created or changed.
inline constexpr std::uint8_t kErrorArchiveCreate = 8;

}  // namespace velmo
