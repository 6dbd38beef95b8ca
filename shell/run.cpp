// The top-level run: names, banner, the archive's creation and close, the
// error line. One decision (a file named or not) and one result.
#include "shell/run.h"

#include <cstring>
#include <initializer_list>

#include "archive/errors.h"
#include "archive/source.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "shell/command_line.h"
#include "shell/console.h"
#include "shell/console_report.h"

namespace velmo {
namespace {

void print_archive_line(const char* archive_name) {
    // One write for the whole line: prefix, name, two line ends.
    char line[sizeof text::kArchiveLine + kArchiveNameMax + sizeof text::kArchiveLineEnd];
    std::size_t n = 0;
    for (const char* part : {text::kArchiveLine, archive_name, text::kArchiveLineEnd}) {
        std::size_t k = std::strlen(part);
        std::memcpy(line + n, part, k);
        n += k;
    }
    line[n] = '\0';
    put_text(line);
}

void print_error_line(Error error) {
    char line[sizeof text::kErrorLine];
    std::memcpy(line, text::kErrorLine, sizeof line);
    line[text::kErrorDigitAt] = static_cast<char>('0' + error_number(error));
    put_text(line);
}

// Creating the archive empties any file of its name, so it must not be the
// source under the same name, nor the same file reached by another name (a
// link, or "GAME." opening GAME).
bool archive_would_replace_source(const CommandLine& line) {
    char open_name[kMaxSourcePath + 1];
    if (!source_open_name(line.source_name, open_name)) return false;
    if (std::strcmp(open_name, line.archive_name) == 0) return true;
    platform::FileIdentity source, archive;
    platform::FileServices& fs = platform::files();
    return fs.identity_of(open_name, source) && fs.identity_of(line.archive_name, archive) &&
           source == archive;
}

}  // namespace

std::uint8_t run(const char* tail, std::size_t length, unsigned workers) {
    CommandLine line = parse_command_line(tail, length);
    put_text(text::kBanner);
    if (!line.has_file) {
        put_text(text::kUsage);
        platform::wait_for_key();
        return 0;
    }
    print_archive_line(line.archive_name);

    Error result = Error::archive_create;
    if (!archive_would_replace_source(line)) {
        platform::FileHandle archive = platform::files().create(line.archive_name);
        if (archive != platform::kNoFile) {
            ConsoleReport report;
            result = build_archive(line.source_name, line.piece_sectors, archive, report, workers);
            // A late write error shows only at the close: never report success then.
            if (!platform::files().close(archive) && result == Error::none)
                result = Error::archive_write;
        }
    }
    if (result != Error::none) print_error_line(result);
    return error_number(result);
}

}  // namespace velmo
