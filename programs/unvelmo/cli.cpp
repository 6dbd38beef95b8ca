// The run of unvelmo over its archives and the things it does with them:
// list, test, extract as Hobeta files, join the pieces of a plain file, and
// convert to a ZIP (Deflate, or the streams as they are), an SCL or a TRD
// image. The command line itself is read by options.cpp.
//
// Every action walks an archive with ArchiveWalker and decodes entries into
// one static EntryBuffers, so the decoding takes the same memory for any
// archive. What grows with the archive is small and said here: extraction,
// joining and the ZIP keep the names handed out so far (the clash book,
// some 75 bytes an entry), the ZIP its central records (about as much), a
// disk image the files it will hold (bounded by the image's own size), and
// an archive read from standard input, or joined from the parts on a disk
// image (at most 16 parts of 255 sectors), is held in memory whole.
//
// A fault in an entry is reported with its number and name and does not stop
// the others from being listed, tested or extracted; an output that stands
// for whole archives (a joined file, a ZIP, SCL or TRD image) is written only
// when every entry is sound. With several archives each is read in turn,
// extraction follows one clash book across all of them, a ZIP or disk image
// holds the entries of them all, and the exit code is the highest of all.
#include "programs/unvelmo/cli.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

#include "archive/hobeta.h"
#include "archive/pieces.h"
#include "archive/reader.h"
#include "disk/archive_parts.h"
#include "disk/disk_image.h"
#include "disk/disk_reader.h"
#include "platform/console.h"
#include "programs/unvelmo/host_names.h"
#include "programs/unvelmo/listing.h"
#include "programs/unvelmo/options.h"
#include "programs/unvelmo/output_file.h"
#include "programs/unvelmo/zip_writer.h"
#ifdef VELMO_WITH_SPECTRUM
#include "zx/boot_disk.h"
#endif

namespace velmo::unvelmo {
namespace {

constexpr char kProgram[] = "unvelmo";
constexpr char kStandardInput[] = "-";
// Without ZIP64 the entry counts of the end record are 16-bit.
constexpr std::uint64_t kZipMaxEntries = 65535;

// One static set of buffers for the whole run: an entry's packed bytes and
// its data.
EntryBuffers buffers;

bool is_disk(Action a) {
    return a == Action::scl || a == Action::trd;
}
bool is_zip(Action a) {
    return a == Action::zip || a == Action::zip_implode;
}

// ": " and the system's own words for the latest failed file call ("No
// such file or directory"), or nothing when the services cannot tell.
std::string system_reason(const platform::SystemFailure& f) {
    return f.code == 0 ? std::string() : ": " + platform::system_message(f.code);
}
std::string system_reason() {
    return system_reason(platform::files().last_failure());
}

// Reads all of standard input; false when a read failed.
bool read_standard_input(std::vector<std::uint8_t>& bytes) {
    platform::FileServices& fs = platform::files();
    fs.forget_failure();
    platform::FileHandle in = fs.standard_input();
    if (in == platform::kNoFile) return false;
    std::uint8_t block[65536];
    for (;;) {
        long got = fs.read(in, block, sizeof block);
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.insert(bytes.end(), block, block + got);
    }
}

class Run {
  public:
    Run(const Options& options, Output& output) : options_(options), output_(output) {}

    int execute();

  private:
    // Messages. `test` mode puts its findings into the report on standard
    // output; every other mode sends them to standard error.
    void message(const std::string& text) {
        output_.err(std::string(kProgram) + ": " + platform::without_controls(text) + "\n");
    }
    void archive_fault(const std::string& text) {
        ++faults_;
        result_ = std::max(result_, kExitFault);
        if (options_.action == Action::test) {
            output_.out("     -  " + text + "\n");
        } else {
            message(name_ + ": " + text);
        }
    }
    void entry_fault(const ArchiveEntry& e, const std::string& text) {
        ++faults_;
        result_ = std::max(result_, kExitFault);
        if (options_.action == Action::test) {
            output_.out(test_line(e, "FAULT: " + text));
        } else {
            message(name_ + ": entry " + std::to_string(e.index) + " (" + display_name(e.header) +
                    "): " + text);
        }
    }
    // A fault of the output as a whole (it cannot hold the entries).
    void output_fault(const std::string& text) {
        result_ = std::max(result_, kExitFault);
        message(options_.target + " not written: " + text);
    }
    void file_failure(const std::string& text) {
        ++file_failures_;
        result_ = std::max(result_, kExitFile);
        message(text);
    }
    static std::string test_line(const ArchiveEntry& e, const std::string& verdict) {
        std::string index = std::to_string(e.index);
        std::string name = display_name(e.header);
        if (name.size() < 12) name.append(12 - name.size(), ' ');
        return std::string(index.size() < 6 ? 6 - index.size() : 0, ' ') + index + "  " + name +
               "  " + verdict + "\n";
    }
    static std::string not_shorter_text(const ArchiveEntry& e) {
        return "imploded stream of " + std::to_string(e.header.packed_size) +
               " bytes is not shorter than its " + std::to_string(e.data_length) +
               " bytes of data; decoded all the same";
    }

    // Opens one archive for the walks; reports and returns false when it
    // cannot be read, or holds no archive.
    bool open_archive(const std::string& name);
    // An archive kept on a disk image takes the place of the image; a file
    // that is neither is refused before any row.
    bool take_disk_archive(const std::string& name);
    // A file that holds no archive to read: a fault of the run, said once.
    void refuse_archive(const std::string& why) {
        ++run_faults_;
        result_ = std::max(result_, kExitFault);
        message(name_ + ": " + why);
    }
    void close_archive();

    // Walks the whole archive and calls `on_entry` for every entry whose
    // header is sound and whose data are all there; reports every other
    // finding. `on_header` sees every entry first, faulty ones too. False
    // when the archive could not be read.
    template <class OnEntry, class OnHeader>
    bool walk(OnEntry&& on_entry, OnHeader&& on_header);
    template <class OnEntry>
    bool walk(OnEntry&& on_entry) {
        return walk(on_entry, [](const ArchiveEntry&) {});
    }
    // Why the archive could not be read, for its message.
    std::string read_reason() const {
        const platform::SystemFailure& f = file_input_.failure();
        if (input_ != &file_input_) return std::string();
        return f.code != 0 ? system_reason(f) : ": the file ended early (did it shrink?)";
    }
    // Decodes an entry; reports and returns false on a fault.
    bool load(const ArchiveEntry& e);
    std::string path_in_directory(const std::string& name) const {
        return options_.directory == "." ? name : options_.directory + "/" + name;
    }
    // Notes what every archive of the run is, so no output replaces one.
    void note_archives();
    // Refuses, and reports, an output whose name holds an archive of the
    // run: replacing it, even with -o, would lose the archive, or feed the
    // run its own output when that archive comes later.
    bool replaces_archive(const std::string& path);
    // Opens an output, unless a file already holds the name and replacing
    // was not asked for; reports why not.
    bool open_new(OutputFile& file, const std::string& path);
    // Writes one finished output; reports what became of it.
    bool commit(OutputFile& file, const std::string& path);
    // The Hobeta file extraction writes for a loaded entry: its name from
    // the clash book, its bytes into `bytes`.
    std::string hobeta_file(const ArchiveEntry& e, std::vector<std::uint8_t>& bytes);

    // One archive, for each action.
    void list();
    void test();
    void extract();
    void join();
    void add_to_zip();
    bool refuses_catalogue_name(const ArchiveEntry& e);
    void add_to_disk();
    void add_to_boot_disk();
    // The outputs that hold every archive.
    bool begin_zip();
    void finish_zip();
    void finish_disk();
    void finish_boot_disk();
    void write_image(DiskFormat format, const std::vector<DiskFile>& files);

    const Options& options_;
    Output& output_;
    NameBook names_;  // across every archive of the run
    std::vector<platform::FileIdentity> archive_files_;
    int result_ = kExitOk;

    // The archive being read: its name as messages give it, its bytes.
    std::string name_;
    FileInput file_input_;
    std::vector<std::uint8_t> input_bytes_;   // standard input
    std::vector<std::uint8_t> disk_archive_;  // the parts on a disk image, joined
    std::unique_ptr<MemoryInput> memory_input_;
    ArchiveInput* input_ = nullptr;
    std::uint64_t faults_ = 0;         // in this archive
    std::uint64_t file_failures_ = 0;  // in the whole run
    bool several_ = false;

    // The ZIP: written as the archives are read, renamed only when all of
    // them were sound.
    OutputFile zip_file_;
    std::unique_ptr<zip::ZipWriter> zip_;
    zip::ZipError zip_error_ = zip::ZipError::none;
    std::uint64_t zip_entries_ = 0;
    // A disk image: the files gathered while they fit.
    std::vector<DiskFile> disk_files_;
    std::uint64_t disk_count_ = 0;
    std::uint64_t disk_sectors_ = 0;
    bool disk_name_refused_ = false;    // reported when it was met
    std::set<std::string> disk_names_;  // the name and type bytes so far
    std::uint64_t run_faults_ = 0;      // in every archive so far
    std::uint8_t label_[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // A boot disk: the image's form and the archive's bytes, kept whole
    // (its parts go onto the disk as they are).
    DiskFormat boot_format_ = DiskFormat::trd;
    std::vector<std::uint8_t> boot_archive_;
};

bool Run::open_archive(const std::string& name) {
    faults_ = 0;
    input_ = nullptr;
    if (name == kStandardInput) {
        name_ = "standard input";
        input_bytes_.clear();
        if (!read_standard_input(input_bytes_)) {
            file_failure("cannot read standard input" + system_reason());
            return false;
        }
        memory_input_ = std::make_unique<MemoryInput>(input_bytes_.data(), input_bytes_.size());
        input_ = memory_input_.get();
        return take_disk_archive(name);
    }
    name_ = name;
    platform::files().forget_failure();
    if (!file_input_.open(name.c_str())) {
        file_failure("cannot open " + name + system_reason());
        return false;
    }
    input_ = &file_input_;
    return take_disk_archive(name);
}

bool Run::take_disk_archive(const std::string& name) {
    DiskFormat format = DiskFormat::trd;
    const bool by_name = name != kStandardInput && disk_format_for_name(name, format);
    if (!by_name && !disk_format_of_content(*input_, format)) {
        if (could_start_archive(*input_)) return true;
        refuse_archive("not a VELMO archive");
        close_archive();
        return false;
    }
    DiskArchive disk = read_disk_archive(format, *input_);
    switch (disk.result) {
        case DiskArchiveRead::found:
            break;
        case DiskArchiveRead::not_found:
            // An archive that happens to carry an image's marks by content
            // is still read as the archive it starts as.
            if (!by_name && could_start_archive(*input_)) return true;
            refuse_archive(disk.why);
            close_archive();
            return false;
        case DiskArchiveRead::read_failed:
            file_failure("cannot read " + name_ + read_reason());
            close_archive();
            return false;
    }
    disk_archive_ = std::move(disk.bytes);
    memory_input_ = std::make_unique<MemoryInput>(disk_archive_.data(), disk_archive_.size());
    input_ = memory_input_.get();
    return true;
}

void Run::close_archive() {
    file_input_.close();
    memory_input_.reset();
    input_bytes_.clear();
    input_bytes_.shrink_to_fit();
    disk_archive_.clear();
    disk_archive_.shrink_to_fit();
    input_ = nullptr;
    run_faults_ += faults_;
}

template <class OnEntry, class OnHeader>
bool Run::walk(OnEntry&& on_entry, OnHeader&& on_header) {
    ArchiveWalker walker(*input_);
    ArchiveEntry e;
    for (;;) {
        Step step = walker.next(e);
        if (step == Step::end) break;
        if (step == Step::read_failed) {
            file_failure("cannot read " + name_ + read_reason());
            return false;
        }
        if (step == Step::trailing_bytes) {
            archive_fault(std::to_string(walker.trailing()) +
                          " bytes after the last entry, too few for an entry header");
            break;
        }
        on_header(e);
        if (e.fault == Fault::truncated_entry) {
            entry_fault(e, fault_text(e, e.fault, LoadResult{}));
        } else if (e.fault != Fault::none) {
            std::uint64_t rest = walker.unread_after(e);
            entry_fault(e, fault_text(e, e.fault, LoadResult{}) + "; the " + std::to_string(rest) +
                               " bytes from offset " + std::to_string(e.offset) +
                               " on are not read");
        } else {
            on_entry(e);
        }
    }
    if (walker.entries_seen() == 0 && walker.trailing() == 0) archive_fault("holds no entries");
    return true;
}

bool Run::load(const ArchiveEntry& e) {
    LoadResult r = load_entry(*input_, e, buffers);
    if (r.fault == Fault::read_failed) {
        file_failure("cannot read " + name_ + read_reason());
        return false;
    }
    if (r.fault != Fault::none) {
        entry_fault(e, fault_text(e, r.fault, r));
        return false;
    }
    // The test report gives this in the entry's own line.
    if (stream_not_shorter(e.header, e.data_length) && options_.action != Action::test)
        message(name_ + ": entry " + std::to_string(e.index) + " (" + display_name(e.header) +
                "): warning: " + not_shorter_text(e));
    return true;
}

void Run::note_archives() {
    platform::FileServices& fs = platform::files();
    for (const std::string& archive : options_.archives) {
        platform::FileIdentity id;
        bool known = archive == kStandardInput ? fs.identity(fs.standard_input(), id)
                                               : fs.identity_of(archive.c_str(), id);
        if (known) archive_files_.push_back(id);
    }
}

bool Run::replaces_archive(const std::string& path) {
    // The name itself: a link to an archive is replaced, not the archive.
    platform::FileIdentity id;
    if (!platform::files().identity_of_name(path.c_str(), id) ||
        std::find(archive_files_.begin(), archive_files_.end(), id) == archive_files_.end())
        return false;
    file_failure(path + " is an archive this run reads; not replaced");
    return true;
}

bool Run::open_new(OutputFile& file, const std::string& path) {
    if (replaces_archive(path)) return false;
    platform::FileIdentity id;  // a link holds the name, wherever it points
    if (!options_.overwrite && platform::files().identity_of_name(path.c_str(), id)) {
        file_failure(path + " exists; not replaced (-o replaces it)");
        return false;
    }
    platform::files().forget_failure();
    if (!file.open(path)) {
        file_failure("cannot create " + path + system_reason());
        return false;
    }
    return true;
}

bool Run::commit(OutputFile& file, const std::string& path) {
    switch (file.commit(options_.overwrite)) {
        case Commit::done:
            if (!options_.quiet) output_.out("  written: " + path + "\n");
            return true;
        case Commit::exists:
            file_failure(path + " exists; not replaced (-o replaces it)");
            return false;
        case Commit::failed:
            break;
    }
    file_failure("cannot write " + path + system_reason(file.failure()));
    return false;
}

std::string Run::hobeta_file(const ArchiveEntry& e, std::vector<std::uint8_t>& bytes) {
    std::size_t sectors = std::size_t{e.header.sectors} * kSectorSize;
    bytes.resize(kHobetaHeaderSize + sectors);
    build_hobeta(e.header, bytes.data());
    std::copy(buffers.data, buffers.data + sectors, bytes.begin() + kHobetaHeaderSize);
    return names_.claim(safe_stem(e.header.name), hobeta_extension(e.header));
}

void Run::list() {
    // First pass: the widths of the columns, quietly.
    ListLayout layout;
    {
        ArchiveWalker sizer(*input_);
        ArchiveEntry e;
        ListTotals totals;
        while (sizer.next(e) == Step::entry) {
            std::string unused = list_row(e, totals);
            layout.widen(e, totals);
        }
    }
    ListTotals totals;
    output_.out("Archive: " + name_ + "\n" + list_heading(layout));
    // Entries with an impossible header are listed too: their fields are
    // what the fault is about.
    auto row = [&](const ArchiveEntry& e) { output_.out(list_row(e, totals, layout)); };
    if (walk([](const ArchiveEntry&) {}, row)) output_.out(list_total(totals, layout));
}

void Run::test() {
    // Quiet: the faults and the verdict only, and the heading when several
    // archives need telling apart.
    if (!options_.quiet || several_) output_.out("Testing " + name_ + "\n");
    std::uint64_t entries = 0;
    bool readable = walk([&](const ArchiveEntry& e) {
        ++entries;
        if (!load(e)) return;
        if (stream_not_shorter(e.header, e.data_length)) {
            output_.out(test_line(e, "OK; warning: " + not_shorter_text(e)));
        } else if (!options_.quiet) {
            output_.out(test_line(e, "OK"));
        }
    });
    if (!readable) return;
    if (faults_ == 0) {
        output_.out("No faults in " + std::to_string(entries) +
                    (entries == 1 ? " entry" : " entries") + ".\n");
    } else {
        message(name_ + ": " + std::to_string(faults_) + (faults_ == 1 ? " fault" : " faults") +
                " found");
    }
}

void Run::extract() {
    std::vector<std::uint8_t> bytes;
    walk([&](const ArchiveEntry& e) {
        if (!load(e)) return;
        std::string path = path_in_directory(hobeta_file(e, bytes));
        OutputFile file;
        if (!open_new(file, path)) return;
        file.full_write(bytes.data(), bytes.size());
        commit(file, path);
    });
}

// The pieces of a plain file follow the rule of archive/pieces.h.
void Run::join() {
    OutputFile file;
    std::string path;
    EntryHeader first;
    EntryHeader previous;
    std::uint16_t previous_length = 0;
    bool sound = true;
    bool opened = false;
    const std::uint64_t failures_before = file_failures_;
    walk([&](const ArchiveEntry& e) {
        if (!sound) return;
        const EntryHeader& h = e.header;
        std::string why;
        if (h.type != kPieceType || h.start != 0) {
            why = "not a piece of a plain file (type " + escape_bytes(&h.type, 1) + ", start " +
                  std::to_string(h.start) + ")";
        } else if (e.index > 1) {
            std::uint8_t expected =
                e.index == 2 ? first_piece_char(first.name[7]) : next_piece_char(previous.name[7]);
            unsigned piece = first.sectors * kSectorSize;
            if (!std::equal(h.name, h.name + 7, first.name) || h.name[7] != expected)
                why = "not the next piece of " + display_name(first) + " (its name)";
            else if (previous_length != piece || previous.sectors != first.sectors)
                why = "follows a piece shorter than the first";
            else if (e.data_length > piece)
                why = "longer than the first piece";
        }
        if (!why.empty()) {
            entry_fault(e, why);
            sound = false;
            return;
        }
        if (!load(e)) {
            sound = false;
            return;
        }
        if (e.index == 1) {
            first = h;
            path = path_in_directory(names_.claim(safe_stem(h.name), ""));
            if (!open_new(file, path)) {
                sound = false;  // reported: the name is taken, or no file can be made
                return;
            }
            opened = true;
        }
        previous = h;
        previous_length = e.data_length;
        file.full_write(buffers.data, e.data_length);
    });
    if (!opened) return;
    if (sound && faults_ == 0 && file_failures_ == failures_before) {
        commit(file, path);
    } else {
        message(path + " not written: the archive has faults");
    }
}

bool Run::begin_zip() {
    if (!open_new(zip_file_, options_.target)) return false;
    zip_ = std::make_unique<zip::ZipWriter>(zip_file_);
    return true;
}

// --zip holds the files extraction would write, deflated; --zip-implode
// each entry's data_length bytes under the same name, imploded entries
// keeping their stream behind the tree block that makes it a method-6
// entry.
void Run::add_to_zip() {
    std::vector<std::uint8_t> bytes;
    walk([&](const ArchiveEntry& e) {
        ++zip_entries_;
        if (!load(e) || zip_error_ != zip::ZipError::none || zip_entries_ > kZipMaxEntries) return;
        const EntryHeader& h = e.header;
        if (options_.action == Action::zip) {
            std::string name = hobeta_file(e, bytes);
            zip_error_ = zip_->add_deflated(name, bytes.data(), bytes.size());
            return;
        }
        std::string name = names_.claim(safe_stem(h.name), hobeta_extension(h));
        if (h.method == kMethodImploded) {
            zip_error_ = zip_->add_imploded(name, stream_format_for(h.text_flag, e.data_length),
                                            buffers.packed, h.packed_size, h.crc, e.data_length);
        } else {
            zip::ZipEntry entry;
            entry.name = name;
            entry.crc = zip::zip_crc(h.crc);
            entry.uncompressed_size = e.data_length;
            zip_error_ = zip_->add(entry, buffers.data, e.data_length);
        }
    });
}

void Run::finish_zip() {
    if (run_faults_ != 0) {
        message(options_.target + " not written: the archive has faults");
        zip_file_.abandon();
        return;
    }
    if (zip_entries_ > kZipMaxEntries) {
        output_fault(std::to_string(zip_entries_) + " entries; a ZIP file holds at most " +
                     std::to_string(kZipMaxEntries) + " (ZIP64 is not written)");
        zip_file_.abandon();
        return;
    }
    if (zip_error_ == zip::ZipError::none) zip_error_ = zip_->finish();
    if (zip_error_ == zip::ZipError::write_failed) {
        zip_file_.abandon();
        file_failure("cannot write " + options_.target + system_reason(zip_file_.failure()));
    } else if (zip_error_ != zip::ZipError::none) {
        zip_file_.abandon();
        output_fault(zip::describe(zip_error_));
    } else {
        commit(zip_file_, options_.target);
    }
}

// A first name byte TR-DOS would read as the catalogue's end or as a
// deleted file: the image is not written, and the first such entry is named.
bool Run::refuses_catalogue_name(const ArchiveEntry& e) {
    const char* meaning = catalogue_meaning(e.header.name[0]);
    if (meaning == nullptr) return false;
    if (!disk_name_refused_)
        output_fault("entry " + std::to_string(e.index) + " (" + display_name(e.header) + ") of " +
                     name_ + " would be " + meaning + " to TR-DOS");
    disk_name_refused_ = true;
    return true;
}

void Run::add_to_disk() {
    const DiskFormat format = options_.action == Action::trd ? DiskFormat::trd : DiskFormat::scl;
    walk([&](const ArchiveEntry& e) {
        ++disk_count_;
        disk_sectors_ += e.header.sectors;
        // Past the fit, only the counts go on, for the message.
        if (check_fit(format, disk_count_, disk_sectors_) != DiskFit::fits) return;
        if (refuses_catalogue_name(e)) return;
        if (!load(e)) return;
        // TR-DOS finds a file by its name and type, so only the first of
        // two alike is found; the image still holds both, in order.
        std::string name_and_type(e.header.name, e.header.name + 8);
        name_and_type += static_cast<char>(e.header.type);
        if (!disk_names_.insert(name_and_type).second)
            message(name_ + ": entry " + std::to_string(e.index) + " (" + display_name(e.header) +
                    "): warning: an earlier file has its name and type; TR-DOS finds only the "
                    "first by name");
        DiskFile& f = disk_files_.emplace_back();
        encode_descriptor(e.header, f.descriptor);
        f.data.assign(buffers.data, buffers.data + std::size_t{e.header.sectors} * kSectorSize);
    });
}

// Writes the image that every check has passed, under its final name only
// when every byte went out.
void Run::write_image(DiskFormat format, const std::vector<DiskFile>& files) {
    OutputFile file;
    if (!open_new(file, options_.target)) return;
    switch (write_disk_image(format, files, label_, file)) {
        case DiskWrite::done:
        case DiskWrite::write_failed:  // commit() reports it
            commit(file, options_.target);
            return;
        case DiskWrite::does_not_fit:
        case DiskWrite::data_too_long:
            break;
    }
    output_fault("the files do not fit the image");
}

void Run::finish_disk() {
    const DiskFormat format = options_.action == Action::trd ? DiskFormat::trd : DiskFormat::scl;
    if (run_faults_ != 0) {
        message(options_.target + " not written: the archive has faults");
        return;
    }
    DiskFit fit = check_fit(format, disk_count_, disk_sectors_);
    if (fit != DiskFit::fits) {
        output_fault(describe_fit(format, fit, disk_count_, disk_sectors_));
        return;
    }
    if (disk_name_refused_) return;
    write_image(format, disk_files_);
}

// Every entry must decode with its CRC before the archive goes onto a boot
// disk; the Spectrum would only find the fault after the disk is made.
void Run::add_to_boot_disk() {
#ifdef VELMO_WITH_SPECTRUM
    if (!walk([&](const ArchiveEntry& e) {
            if (!refuses_catalogue_name(e)) load(e);
        }))
        return;
    if (faults_ != 0 || disk_name_refused_) return;
    std::uint64_t size = input_->size();
    if (size > zx::kMaxArchiveBytes) {
        output_fault("the archive's " + std::to_string(size) + " bytes pass the " +
                     std::to_string(zx::kMaxArchiveBytes) + " of " + std::to_string(zx::kMaxParts) +
                     " parts of " + std::to_string(zx::kPartSectors) + " sectors");
        return;
    }
    boot_archive_.resize(static_cast<std::size_t>(size));
    if (!input_->read_at(0, boot_archive_.data(), boot_archive_.size()))
        file_failure("cannot read " + name_ + read_reason());
#endif
}

void Run::finish_boot_disk() {
    if (run_faults_ != 0) {
        message(options_.target + " not written: the archive has faults");
        return;
    }
    if (boot_archive_.empty()) return;  // too large: said so
#ifdef VELMO_WITH_SPECTRUM
    std::vector<zx::BootFile> boot =
        zx::boot_disk_files(boot_archive_.data(), boot_archive_.size());
    std::vector<DiskFile> files(boot.size());
    for (std::size_t i = 0; i < boot.size(); ++i) {
        std::copy(boot[i].descriptor, boot[i].descriptor + kDescriptorSize, files[i].descriptor);
        files[i].data = std::move(boot[i].data);
    }
    // Whatever the image's form, TR-DOS boots it as one 80-track, two-sided
    // disk, and the unpacker reads its parts from there: an SCL image that
    // holds more would be written and never boot.
    const std::uint64_t sectors = sectors_of(files);
    DiskFit fit = check_fit(DiskFormat::trd, files.size(), sectors);
    if (fit != DiskFit::fits) {
        output_fault(describe_fit(DiskFormat::trd, fit, files.size(), sectors) +
                     " (the loader and the unpacker included" +
                     (boot_format_ == DiskFormat::scl ? "; an SCL image boots as one" : "") + ")");
        return;
    }
    write_image(boot_format_, files);
#endif
}

int Run::execute() {
    const Action action = options_.action;
    several_ = options_.archives.size() > 1;
    if (action == Action::boot_disk) {
#ifndef VELMO_WITH_SPECTRUM
        message("--disk: this unvelmo was built without the Spectrum unpacker");
        return kExitUsage;
#endif
        if (several_) {
            message("--disk takes one archive");
            return kExitUsage;
        }
        if (!disk_format_for_name(options_.target, boot_format_)) {
            message("--disk: " + options_.target + " names no disk image (.trd or .scl)");
            return kExitUsage;
        }
    }
    if ((action == Action::extract || action == Action::join) && options_.directory != "." &&
        !platform::files().make_directory(options_.directory.c_str())) {
        file_failure("cannot make the directory " + options_.directory + system_reason());
        return result_;
    }
    note_archives();
    if (is_zip(action) && !begin_zip()) return result_;
    if (is_disk(action) || action == Action::boot_disk) {
        if (replaces_archive(options_.target)) return result_;
        platform::FileIdentity id;
        if (!options_.overwrite &&
            platform::files().identity_of_name(options_.target.c_str(), id)) {
            file_failure(options_.target + " exists; not replaced (-o replaces it)");
            return result_;
        }
        if (options_.archives.front() != kStandardInput)
            label_from_name(options_.archives.front(), label_);
    }
    for (const std::string& archive : options_.archives) {
        if (!open_archive(archive)) continue;
        bool headed = action == Action::extract || action == Action::join;
        if (several_ && headed && !options_.quiet) output_.out("Archive: " + name_ + "\n");
        switch (action) {
            case Action::list:
                list();
                break;
            case Action::test:
                test();
                break;
            case Action::extract:
                extract();
                break;
            case Action::join:
                join();
                break;
            case Action::zip:
            case Action::zip_implode:
                add_to_zip();
                break;
            case Action::scl:
            case Action::trd:
                add_to_disk();
                break;
            case Action::boot_disk:
                add_to_boot_disk();
                break;
        }
        close_archive();
    }
    // A ZIP or image is made only of archives that could all be read.
    const bool all_read = file_failures_ == 0;
    if (is_zip(action)) {
        if (all_read) {
            finish_zip();
        } else {
            zip_file_.abandon();
            message(options_.target + " not written: an archive could not be read");
        }
    }
    if (action == Action::boot_disk) {
        if (all_read) {
            finish_boot_disk();
        } else {
            message(options_.target + " not written: the archive could not be read");
        }
    }
    if (is_disk(action)) {
        if (all_read) {
            finish_disk();
        } else {
            message(options_.target + " not written: an archive could not be read");
        }
    }
    return result_;
}

}  // namespace

int run_unvelmo(int argc, const char* const* argv, Output& output) {
    Options options;
    ParseResult parsed = parse_options(argc, argv, options);
    if (parsed.outcome == ParseOutcome::shown) {
        output.out(parsed.text);
        return kExitOk;
    }
    if (parsed.outcome == ParseOutcome::wrong) {
        output.err(std::string(kProgram) + ": " + platform::without_controls(parsed.text) +
                   "\nTry 'unvelmo --help' for more information.\n");
        return kExitUsage;
    }
    return Run(options, output).execute();
}

}  // namespace velmo::unvelmo
