// The top-level run: names, banner, the sources' checks, the scratch file,
// the archive's creation and end, the error line. The sources are opened and
// classified and the scratch file made before the archive is created, so a
// source that cannot be archived, or a directory where another run works or
// no scratch file can be made, leaves no archive behind and an existing one
// of that name untouched. The archive is written under a temporary name and
// named at the end (archive/archive_file.h).
#include "programs/velmo/run.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/entry_writer.h"
#include "archive/errors.h"
#include "archive/source.h"
#include "disk/disk_image.h"
#include "disk/disk_reader.h"
#include "disk/disk_source.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/interrupts.h"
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
    const std::string& reason;  // why a disk image was refused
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
        case Stage::name:
            return "cannot create " + names.archive + why("refused");
        case Stage::close:
            return "cannot write " + names.archive + why("the last data were lost");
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
            if (!names.reason.empty())
                return names.source + ": damaged disk image: " + names.reason;
            return names.source + ": its Hobeta header does not fit the file's size";
        case Error::source_empty:
            if (!names.reason.empty()) return names.source + ": " + names.reason;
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
            // A reason kept from earlier calls is not this one's.
            failure = made.refusal == ScratchFile::Refusal::not_reopened
                          ? made.failure
                          : platform::SystemFailure{};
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

// Creating the archive empties any file of its name, so it must not be a
// source under the same name, nor the same file reached by another name (a
// link, or "GAME." opening GAME).
bool archive_would_replace_source(const std::string& open_name, const std::string& archive_name) {
    if (open_name == archive_name) return true;
    platform::FileIdentity source, archive;
    platform::FileServices& fs = platform::files();
    return fs.identity_of(open_name.c_str(), source) &&
           fs.identity_of(archive_name.c_str(), archive) && source == archive;
}

// One source of the run, from its word to its entries.
struct Source {
    std::string name;       // names its plain entries
    std::string open_name;  // what it is opened by
    std::string reason;     // why a disk image was refused
    OpenSource open;
    std::uint64_t entries = 0;
};

// Opens and classifies one source: a disk image by its name, else a Hobeta
// or a plain file.
Error open_one(Source& source) {
    disk::DiskFormat format;
    if (disk::disk_format_for_name(source.name, format))
        return disk::open_disk_source(format, source.open_name, source.open, source.reason);
    return open_source(source.name.c_str(), source.open_name, source.open);
}

// "GAME.C", as the disk layer names catalogue files.
std::string shown_entry(const EntryHeader& h) {
    std::uint8_t descriptor[kDescriptorSize];
    encode_descriptor(h, descriptor);
    return disk::catalogue_name(descriptor);
}

// Two files alike on the disk the Spectrum restores: said once for each,
// naming both sources; the run goes on.
void warn_of_namesakes(const std::vector<Source>& sources, std::span<const OpenSource> open,
                       std::uint8_t piece_sectors) {
    for (const Namesake& n : find_namesakes(open, piece_sectors)) {
        std::string line = "warning: " + shown_entry(n.header) + " comes from " +
                           platform::without_controls(sources[n.first].open_name);
        line += n.first == n.later
                    ? " twice"
                    : " and from " + platform::without_controls(sources[n.later].open_name);
        print_failure(line + "; TR-DOS finds only the first of files named alike");
    }
}

// Tells which source the entry being written comes from, for the message
// of a failure, and passes every event on to the console.
class SourceTracker final : public EntryReport {
  public:
    SourceTracker(EntryReport& console, const std::vector<Source>& sources)
        : console_(console), sources_(sources) {}
    void entry_started(const EntryHeader& header) override {
        ++started_;
        console_.entry_started(header);
    }
    void pass_started() override { console_.pass_started(); }
    void progress(std::uint16_t done, std::uint16_t data_length) override {
        console_.progress(done, data_length);
    }
    void pass_ended() override { console_.pass_ended(); }
    void stored() override { console_.stored(); }
    void saving(std::uint16_t data_length, std::uint16_t count) override {
        console_.saving(data_length, count);
    }
    void entry_done() override { console_.entry_done(); }
    std::size_t current() const {
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            before += sources_[i].entries;
            if (started_ <= before) return i;
        }
        return sources_.size() - 1;
    }

  private:
    EntryReport& console_;
    const std::vector<Source>& sources_;
    std::uint64_t started_ = 0;
};

void close_all(std::vector<Source>& sources) {
    for (Source& s : sources) close_source(s.open);
}

// Ends the archive after the run's result. A late write error that shows
// only at the close, or a name the system refuses, never passes for
// success. Once the archive has its name the outcome stands: an interrupt
// that comes while the run ends (its last lines still to be written) ends
// it with this status, in one step with the rename.
Error end_archive(ArchiveFile& archive, Error result, Stage& stage) {
    platform::InterruptsHeld held;
    switch (archive.finish(result != Error::none)) {
        case ArchiveEnd::named:
            platform::settle_interrupts(error_number(result));
            break;
        case ArchiveEnd::removed:
            break;
        case ArchiveEnd::close_failed:
            if (result == Error::none) {
                stage = Stage::close;
                result = Error::archive_write;
            }
            platform::settle_interrupts(error_number(result));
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

Error archive_all(const CommandLine& line, std::vector<Source>& sources, unsigned workers,
                  Stage& stage, std::size_t& failed, ScratchFile& scratch) {
    stage = Stage::replaces_source;
    for (failed = 0; failed < sources.size(); ++failed)
        if (archive_would_replace_source(sources[failed].open_name, line.archive_name))
            return Error::archive_create;

    stage = Stage::source;
    for (failed = 0; failed < sources.size(); ++failed) {
        const Error result = open_one(sources[failed]);
        if (result != Error::none) {
            close_all(sources);
            return result;
        }
        sources[failed].entries = source_entry_count(sources[failed].open, line.piece_sectors);
    }
    failed = 0;
    std::vector<OpenSource> open;
    for (Source& s : sources) open.push_back(s.open);
    if (sources.size() > 1 || !open.front().listed.empty())
        warn_of_namesakes(sources, open, line.piece_sectors);

    // A run without a scratch file stops at its first entry, once the
    // archive could be created: the order of the errors stays that of a run
    // that creates the archive first.
    std::vector<platform::FileHandle> handles;
    for (const Source& s : sources) handles.push_back(s.open.file);
    make_scratch(scratch, handles, line.archive_name);
    stage = Stage::create;
    ArchiveFile archive;
    if (archive.create(line.archive_name) != Error::none) {
        clean_up(scratch);
        close_all(sources);
        return Error::archive_create;
    }
    stage = Stage::entries;
    ConsoleReport console;
    SourceTracker report(console, sources);
    Error result;
    try {
        result =
            archive_sources(open, line.piece_sectors, archive.handle(), scratch, report, workers);
    } catch (const std::bad_alloc&) {
        stage = Stage::memory;
        result = Error::scratch_create;
    }
    failed = report.current();
    clean_up(scratch);
    close_all(sources);
    return end_archive(archive, result, stage);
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
        case LineAction::wrong:
            print_error_line(Error::command_line);
            print_failure(platform::without_controls(line.wrong));
            return error_number(Error::command_line);
        case LineAction::archive:
            break;
    }
    print_archive_line(line.archive_name);

    platform::files().forget_failure();
    std::vector<Source> sources;
    for (const std::string& name : line.source_names) {
        Source& source = sources.emplace_back();
        source.name = name;
        source.open_name = source_open_name(name.c_str());
    }
    Stage stage = Stage::source;
    std::size_t failed = 0;
    ScratchFile scratch;
    Error result;
    try {
        result = archive_all(line, sources, workers, stage, failed, scratch);
    } catch (const std::bad_alloc&) {
        // Memory refused outside the entries' own steps: nothing the run
        // made stays (the temporary archive went with the unwinding).
        clean_up(scratch);
        close_all(sources);
        stage = Stage::memory;
        result = Error::scratch_create;
    }
    if (result != Error::none) {
        print_error_line(result);
        const Source& source = sources[failed];
        const std::string source_shown = platform::without_controls(source.open_name),
                          archive_shown = platform::without_controls(line.archive_name),
                          reason_shown = platform::without_controls(source.reason);
        print_failure(explain(result, stage, {source_shown, archive_shown, reason_shown}, scratch,
                              platform::files().last_failure()));
    }
    return error_number(result);
}

}  // namespace velmo
