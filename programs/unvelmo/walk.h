// The run of unvelmo: one walk over the archives of the command line that
// hands each entry to one destination (destination.h), and everything the
// destinations share: the messages and the exit code, the decoding, the
// names handed out, and the checks before a file is made.
//
// A fault in an entry is reported with its number and name and does not stop
// the others from being listed, tested or extracted. With several archives
// each is read in turn, the exit code is the highest of all, and the names
// handed out follow one clash book across all of them.
//
// What grows with the archive is small and said here: the clash book (some
// 75 bytes an entry), what a destination gathers (destination.h), and an
// archive read from standard input, or joined from the parts on a disk
// image (at most 16 parts of 255 sectors), which is held in memory whole.
// The decoding itself takes the same memory for any archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "platform/file_services.h"
#include "programs/unvelmo/cli.h"
#include "programs/unvelmo/host_names.h"
#include "programs/unvelmo/options.h"
#include "programs/unvelmo/output_file.h"

namespace velmo::unvelmo {

// Standard input cannot seek, so an archive read from it is held in memory
// whole, up to this size. 64 MiB is sixty times the archive a whole boot
// disk carries (16 parts of 255 sectors, 1,044,480 bytes) and holds the
// archive of a file far larger than any Spectrum disk, while an endless or
// mistaken input (a device, the wrong pipe) is refused here instead of
// taking all the memory there is.
inline constexpr std::size_t kStandardInputLimit = std::size_t{64} << 20;

class Destination;
struct DestinationRow;

// One archive of the run while it is read: what the walk hands to the
// destination with every entry.
class Archive {
  public:
    explicit Archive(EntryBuffers& buffers) : decoded(buffers) {}
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    std::string name;  // as messages give it
    ArchiveInput* input = nullptr;
    // The entry decode() loaded last: its packed bytes and its data.
    EntryBuffers& decoded;
    std::uint64_t faults = 0;  // found in it so far

  private:
    friend class Run;
    // Where the bytes come from: a file, or standard input held whole.
    FileInput file;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> disk_bytes;  // the parts on a disk image, joined
    std::unique_ptr<MemoryInput> memory;
    std::uint64_t failures_before = 0;  // the run's file failures when it was opened
};

class Run {
  public:
    Run(const Options& options, TextOutput& output) : options_(options), output_(output) {}

    // Walks every archive into the destination of `row`; the exit code.
    int execute(const DestinationRow& row, Destination& destination);

    const Options& options() const { return options_; }
    bool several() const { return options_.archives.size() > 1; }
    NameBook& names() { return names_; }

    // Results, on standard output.
    void out(const std::string& text) { output_.out(text); }
    // "unvelmo: " and the text on standard error.
    void message(const std::string& text);
    // A finding about an entry that is not a fault: "NAME: entry 3 (GAME.$B): warning: ...".
    void entry_warning(const Archive& a, const ArchiveEntry& e, const std::string& text);
    // A fault of the archive, or of one of its entries: counted, and in
    // `test` mode put into the report on standard output.
    void archive_fault(Archive& a, const std::string& text);
    void entry_fault(Archive& a, const ArchiveEntry& e, const std::string& text);
    // A fault of the output as a whole (it cannot hold the entries).
    void output_fault(const std::string& text);
    // A file that could not be read, written or replaced.
    void file_failure(const std::string& text);
    // The command line asks for what cannot be done.
    void usage_fault(const std::string& text);
    // The archive could not be read, or `path` written, with the system's
    // reason.
    void read_failure(const Archive& a);
    void write_failure(const std::string& path, const platform::SystemFailure& failure);

    // Decodes an entry into a.decoded; reports and returns false on a fault.
    bool decode(Archive& a, const ArchiveEntry& e);

    // Makes the directory of -d when it is missing; reports why not.
    bool make_output_directory();
    std::string path_in_directory(const std::string& name) const;
    // Whether an output may take the name `path`: not when it names an
    // archive of the run (replacing it, even with -o, would lose it, or
    // feed the run its own output), nor when a file holds the name and
    // replacing was not asked for. Reports why not.
    bool may_take(const std::string& path);
    // Opens an output that may take its name; reports why not.
    bool open_new(OutputFile& file, const std::string& path);
    // The output that stands for the whole run (the ZIP or disk image
    // named by -z, -s or -T): a file, or for "-" standard output, refused
    // when it is a terminal. `what` names it for that refusal ("a ZIP file").
    bool may_take_target(const char* what);
    bool open_target(OutputFile& file, const char* what);
    // The target as messages name it.
    std::string target_name() const;
    // Writes one finished output; reports what became of it.
    bool commit(OutputFile& file, const std::string& path);

  private:
    // Counts a fault; the line for the test report, or the message.
    void fault(Archive& a, const std::string& report_line, const std::string& text);
    // Opens one archive for the walk; reports and returns false when it
    // cannot be read, or holds no archive.
    bool open_archive(const std::string& name, Archive& a);
    // An archive kept on a disk image takes the place of the image; a file
    // that is neither is refused before any entry.
    bool take_disk_archive(const std::string& name, Archive& a);
    // A file that holds no archive to read: a fault of the run, said once.
    void refuse_archive(const Archive& a, const std::string& why);
    // Walks the whole archive; false when it could not be read.
    bool walk(Destination& destination, Archive& a);
    // Writes what the destination gathered when every entry it stands for
    // is sound, and otherwise says it is not written.
    void conclude(const DestinationRow& row, Destination& destination, bool read, bool sound);
    // Notes what every archive of the run is, so no output replaces one.
    void note_archives();

    const Options& options_;
    TextOutput& output_;
    NameBook names_;
    std::vector<platform::FileIdentity> archive_files_;
    int result_ = kExitOk;
    std::uint64_t faults_ = 0;         // in the whole run
    std::uint64_t file_failures_ = 0;  // in the whole run
};

// A line of the test report: the entry's number and name, then `verdict`.
std::string test_line(const ArchiveEntry& e, const std::string& verdict);
// The finding about an imploded stream not shorter than its data.
std::string not_shorter_text(const ArchiveEntry& e);

}  // namespace velmo::unvelmo
