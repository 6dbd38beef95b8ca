// The program's console operation and every one of its fixed texts. Each text
// is written in one write, so a terminal shows it at once even without a line
// end; an entry's line is built up in place with backspaces from the entry
// events the archive layer reports (console_report.h). Failed console writes
// are ignored: the console is a window on the run, never a reason to stop it.
#pragma once

#include <cstdint>

namespace velmo {

// Writes a zero-terminated text up to its first 00h byte, in one write.
void put_text(const char* text);

namespace text {

// Banner: the program, then the maker and the edition, then two empty lines.
inline constexpr char kBanner[] =
    " VELMO, an archiver for TR-DOS files\r\n"
    " The VELMO project, version " VELMO_VERSION
    "\r\n"
    "\r\n\r\n";

// The usage text, printed as one text. Its last line, the prompt from
// kUsagePromptAt on, is left out by --help, which does not wait.
inline constexpr char kUsage[] =
    "   Usage:    VELMO   <file>   [/<internal splitter size>]\r\n\r\n"
    "                  file: any filename, wildcarts (?, *) are disable\r\n"
    "internal splitter size: number from 1 to 255, default is 100\r\n\r\n"
    "Press any key to continue...\r\n";
inline constexpr unsigned kUsagePromptAt = 57 + 2 + 2 + 66 + 2 + 60 + 4;

// The archive line: this, the archive name, then kArchiveLineEnd.
inline constexpr char kArchiveLine[] = " Creating ZIP: ";
inline constexpr char kArchiveLineEnd[] = "\r\n\r\n";

// The error line: kErrorLine with its digit filled in at kErrorDigitAt.
inline constexpr char kErrorLine[] = "\r\n VELMO: Error #0!\r\n";
inline constexpr unsigned kErrorDigitAt = 17;

// Entry line template: the 8 name bytes go to positions 10 to 17, the type
// byte to position 19.
inline constexpr char kEntryLine[] = "  Adding:             ";
inline constexpr unsigned kEntryNameAt = 10;
inline constexpr unsigned kEntryTypeAt = 19;

inline constexpr char kImploding[] = "imploding";
inline constexpr char kPercentField[] = " %  ";
inline constexpr char kFourBackspaces[] = "\b\b\b\b";
// Steps back over "imploding" and overwrites it letter for letter.
inline constexpr char kStoredOverwrite[] = "\b\b\b\b\b\b\b\b\bstoring  ";

// Saving template: tens digit (a space for 0) at 2, units at 3, tenths at 5.
inline constexpr char kSaving[] = " (  . %)";
inline constexpr unsigned kSavingTensAt = 2;
inline constexpr unsigned kSavingUnitsAt = 3;
inline constexpr unsigned kSavingTenthsAt = 5;

inline constexpr char kEntryEnd[] = ", done.\r\n";

static_assert(sizeof kUsage - 1 == kUsagePromptAt + 28 + 2, "usage text");
static_assert(kUsage[kUsagePromptAt] == 'P' && kUsage[kUsagePromptAt - 1] == '\n', "usage prompt");
static_assert(sizeof kErrorLine - 1 == 21 && kErrorLine[kErrorDigitAt] == '0', "error line");
static_assert(sizeof kEntryLine - 1 == 22, "entry line template is 22 characters");
static_assert(sizeof kSaving - 1 == 8 && kSaving[4] == '.', "saving template is 8 characters");
static_assert(sizeof kStoredOverwrite - 1 == 9 + sizeof kImploding - 1,
              "the stored overwrite covers \"imploding\" exactly");

}  // namespace text

}  // namespace velmo
