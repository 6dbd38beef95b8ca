// The command line of unvelmo and the six things it does with an archive:
// list, test, extract as Hobeta files, join the pieces of a plain file, and
// convert to ZIP or SCL.
//
// Every action walks the archive with ArchiveWalker and decodes entries into
// one static EntryBuffers, so a run uses the same memory for any archive. A
// fault in an entry is reported with its number and name and does not stop
// the others from being listed, tested or extracted; an output that stands
// for the whole archive (a joined file, a ZIP or SCL image) is written only
// when every entry is sound.
#include "tools/unvelmo/cli.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "archive/hobeta.h"
#include "archive/pieces.h"
#include "tools/unvelmo/archive_reader.h"
#include "tools/unvelmo/host_names.h"
#include "tools/unvelmo/listing.h"
#include "tools/unvelmo/output_file.h"
#include "tools/unvelmo/scl_writer.h"
#include "tools/unvelmo/zip_writer.h"

namespace velmo::unvelmo {
namespace {

constexpr char kProgram[] = "unvelmo";
constexpr char kVersion[] = "unvelmo 1.0\n";

constexpr char kUsage[] =
    "Usage: unvelmo [OPTION]... ARCHIVE\n"
    "List, test or extract the entries of a VELMO archive, or convert it.\n"
    "\n"
    "  -x, --extract          extract every entry as a Hobeta file NAME.$T (default)\n"
    "  -l, --list             list the entries\n"
    "  -t, --test             decode every entry and check its CRC\n"
    "  -j, --join             join the pieces of a plain file into that file\n"
    "  -z, --zip=FILE         write the entries to a ZIP archive FILE\n"
    "  -s, --scl=FILE         write the entries to an SCL disk image FILE\n"
    "  -d, --directory=DIR    extract or join into DIR (made if missing)\n"
    "  -o, --overwrite        replace files that already exist\n"
    "  -q, --quiet            do not name each file written\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when everything asked for succeeded, 1 when the archive has\n"
    "a fault, 2 for a wrong command line, 3 when a file could not be read,\n"
    "written or replaced.\n";

enum class Action : std::uint8_t { extract, list, test, join, zip, scl };

struct Options {
    Action action = Action::extract;
    bool action_given = false;
    bool overwrite = false;
    bool quiet = false;
    std::string archive;
    std::string directory = ".";
    std::string target;  // the ZIP or SCL file
};

// One static set of buffers for the whole run: an entry's packed bytes and
// its data.
EntryBuffers buffers;

// ---------------------------------------------------------------------------
// Command line

class Parser {
  public:
    Parser(int argc, const char* const* argv, Output& output)
        : argc_(argc), argv_(argv), output_(output) {}

    // kExitOk with the options filled, kShown when the help or the version
    // was shown, else kExitUsage after the message.
    static constexpr int kShown = -1;
    int parse(Options& options);

  private:
    int usage_error(const std::string& text) {
        output_.err(std::string(kProgram) + ": " + text +
                    "\nTry 'unvelmo --help' for more information.\n");
        return kExitUsage;
    }
    int set_action(Options& options, Action action);
    // An option without a value, by its letter.
    int flag(Options& options, char letter);
    // An option with a value, by its letter.
    int valued(Options& options, char letter, const std::string& value);
    int short_options(Options& options, int& i);
    int long_option(Options& options, int& i);

    int argc_;
    const char* const* argv_;
    Output& output_;
};

int Parser::set_action(Options& options, Action action) {
    if (options.action_given && options.action != action)
        return usage_error("choose one of -x, -l, -t, -j, -z and -s");
    options.action = action;
    options.action_given = true;
    return kExitOk;
}

int Parser::flag(Options& options, char letter) {
    switch (letter) {
        case 'x':
            return set_action(options, Action::extract);
        case 'l':
            return set_action(options, Action::list);
        case 't':
            return set_action(options, Action::test);
        case 'j':
            return set_action(options, Action::join);
        case 'o':
            options.overwrite = true;
            return kExitOk;
        case 'q':
            options.quiet = true;
            return kExitOk;
        case 'h':
            output_.out(kUsage);
            return kShown;
        case 'V':
            output_.out(kVersion);
            return kShown;
    }
    return usage_error(std::string("unknown option '-") + letter + "'");
}

int Parser::valued(Options& options, char letter, const std::string& value) {
    if (value.empty()) return usage_error(std::string("option '-") + letter + "' needs a value");
    if (letter == 'd') {
        options.directory = value;
        return kExitOk;
    }
    options.target = value;
    return set_action(options, letter == 'z' ? Action::zip : Action::scl);
}

bool takes_value(char letter) {
    return letter == 'd' || letter == 'z' || letter == 's';
}

int Parser::short_options(Options& options, int& i) {
    const char* arg = argv_[i];
    for (std::size_t k = 1; arg[k] != '\0'; ++k) {
        char c = arg[k];
        if (takes_value(c)) {
            // The value is the rest of this argument, or else the next one.
            const char* value = arg + k + 1;
            if (*value == '\0' && i + 1 < argc_) value = argv_[++i];
            return valued(options, c, value);
        }
        int r = flag(options, c);
        if (r != kExitOk) return r;
    }
    return kExitOk;
}

int Parser::long_option(Options& options, int& i) {
    std::string_view arg(argv_[i] + 2);
    std::string_view name = arg.substr(0, arg.find('='));
    bool has_value = name.size() != arg.size();
    struct Long {
        const char* name;
        char letter;
    };
    static const Long longs[] = {{"extract", 'x'},   {"list", 'l'},      {"test", 't'},
                                 {"join", 'j'},      {"zip", 'z'},       {"scl", 's'},
                                 {"directory", 'd'}, {"overwrite", 'o'}, {"quiet", 'q'},
                                 {"help", 'h'},      {"version", 'V'}};
    for (const Long& l : longs) {
        if (name != l.name) continue;
        if (!takes_value(l.letter)) {
            if (has_value)
                return usage_error("option '--" + std::string(name) + "' takes no value");
            return flag(options, l.letter);
        }
        std::string value;
        if (has_value) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < argc_) {
            value = argv_[++i];
        }
        if (value.empty()) return usage_error("option '--" + std::string(name) + "' needs a value");
        return valued(options, l.letter, value);
    }
    return usage_error("unknown option '--" + std::string(name) + "'");
}

int Parser::parse(Options& options) {
    bool operands_only = false;
    int operands = 0;
    for (int i = 1; i < argc_; ++i) {
        const char* arg = argv_[i];
        int r = kExitOk;
        if (operands_only || arg[0] != '-' || arg[1] == '\0') {
            ++operands;
            options.archive = arg;
        } else if (arg[1] == '-' && arg[2] == '\0') {
            operands_only = true;
        } else if (arg[1] == '-') {
            r = long_option(options, i);
        } else {
            r = short_options(options, i);
        }
        if (r != kExitOk) return r;
    }
    if (operands == 0) return usage_error("no archive given");
    if (operands > 1) return usage_error("give one archive only");
    return kExitOk;
}

// ---------------------------------------------------------------------------
// The run over one archive

class Run {
  public:
    Run(const Options& options, Output& output) : options_(options), output_(output) {}

    int execute();

  private:
    // Messages. `test` mode puts its findings into the report on standard
    // output; every other mode sends them to standard error.
    void message(const std::string& text) {
        output_.err(std::string(kProgram) + ": " + text + "\n");
    }
    void archive_fault(const std::string& text) {
        ++faults_;
        result_ = std::max(result_, kExitFault);
        if (options_.action == Action::test) {
            output_.out("     -  " + text + "\n");
        } else {
            message(options_.archive + ": " + text);
        }
    }
    void entry_fault(const ArchiveEntry& e, const std::string& text) {
        ++faults_;
        result_ = std::max(result_, kExitFault);
        if (options_.action == Action::test) {
            output_.out(test_line(e, "FAULT: " + text));
        } else {
            message(options_.archive + ": entry " + std::to_string(e.index) + " (" +
                    display_name(e.header) + "): " + text);
        }
    }
    void file_failure(const std::string& text) {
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
    // Decodes an entry; reports and returns false on a fault.
    bool load(const ArchiveEntry& e);
    std::string path_in_directory(const std::string& name) const {
        return options_.directory == "." ? name : options_.directory + "/" + name;
    }
    // Opens an output in the destination, unless a file already holds
    // the name and replacing was not asked for; reports why not.
    bool open_new(OutputFile& file, const std::string& path);
    // Writes one finished output; reports what became of it.
    bool commit(OutputFile& file, const std::string& path);

    void list();
    void test();
    void extract();
    void join();
    void zip();
    void scl();

    const Options& options_;
    Output& output_;
    FileInput input_;
    LoadResult last_load_;
    std::uint64_t faults_ = 0;
    int result_ = kExitOk;
};

template <class OnEntry, class OnHeader>
bool Run::walk(OnEntry&& on_entry, OnHeader&& on_header) {
    ArchiveWalker walker(input_);
    ArchiveEntry e;
    for (;;) {
        Step step = walker.next(e);
        if (step == Step::end) break;
        if (step == Step::read_failed) {
            file_failure("cannot read " + options_.archive);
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
    last_load_ = load_entry(input_, e, buffers);
    if (last_load_.fault == Fault::read_failed) {
        file_failure("cannot read " + options_.archive);
        return false;
    }
    if (last_load_.fault != Fault::none) {
        entry_fault(e, fault_text(e, last_load_.fault, last_load_));
        return false;
    }
    return true;
}

bool Run::open_new(OutputFile& file, const std::string& path) {
    platform::FileIdentity id;  // a link holds the name, wherever it points
    if (!options_.overwrite && platform::files().identity_of_name(path.c_str(), id)) {
        file_failure(path + " exists; not replaced (-o replaces it)");
        return false;
    }
    if (!file.open(path)) {
        file_failure("cannot create a file in " + options_.directory);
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
    file_failure("cannot write " + path);
    return false;
}

void Run::list() {
    ListTotals totals;
    output_.out("Archive: " + options_.archive + "\n" + list_heading());
    // Entries with an impossible header are listed too: their fields are
    // what the fault is about.
    auto row = [&](const ArchiveEntry& e) { output_.out(list_row(e, totals)); };
    if (walk([](const ArchiveEntry&) {}, row)) output_.out(list_total(totals));
}

void Run::test() {
    output_.out("Testing " + options_.archive + "\n");
    std::uint64_t entries = 0;
    bool readable = walk([&](const ArchiveEntry& e) {
        ++entries;
        if (load(e)) output_.out(test_line(e, "OK"));
    });
    if (!readable) return;
    if (faults_ == 0) {
        output_.out("No faults in " + std::to_string(entries) +
                    (entries == 1 ? " entry" : " entries") + ".\n");
    } else {
        message(options_.archive + ": " + std::to_string(faults_) +
                (faults_ == 1 ? " fault" : " faults") + " found");
    }
}

void Run::extract() {
    NameBook names;
    walk([&](const ArchiveEntry& e) {
        if (!load(e)) return;
        std::string name = names.claim(safe_stem(e.header.name), hobeta_extension(e.header));
        std::string path = path_in_directory(name);
        OutputFile file;
        if (!open_new(file, path)) return;
        std::uint8_t head[kHobetaHeaderSize];
        build_hobeta(e.header, head);
        file.write(head, sizeof head);
        file.write(buffers.data, std::size_t{e.header.sectors} * kSectorSize);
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
            path = path_in_directory(safe_stem(h.name));
            if (!open_new(file, path)) {
                sound = false;
                return;
            }
        }
        previous = h;
        previous_length = e.data_length;
        file.write(buffers.data, e.data_length);
    });
    if (path.empty()) return;
    if (sound && faults_ == 0 && result_ == kExitOk) {
        commit(file, path);
    } else {
        message(path + " not written: the archive has faults");
    }
}

// The ZIP holds each entry's data_length bytes under its extraction name;
// imploded entries keep their stream as it is, behind the tree block that
// makes it a method-6 entry.
void Run::zip() {
    OutputFile file;
    if (!file.open(options_.target)) {
        file_failure("cannot create " + options_.target);
        return;
    }
    zip::ZipWriter writer(file.handle());
    zip::ZipError error = zip::ZipError::none;
    NameBook names;
    bool readable = walk([&](const ArchiveEntry& e) {
        if (!load(e) || error != zip::ZipError::none) return;
        const EntryHeader& h = e.header;
        std::string name = names.claim(safe_stem(h.name), hobeta_extension(h));
        if (h.method == kMethodImploded) {
            error = writer.add_imploded(name, stream_format_for(h.text_flag, e.data_length),
                                        buffers.packed, h.packed_size, h.crc, e.data_length);
        } else {
            zip::ZipEntry entry;
            entry.name = name;
            entry.crc = zip::zip_crc(h.crc);
            entry.uncompressed_size = e.data_length;
            error = writer.add(entry, buffers.data, e.data_length);
        }
    });
    if (!readable) return;
    if (faults_ != 0 || result_ != kExitOk) {
        message(options_.target + " not written: the archive has faults");
        return;
    }
    if (error == zip::ZipError::none) error = writer.finish();
    if (error == zip::ZipError::write_failed) {
        file_failure("cannot write " + options_.target);
    } else if (error != zip::ZipError::none) {
        archive_fault(std::string("cannot be held by a ZIP file: ") + zip::describe(error));
    } else {
        commit(file, options_.target);
    }
}

void Run::scl() {
    // First walk: every header sound and the count known, before any byte
    // is written.
    std::uint64_t count = 0;
    if (!walk([&](const ArchiveEntry&) { ++count; })) return;
    if (faults_ != 0) {
        message(options_.target + " not written: the archive has faults");
        return;
    }
    if (count > kSclMaxFiles) {
        archive_fault(std::to_string(count) + " entries; an SCL image holds at most " +
                      std::to_string(kSclMaxFiles) + " files");
        return;
    }
    OutputFile file;
    if (!file.open(options_.target)) {
        file_failure("cannot create " + options_.target);
        return;
    }
    SclWriter writer(file);
    writer.begin(static_cast<unsigned>(count));
    // The archive is read again for the catalogue and once more for the
    // data; a file that changed in between shows as a different count.
    std::uint64_t described = 0;
    std::uint64_t stored = 0;
    walk([&](const ArchiveEntry& e) {
        ++described;
        writer.add_descriptor(e.header);
    });
    walk([&](const ArchiveEntry& e) {
        if (!load(e)) return;
        ++stored;
        writer.add_data(buffers.data, std::size_t{e.header.sectors} * kSectorSize);
    });
    writer.finish();
    if (described != count || stored != count) archive_fault("changed while it was read");
    if (faults_ != 0 || result_ != kExitOk) {
        message(options_.target + " not written: the archive has faults");
        return;
    }
    commit(file, options_.target);
}

int Run::execute() {
    if (!input_.open(options_.archive.c_str())) {
        file_failure("cannot open " + options_.archive);
        return result_;
    }
    if ((options_.action == Action::extract || options_.action == Action::join) &&
        options_.directory != "." &&
        !platform::files().make_directory(options_.directory.c_str())) {
        file_failure("cannot make the directory " + options_.directory);
        return result_;
    }
    switch (options_.action) {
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
            zip();
            break;
        case Action::scl:
            scl();
            break;
    }
    input_.close();
    return result_;
}

}  // namespace

int run_unvelmo(int argc, const char* const* argv, Output& output) {
    Options options;
    int r = Parser(argc, argv, output).parse(options);
    if (r == Parser::kShown) return kExitOk;
    if (r != kExitOk) return r;
    return Run(options, output).execute();
}

}  // namespace velmo::unvelmo
