// unvelmo's front: the command line (options.cpp) picks an action, the
// table below its destination, and the walk (walk.cpp) hands it the
// entries of every archive.
#include "programs/unvelmo/cli.h"

#include <algorithm>
#include <iterator>

#include "platform/console.h"
#include "programs/unvelmo/destination.h"
#include "programs/unvelmo/options.h"
#include "programs/unvelmo/walk.h"

namespace velmo::unvelmo {
namespace {

constexpr char kProgram[] = "unvelmo";

// An action without a row counts as not built. Where two actions share a maker, the options tell
// them apart: make_disk_output reads options.action to choose between TRD and SCL.
const DestinationRow kDestinationTable[] = {
    // action, destination, its output's reach, one archive only, each archive named
    {Action::list, make_listing, Reach::entries, false, false},
    {Action::test, make_test_report, Reach::entries, false, false},
    {Action::extract, make_extract, Reach::entries, false, true},
    {Action::join, make_join, Reach::archive, false, true},
    {Action::zip, make_zip_output, Reach::all_archives, false, false},
    {Action::zip_implode, make_zip_output, Reach::all_archives, false, false},
    {Action::scl, make_disk_output, Reach::all_archives, false, false},
    {Action::trd, make_disk_output, Reach::all_archives, false, false},
#ifdef VELMO_WITH_SPECTRUM
    {Action::boot_disk, make_boot_disk_output, Reach::all_archives, true, false},
#endif
};

// Gives nullptr when no row matches; otherwise a pointer into the static table, valid for the
// whole run.
const DestinationRow* row_for(Action action) {
    const auto* row = std::find_if(std::begin(kDestinationTable), std::end(kDestinationTable),
                                   [&](const DestinationRow& r) { return r.action == action; });
    return row == std::end(kDestinationTable) ? nullptr : row;
}

// Adds the program's name and the final newline, so callers pass text with neither, and returns
// the exit code so that they can report and leave in one statement.
int refuse(TextOutput& output, const std::string& text) {
    output.err(std::string(kProgram) + ": " + text + "\n");
    return kExitUsage;
}

}  // namespace

// For boot_disk this is true only when VELMO_WITH_SPECTRUM is defined.
bool action_built(Action action) {
    return row_for(action) != nullptr;
}

int run_unvelmo(int argc, const char* const* argv, TextOutput& output) {
    Options options;
    ParseResult parsed = parse_options(argc, argv, options);
    if (parsed.outcome == ParseOutcome::shown) {
        output.out(parsed.text);
        return kExitOk;
    }
    // Only the parser's text goes through without_controls; the hint is joined on afterwards, so
    // its own line break stays.
    if (parsed.outcome == ParseOutcome::wrong)
        return refuse(output, platform::without_controls(parsed.text) +
                                  "\nTry 'unvelmo --help' for more information.");
    const DestinationRow* row = row_for(options.action);
    // Only the boot disk's row can be missing.
    if (row == nullptr)
        return refuse(output, "--disk: this unvelmo was built without the Spectrum unpacker");
    // Reads the row, so it must follow the null check. Only boot_disk sets one_archive, which is
    // why the message can name --disk outright.
    if (row->one_archive && options.archives.size() > 1)
        return refuse(output, "--disk takes one archive");
    std::unique_ptr<Destination> destination = row->make(options);
    // The temporary Run lasts until execute returns; options and the destination are declared
    // before it and outlive it.
    return Run(options, output).execute(*row, *destination);
}

}  // namespace velmo::unvelmo
