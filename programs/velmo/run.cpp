// The top-level run: names, banner, the source's checks, the scratch file,
// the archive's creation and end, the error line. The source is opened and
// classified and the scratch file made before the archive is created, so a
// source that cannot be archived, or a directory where another run works or
// no scratch file can be made, leaves no archive behind and an existing one
// of that name untouched. The archive is written under a temporary name and
// named at the end (archive/archive_file.h).
#include "programs/velmo/run.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "archive/archive_file.h"
#include "archive/errors.h"
#include "archive/source.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "programs/velmo/command_line.h"
#include "programs/velmo/console_report.h"
#include "programs/velmo/console_texts.h"

namespace velmo {
namespace {

void print_archive_line(const std::string& archive_name) {
    // One write for the whole line: prefix, name, two line ends.
    std::string line = text::kArchiveLine + archive_name + text::kArchiveLineEnd;
    put_text(line.c_str());
}

void print_usage(bool with_prompt) {
    char usage[sizeof text::kUsage];
    std::memcpy(usage, text::kUsage, sizeof usage);
    if (!with_prompt) usage[text::kUsagePromptAt] = '\0';
    put_text(usage);
}

void print_error_line(Error error) {
    char line[sizeof text::kErrorLine];
    std::memcpy(line, text::kErrorLine, sizeof line);
    line[text::kErrorDigitAt] = static_cast<char>('0' + error_number(error));
    put_text(line);
}

// Where the run stopped: the shell's own steps, or below them.
enum class Stage : std::uint8_t { source, replaces_source, create, entries, memory, close, name };

struct Names {
    const std::string& source;  // the name the source is opened by
    const std::string& archive;
};

// What failed and why, for the one line on standard error. The why is the
// system's message when a system call failed, else the run's own reason.
std::string explain(Error error, Stage stage, const Names& names, const ScratchFile& made,
                    platform::SystemFailure failure) {
    using platform::FileOperation;
    const std::string scratch = std::string("the scratch file ") + kScratchName;
    auto why = [&](const char* own) {
        return ": " + (failure.code != 0 ? platform::system_message(failure.code) : own);
    };
    switch (stage) {
        case Stage::replaces_source:
            return names.archive + " would replace the source " + names.source;
        case Stage::create:
            return "cannot create " + names.archive + why("refused");
        case Stage::close:
            return "cannot write " + names.archive + why("the last data were lost");
        case Stage::name:
            return "cannot create " + names.archive + why("refused");
        case Stage::memory:
            return "cannot compress " + names.source + ": " + platform::system_message(ENOMEM);
        case Stage::source:
        case Stage::entries:
            break;
    }
    switch (error) {
        case Error::archive_write:
            return "cannot write " + names.archive + why("the disk took only part of the data");
        case Error::source_open:
            return (failure.operation == FileOperation::open ? "cannot open " : "cannot read ") +
                   names.source + why("the file ended early");
        case Error::hobeta_size:
            return names.source + ": its Hobeta header does not fit the file's size";
        case Error::source_empty:
            return names.source + ": the file is empty";
        case Error::scratch_create:
            if (made.refusal == ScratchFile::Refusal::in_use)
                return std::string(kScratchName) + " is in use by another run in this directory";
            if (made.refusal == ScratchFile::Refusal::not_made) failure = made.failure;
            return (failure.operation == FileOperation::create ? "cannot create "
                    : failure.code != 0                        ? "cannot write "
                                                               : "cannot use ") +
                   scratch +
                   why("the name is the source's or the archive's, or the disk took only part "
                       "of the stream");
        case Error::scratch_reopen:
            if (made.refusal == ScratchFile::Refusal::not_reopened) failure = made.failure;
            return failure.code != 0 ? "cannot open " + scratch + " again" + why("")
                                     : scratch + " was replaced by another file during the run";
        case Error::data_read:
            return "cannot read the data of " + names.source +
                   why("the file ended early (did it shrink?)");
        default:
            return "failed with error " + std::to_string(error_number(error));
    }
}

void print_failure(const std::string& explanation) {
    std::string line = "velmo: " + explanation + "\n";
    platform::error_write(line.data(), line.size());
}

// Creating the archive empties any file of its name, so it must not be the
// source under the same name, nor the same file reached by another name (a
// link, or "GAME." opening GAME).
bool archive_would_replace_source(const std::string& open_name, const std::string& archive_name) {
    if (open_name == archive_name) return true;
    platform::FileIdentity source, archive;
    platform::FileServices& fs = platform::files();
    return fs.identity_of(open_name.c_str(), source) &&
           fs.identity_of(archive_name.c_str(), archive) && source == archive;
}

Error archive_source(const CommandLine& line, const std::string& open_name, unsigned workers,
                     Stage& stage, ScratchFile& scratch) {
    stage = Stage::replaces_source;
    if (archive_would_replace_source(open_name, line.archive_name)) return Error::archive_create;

    stage = Stage::source;
    OpenSource source;
    Error result = open_source(line.source_name.c_str(), open_name, source);
    if (result != Error::none) return result;

    // A run without a scratch file stops at its first entry, once the
    // archive could be created: the order of the errors stays that of a run
    // that creates the archive first.
    make_scratch(scratch, source.file, line.archive_name);
    stage = Stage::create;
    ArchiveFile archive;
    if (archive.create(line.archive_name) != Error::none) {
        clean_up(scratch);
        close_source(source);
        return Error::archive_create;
    }
    stage = Stage::entries;
    ConsoleReport report;
    try {
        result =
            archive_entries(source, line.piece_sectors, archive.handle(), scratch, report, workers);
    } catch (const std::bad_alloc&) {
        stage = Stage::memory;
        result = Error::scratch_create;
    }
    clean_up(scratch);
    close_source(source);
    switch (archive.finish(result != Error::none)) {
        case ArchiveEnd::named:
        case ArchiveEnd::removed:
            break;
        case ArchiveEnd::close_failed:
            // A late write error shows only at the close: never report
            // success then.
            if (result == Error::none) {
                stage = Stage::close;
                result = Error::archive_write;
            }
            break;
        case ArchiveEnd::rename_failed:
            if (result == Error::none) {
                stage = Stage::name;
                result = Error::archive_create;
            }
            break;
    }
    return result;
}

}  // namespace

std::uint8_t run(std::span<const std::string_view> words, unsigned workers) {
    CommandLine line = parse_command_line(words);
    put_text(text::kBanner);
    switch (line.action) {
        case LineAction::usage:
            print_usage(true);
            platform::wait_for_key();
            return 0;
        case LineAction::help:
            print_usage(false);
            return 0;
        case LineAction::version:
            return 0;
        case LineAction::archive:
            break;
    }
    print_archive_line(line.archive_name);

    platform::files().forget_failure();
    const std::string open_name = source_open_name(line.source_name.c_str());
    Stage stage = Stage::source;
    ScratchFile scratch;
    const Error result = archive_source(line, open_name, workers, stage, scratch);
    if (result != Error::none) {
        print_error_line(result);
        const std::string source_shown = platform::without_controls(open_name),
                          archive_shown = platform::without_controls(line.archive_name);
        print_failure(explain(result, stage, {source_shown, archive_shown}, scratch,
                              platform::files().last_failure()));
    }
    return error_number(result);
}

}  // namespace velmo
