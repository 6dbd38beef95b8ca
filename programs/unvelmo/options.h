// unvelmo's command line: one table of options drives the parser, the help
// text and the error messages, so an option is added in one place and can
// never be parsed one way and documented another.
//
// Forms taken, as with getopt_long: "-x", joined flags "-qx", a value joined
// ("-dOUT") or in the next word ("-d OUT"), "--long", "--long=VALUE" or
// "--long VALUE", and "--" before operands that begin with "-". A lone "-"
// is an operand: the archive on standard input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::unvelmo {

enum class Action : std::uint8_t {
    extract,
    list,
    test,
    join,
    zip,
    zip_implode,
    scl,
    trd,
    boot_disk
};

struct Options {
    Action action = Action::extract;
    bool action_given = false;
    bool overwrite = false;
    bool quiet = false;
    std::vector<std::string> archives;  // "-" is standard input
    std::string directory = ".";
    std::string target;  // the ZIP, SCL or TRD file, or the boot disk image
};

// What an option of the table does.
enum class OptionKind : std::uint8_t {
    action,     // picks the action; with a value, the value is the target
    directory,  // -d
    overwrite,  // -o
    quiet,      // -q
    help,       // -h
    version,    // -V
};

struct OptionRow {
    char letter;             // 0: long form only
    const char* name;        // the long form, without "--"
    const char* value_name;  // nullptr: the option takes no value
    OptionKind kind;
    Action action;  // for OptionKind::action
    const char* help;
};

// Every option, in the order the help lists them.
extern const OptionRow kOptionTable[];
extern const std::size_t kOptionCount;

enum class ParseOutcome : std::uint8_t {
    run,    // the options are filled: go on
    shown,  // the help or the version is in `text`: print it, exit 0
    wrong,  // the command line is wrong: `text` is the message (no prefix)
};

struct ParseResult {
    ParseOutcome outcome = ParseOutcome::run;
    std::string text;
};

ParseResult parse_options(int argc, const char* const* argv, Options& options);

// The help text, built from the table.
std::string usage_text();

// False for an option this build leaves out: --disk without the Spectrum
// unpacker. It stays in the table, so it is still recognised and refused
// with its reason, but the help does not offer it.
bool option_built(const OptionRow& row);
// Whether the destination table (cli.cpp) has a row for the action.
bool action_built(Action action);

}  // namespace velmo::unvelmo
