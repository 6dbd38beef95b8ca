// The walk over the archives, the decoding and the messages.
#include "programs/unvelmo/walk.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "disk/archive_parts.h"
#include "disk/disk_image.h"
#include "disk/disk_reader.h"
#include "platform/console.h"
#include "programs/unvelmo/destination.h"

namespace velmo::unvelmo {
namespace {

// Runs the whole program's work: execute() opens the archives in turn, walk() steps through the
// entries and hands the unfaulted ones to the destination, and conclude() has it write or drop
// what it gathered, after each archive or once at the end. The reporting methods raise result_
// through std::max, so the exit code can climb but not fall. conclude() is steered by the fault
// and failure counters, so a problem has to be reported before the archive is concluded.
// note_archives() has to come before the destination begins, because may_take() compares output
// names with the identities it collected.
constexpr char kProgram[] = "unvelmo";
// "-" for an archive: standard input; for the output of -z, -s, -T:
// standard output.
constexpr char kStandardStream[] = "-";

// One set of buffers for the whole run, an entry's packed bytes and its
// data: too large for the stack, and the same for every archive.
EntryBuffers buffers;

// ": " and the system's own words for the latest failed file call ("No
// such file or directory"), or nothing when the services cannot tell.
std::string system_reason(const platform::SystemFailure& f) {
    return f.code == 0 ? std::string() : ": " + platform::system_message(f.code);
}
std::string system_reason() {
    return system_reason(platform::files().last_failure());
}

// Stops the build if the limit is ever lowered below the largest archive that the parts on a disk
// image can join to.
static_assert(kStandardInputLimit >= kMaxPartsBytes, "the archive of a whole boot disk");

// How the reading ended. open_archive() turns failed and no_memory into file failures (kExitFile),
// but too_long into a refused archive (kExitFault).
enum class InputRead : std::uint8_t { read, failed, too_long, no_memory };

// Reads all of standard input, up to kStandardInputLimit bytes; no more is
// read once the limit is passed.
InputRead read_standard_input(std::vector<std::uint8_t>& bytes) {
    platform::FileServices& fs = platform::files();
    fs.forget_failure();
    platform::FileHandle in = fs.standard_input();
    if (in == platform::kNoFile) return InputRead::failed;
    std::uint8_t block[65536];
    for (;;) {
        long got = fs.read(in, block, sizeof block);
        if (got < 0) return InputRead::failed;
        if (got == 0) return InputRead::read;
        // Tested before the insert, so bytes never grows past the limit: exactly 67,108,864 bytes
        // are accepted, one more gives too_long.
        if (bytes.size() + static_cast<std::size_t>(got) > kStandardInputLimit)
            return InputRead::too_long;
        // Caught here so that running out of memory costs this one archive: open_archive() reports
        // it and execute() goes on to the next.
        try {
            bytes.insert(bytes.end(), block, block + got);
        } catch (const std::bad_alloc&) {
            return InputRead::no_memory;
        }
    }
}

// "NAME: entry 3 (GAME.$B): "
std::string entry_prefix(const Archive& a, const ArchiveEntry& e) {
    return a.name + ": entry " + std::to_string(e.index) + " (" + display_name(e.header) + "): ";
}

}  // namespace

// The number is right-aligned to 6 columns and the name padded to 12. Entry 3, GAME.$B, gives five
// spaces, "3", two spaces, the name with five spaces of padding, two more spaces and the verdict.
// Longer numbers or names are not cut; they push the verdict to the right. The size tests come
// before the subtractions because those are unsigned and would wrap.
std::string test_line(const ArchiveEntry& e, const std::string& verdict) {
    std::string index = std::to_string(e.index);
    std::string name = display_name(e.header);
    if (name.size() < 12) name.append(12 - name.size(), ' ');
    return std::string(index.size() < 6 ? 6 - index.size() : 0, ' ') + index + "  " + name + "  " +
           verdict + "\n";
}

// Shared by the warning from decode() and the line of the test report, so both modes word the
// finding alike.
std::string not_shorter_text(const ArchiveEntry& e) {
    return "imploded stream of " + std::to_string(e.header.packed_size) +
           " bytes is not shorter than its " + std::to_string(e.data_length) +
           " bytes of data; decoded all the same";
}

// Entry and file names end up in the text, so it is filtered before it reaches the terminal. The
// line end is added after the filter.
void Run::message(const std::string& text) {
    output_.err(std::string(kProgram) + ": " + platform::without_controls(text) + "\n");
}

void Run::entry_warning(const Archive& a, const ArchiveEntry& e, const std::string& text) {
    message(entry_prefix(a, e) + "warning: " + text);
}

// `test` mode puts its findings into the report on standard output; every
// other mode sends them to standard error.
void Run::fault(Archive& a, const std::string& report_line, const std::string& text) {
    // Both counts are needed: a.faults decides on an output made for one archive, faults_ on one
    // made for the whole run.
    ++a.faults;
    ++faults_;
    result_ = std::max(result_, kExitFault);
    if (options_.action == Action::test) {
        output_.out(report_line);
    } else {
        message(text);
    }
}

void Run::archive_fault(Archive& a, const std::string& text) {
    // The dash stands in the last column of the entry number of test_line(), so archive faults
    // line up with entry lines.
    fault(a, "     -  " + text + "\n", a.name + ": " + text);
}

void Run::entry_fault(Archive& a, const ArchiveEntry& e, const std::string& text) {
    fault(a, test_line(e, "FAULT: " + text), entry_prefix(a, e) + text);
}

// Raises the exit code but neither counter, unlike the other faults.
void Run::output_fault(const std::string& text) {
    result_ = std::max(result_, kExitFault);
    message(target_name() + " not written: " + text);
}

// The count takes in outputs as well as archives. A destination that fails to write a file during
// an archive therefore also keeps that archive's gathered output from being finished, see
// execute().
void Run::file_failure(const std::string& text) {
    ++file_failures_;
    result_ = std::max(result_, kExitFile);
    message(text);
}

void Run::usage_fault(const std::string& text) {
    result_ = std::max(result_, kExitUsage);
    message(text);
}

void Run::read_failure(const Archive& a) {
    std::string reason;
    // The file alone can give a system reason; for bytes held in memory the message ends after the
    // name. A failed read with code 0 means that no system call failed but fewer bytes came than
    // expected.
    if (a.input == &a.file) {
        const platform::SystemFailure& f = a.file.failure();
        reason = f.code != 0 ? system_reason(f) : ": the file ended early (did it shrink?)";
    }
    file_failure("cannot read " + a.name + reason);
}

void Run::write_failure(const std::string& path, const platform::SystemFailure& failure) {
    file_failure("cannot write " + path + system_reason(failure));
}

bool Run::open_archive(const std::string& name, Archive& a) {
    // Taken before anything here can fail. If two failures came earlier and this archive adds
    // none, execute() compares 2 with 2 and counts it as read.
    a.failures_before = file_failures_;
    if (name == kStandardStream) {
        a.name = "standard input";
        switch (read_standard_input(a.bytes)) {
            case InputRead::read:
                break;
            case InputRead::failed:
                file_failure("cannot read standard input" + system_reason());
                return false;
            case InputRead::no_memory:
                file_failure("cannot read standard input: " + platform::system_message(ENOMEM));
                return false;
            case InputRead::too_long:
                refuse_archive(a, "longer than " + std::to_string(kStandardInputLimit) +
                                      " bytes (" + std::to_string(kStandardInputLimit >> 20) +
                                      " MiB), more than unvelmo holds of it; give the archive "
                                      "as a file");
                return false;
        }
        // The input points into a.bytes, so that vector must not change from here on while the
        // input is in use.
        a.memory = std::make_unique<MemoryInput>(a.bytes.data(), a.bytes.size());
        a.input = a.memory.get();
        return take_disk_archive(name, a);
    }
    a.name = name;
    // Clears what an earlier call left behind, so the reason given for a failed open belongs to
    // this open.
    platform::files().forget_failure();
    if (!a.file.open(name.c_str())) {
        file_failure("cannot open " + name + system_reason());
        return false;
    }
    a.input = &a.file;
    return take_disk_archive(name, a);
}

// The name is asked first and the content only when the name tells nothing; "-" has no name to go
// by. A file named as a disk image has to hold an archive as an image, while one recognised by
// content may still fall back to being read as a plain archive.
bool Run::take_disk_archive(const std::string& name, Archive& a) {
    DiskFormat format = DiskFormat::trd;
    const bool by_name = name != kStandardStream && disk_format_for_name(name, format);
    if (!by_name && !disk_format_of_content(*a.input, format)) {
        if (could_start_archive(*a.input)) return true;
        refuse_archive(a, "not a VELMO archive");
        return false;
    }
    DiskArchive disk = read_disk_archive(format, *a.input);
    switch (disk.result) {
        case DiskArchiveRead::found:
            break;
        case DiskArchiveRead::not_found:
            // An archive that happens to carry an image's marks by content
            // is still read as the archive it starts as.
            if (!by_name && could_start_archive(*a.input)) return true;
            refuse_archive(a, disk.why);
            return false;
        case DiskArchiveRead::read_failed:
            // a.input has not been switched to memory yet, so a failure on a disk image file still
            // gets the system's reason.
            read_failure(a);
            return false;
    }
    // The bytes move into the archive first, as disk ends with this method while the input goes on
    // pointing at them. Replacing a.memory destroys the input over standard input, if there was
    // one; the parts are already joined by then, and a.input is set anew at once.
    a.disk_bytes = std::move(disk.bytes);
    a.memory = std::make_unique<MemoryInput>(a.disk_bytes.data(), a.disk_bytes.size());
    a.input = a.memory.get();
    // The parts are named as an archive's, but what they join to is held
    // to the same first test as any file, so no row of garbage is shown.
    if (!could_start_archive(*a.input)) {
        refuse_archive(a, "its archive parts hold no VELMO archive");
        return false;
    }
    return true;
}

// a.faults stays as it is, since execute() skips a refused archive and never concludes it. faults_
// does rise, so an output for all archives is not written. The text goes to standard error even in
// `test` mode.
void Run::refuse_archive(const Archive& a, const std::string& why) {
    ++faults_;
    result_ = std::max(result_, kExitFault);
    message(a.name + ": " + why);
}

// True means that the bytes could be read, not that they were sound: faults are counted in
// a.faults, and the caller weighs the two separately.
bool Run::walk(Destination& destination, Archive& a) {
    ArchiveWalker walker(*a.input);
    ArchiveEntry e;
    for (;;) {
        Step step = walker.next(e);
        if (step == Step::end) break;
        if (step == Step::read_failed) {
            read_failure(a);
            return false;
        }
        if (step == Step::trailing_bytes) {
            archive_fault(a, std::to_string(walker.trailing()) +
                                 " bytes after the last entry, too few for an entry header");
            break;
        }
        // Called for faulty entries too, and before their fault is reported; entry() gets the
        // others.
        destination.header(*this, a, e);
        if (e.fault == Fault::truncated_entry) {
            entry_fault(a, e, fault_text(e, e.fault, LoadResult{}));
        } else if (e.fault != Fault::none) {
            // The loop is not left after such a fault: next() is asked again, and the walker
            // decides whether anything follows.
            std::uint64_t rest = walker.unread_after(e);
            entry_fault(a, e,
                        fault_text(e, e.fault, LoadResult{}) + "; the " + std::to_string(rest) +
                            " bytes from offset " + std::to_string(e.offset) + " on are not read");
        } else {
            destination.entry(*this, a, e);
        }
    }
    // Trailing bytes have already been reported as a fault, so a file with nothing but those gets
    // one fault and not two.
    if (walker.entries_seen() == 0 && walker.trailing() == 0) archive_fault(a, "holds no entries");
    return true;
}

// The result lies in buffers that all archives of the run share, so a destination has to use or
// copy it before the next decode() overwrites it.
bool Run::decode(Archive& a, const ArchiveEntry& e) {
    LoadResult r = load_entry(*a.input, e, a.decoded);
    if (r.fault == Fault::read_failed) {
        read_failure(a);
        return false;
    }
    if (r.fault != Fault::none) {
        entry_fault(a, e, fault_text(e, r.fault, r));
        return false;
    }
    // The test report gives this in the entry's own line.
    if (stream_not_shorter(e.header, e.data_length) && options_.action != Action::test)
        entry_warning(a, e, not_shorter_text(e));
    return true;
}

bool Run::make_output_directory() {
    if (options_.directory == "." || platform::files().make_directory(options_.directory.c_str()))
        return true;
    file_failure("cannot make the directory " + options_.directory + system_reason());
    return false;
}

// With the directory "out", GAME.$B becomes "out/GAME.$B"; with "." the name stays bare, in
// messages as well.
std::string Run::path_in_directory(const std::string& name) const {
    return options_.directory == "." ? name : options_.directory + "/" + name;
}

void Run::note_archives() {
    platform::FileServices& fs = platform::files();
    for (const std::string& archive : options_.archives) {
        platform::FileIdentity id;
        bool known = archive == kStandardStream ? fs.identity(fs.standard_input(), id)
                                                : fs.identity_of(archive.c_str(), id);
        // An archive that cannot be identified, such as a missing one, is passed over silently
        // here; open_archive() reports it when its turn comes. Standard input is identified by its
        // handle, so a file redirected into the run is protected too.
        if (known) archive_files_.push_back(id);
    }
}

bool Run::may_take(const std::string& path) {
    // The name itself: a link to an archive is replaced, not the archive;
    // and a link holds the name, wherever it points.
    platform::FileIdentity id;
    if (!platform::files().identity_of_name(path.c_str(), id)) return true;
    // Stands before the overwrite test so that -o cannot get past it.
    if (std::find(archive_files_.begin(), archive_files_.end(), id) != archive_files_.end()) {
        file_failure(path + " is an archive this run reads; not replaced");
        return false;
    }
    if (!options_.overwrite) {
        file_failure(path + " exists; not replaced (-o replaces it)");
        return false;
    }
    return true;
}

// The name is checked before any work is done, and commit() checks again: a file that took the
// name in the meantime comes back as Commit::exists.
bool Run::open_new(OutputFile& file, const std::string& path) {
    if (!may_take(path)) return false;
    platform::files().forget_failure();
    if (!file.open(path)) {
        file_failure("cannot create " + path + system_reason());
        return false;
    }
    return true;
}

bool Run::may_take_target(const char* what) {
    if (options_.target != kStandardStream) return may_take(options_.target);
    // A closed output is a file failure, a terminal a usage fault; the two end with different exit
    // codes.
    if (output_.out_is_closed()) {
        file_failure("cannot write to standard output: the program was started without it");
        return false;
    }
    if (!output_.out_is_terminal()) return true;
    usage_fault(std::string(what) +
                " is not written to a terminal; send standard output to a file or a pipe");
    return false;
}

bool Run::open_target(OutputFile& file, const char* what) {
    if (options_.target != kStandardStream) return open_new(file, options_.target);
    if (!may_take_target(what)) return false;
    // The output is collected in memory until commit(), so nothing reaches the pipe if an archive
    // later proves faulty.
    file.hold();
    return true;
}

std::string Run::target_name() const {
    return options_.target == kStandardStream ? "standard output" : options_.target;
}

bool Run::commit(OutputFile& file, const std::string& path) {
    switch (file.commit(options_.overwrite)) {
        case Commit::done:
            // Held bytes go to standard output themselves, so no "written" line may follow them
            // there: it would become part of the ZIP or disk image.
            if (file.held()) {
                output_.out_bytes(file.held_bytes().data(), file.held_bytes().size());
            } else if (!options_.quiet) {
                output_.out("  written: " + path + "\n");
            }
            return true;
        case Commit::exists:
            file_failure(path + " exists; not replaced (-o replaces it)");
            return false;
        case Commit::failed:
            break;
    }
    write_failure(path, file.failure());
    return false;
}

// Either finish() or drop() is called, not both. drop() returns the name of what is lost, or
// nothing when there is nothing to tell.
void Run::conclude(const DestinationRow& row, Destination& destination, bool read, bool sound) {
    if (read && sound) {
        destination.finish(*this);
        return;
    }
    std::string what = destination.drop(*this);
    if (what.empty()) return;
    const char* why = "the archive has faults";
    if (!read && row.reach == Reach::all_archives)
        why = row.one_archive ? "the archive could not be read" : "an archive could not be read";
    message(what + " not written: " + why);
}

int Run::execute(const DestinationRow& row, Destination& destination) {
    note_archives();
    // A destination that cannot begin has reported why, and that report has already set result_.
    if (!destination.begin(*this)) return result_;
    for (const std::string& name : options_.archives) {
        // Made anew for each name, so the file and any bytes held in memory are released before
        // the next archive is opened; the large buffers are kept.
        Archive a(buffers);
        // The destination sees nothing of an archive that did not open, yet its fault or failure
        // still counts against an output for all archives.
        if (!open_archive(name, a)) continue;
        if (row.headed && several() && !options_.quiet) output_.out("Archive: " + a.name + "\n");
        destination.open(*this, a);
        bool read = walk(destination, a);
        destination.close(*this, a, read);
        // The failure counts are compared instead of using read, so that files the destination
        // failed to write, up to and including close(), count as well.
        if (row.reach == Reach::archive)
            conclude(row, destination, file_failures_ == a.failures_before, a.faults == 0);
    }
    if (row.reach == Reach::all_archives)
        conclude(row, destination, file_failures_ == 0, faults_ == 0);
    return result_;
}

}  // namespace velmo::unvelmo
