// The option table and the parser and help text made from it.
#include "programs/unvelmo/options.h"

#include <string_view>

namespace velmo::unvelmo {

// Rows of other kinds than action carry Action::extract only to fill the field; apply does not
// read it for them. Row order also sets the order of the choices in the "choose one of" message.
const OptionRow kOptionTable[] = {
    {'x', "extract", nullptr, OptionKind::action, Action::extract,
     "extract every entry as a Hobeta file NAME.$T (default)"},
    {'l', "list", nullptr, OptionKind::action, Action::list, "list the entries"},
    {'t', "test", nullptr, OptionKind::action, Action::test,
     "decode every entry and check its CRC"},
    {'j', "join", nullptr, OptionKind::action, Action::join,
     "join the pieces of a plain file into that file"},
    {'z', "zip", "FILE", OptionKind::action, Action::zip,
     "write the files -x writes to a ZIP FILE (Deflate)"},
    {0, "zip-implode", "FILE", OptionKind::action, Action::zip_implode,
     "a ZIP FILE of the streams as they are (method 6)"},
    {'s', "scl", "FILE", OptionKind::action, Action::scl, "write an SCL disk image FILE"},
    {0, "disk", "IMAGE", OptionKind::action, Action::boot_disk,
     "a Spectrum boot disk IMAGE (.trd or .scl) restoring it"},
    {'T', "trd", "FILE", OptionKind::action, Action::trd,
     "write a TRD disk image FILE (80 tracks, 2 sides)"},
    {'d', "directory", "DIR", OptionKind::directory, Action::extract,
     "extract or join into DIR (made if missing)"},
    {'o', "overwrite", nullptr, OptionKind::overwrite, Action::extract,
     "replace files that already exist"},
    {'q', "quiet", nullptr, OptionKind::quiet, Action::extract,
     "name no file written, nor sound entries in -t"},
    {'h', "help", nullptr, OptionKind::help, Action::extract, "show this help and exit"},
    {'V', "version", nullptr, OptionKind::version, Action::extract, "show the version and exit"},
};
const std::size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

namespace {

// VELMO_VERSION has to be a string literal, because it is joined with its neighbours at compile
// time.
constexpr char kVersion[] = "unvelmo " VELMO_VERSION "\n";

// "-z" or "--zip-implode": how a message names the option.
std::string shown_name(const OptionRow& row) {
    if (row.letter != 0) return std::string("-") + row.letter;
    return std::string("--") + row.name;
}

// The actions are counted first so that the last one can be introduced by " and ": three of them
// read "-x, -l and -t". Actions left out of the build are not offered.
std::string action_choices() {
    std::string names;
    std::size_t count = 0, seen = 0;
    for (const OptionRow& row : kOptionTable)
        count += row.kind == OptionKind::action && option_built(row);
    for (const OptionRow& row : kOptionTable) {
        if (row.kind != OptionKind::action || !option_built(row)) continue;
        ++seen;
        if (seen > 1) names += seen == count ? " and " : ", ";
        names += shown_name(row);
    }
    return names;
}

class Parser {
  public:
    Parser(int argc, const char* const* argv, Options& options)
        : argc_(argc), argv_(argv), options_(options) {}

    ParseResult parse();

  private:
    // False with result_ set when parsing ends here.
    bool wrong(const std::string& text) {
        // Returning false lets a caller report and stop in one statement, "return wrong(...)".
        result_ = {ParseOutcome::wrong, text};
        return false;
    }
    bool apply(const OptionRow& row, const std::string& value);
    // Both option readers take the word index by reference and advance it when they use the next
    // word as a value, so parse does not read that word again as an archive.
    bool short_options(int& i);
    bool long_option(int& i);

    int argc_;
    const char* const* argv_;
    // This is the caller's object, filled as the words are read. After an outcome other than run
    // it may be partly filled.
    Options& options_;
    ParseResult result_;
};

bool Parser::apply(const OptionRow& row, const std::string& value) {
    // An empty value is refused in every form, be it "-d" as the last word or "-d" followed by an
    // empty word.
    if (row.value_name != nullptr && value.empty())
        return wrong("option '" + shown_name(row) + "' needs a value");
    switch (row.kind) {
        case OptionKind::action:
            // action_given tells a typed "-x" from the default extract, so "-l" alone is accepted
            // but "-x -l" is not. Repeating one action is allowed, and with "-z A -z B" the later
            // target, B, stays.
            if (options_.action_given && options_.action != row.action)
                return wrong("choose one of " + action_choices());
            options_.action = row.action;
            options_.action_given = true;
            if (row.value_name != nullptr) options_.target = value;
            return true;
        case OptionKind::directory:
            options_.directory = value;
            return true;
        case OptionKind::overwrite:
            options_.overwrite = true;
            return true;
        case OptionKind::quiet:
            options_.quiet = true;
            return true;
        case OptionKind::help:
            // Help and version stop the parser at once, before the check for a missing archive, so
            // "-h" works alone. Words after it are not looked at, but an error before it is still
            // reported.
            result_ = {ParseOutcome::shown, usage_text()};
            return false;
        case OptionKind::version:
            result_ = {ParseOutcome::shown, kVersion};
            return false;
    }
    return wrong("unknown option");
}

// Reads one word of joined letters. In "-qdOUT", q is applied and the loop goes on; d takes a
// value, so the rest, "OUT", belongs to it and the word is finished.
bool Parser::short_options(int& i) {
    const char* arg = argv_[i];
    for (std::size_t k = 1; arg[k] != '\0'; ++k) {
        const OptionRow* row = nullptr;
        // The scan does not stop at a match, so letters must be unique in the table: of two equal
        // ones the later row would win.
        for (const OptionRow& s : kOptionTable)
            if (s.letter != 0 && s.letter == arg[k]) row = &s;
        if (row == nullptr) return wrong(std::string("unknown option '-") + arg[k] + "'");
        if (row->value_name == nullptr) {
            if (!apply(*row, {})) return false;
            continue;
        }
        // The value is the rest of this word, or else the next word.
        const char* value = arg + k + 1;
        // The next word is taken whatever it looks like. "-z -" thus names standard output, and
        // "-d -x" makes "-x" the directory.
        if (*value == '\0' && i + 1 < argc_) value = argv_[++i];
        return apply(*row, value);
    }
    return true;
}

bool Parser::long_option(int& i) {
    std::string_view arg(argv_[i] + 2);
    // Without "=", find returns npos and substr keeps the whole word. For "zip=OUT" the name has 3
    // characters of 7, which shows that a value is attached.
    std::string_view name = arg.substr(0, arg.find('='));
    bool has_value = name.size() != arg.size();
    for (const OptionRow& row : kOptionTable) {
        // The name must match in full; a shortened form such as "--over" is unknown.
        if (name != row.name) continue;
        if (row.value_name == nullptr) {
            // Even "--list=" with nothing after the sign is refused, as the "=" alone counts as a
            // value.
            if (has_value) return wrong("option '--" + std::string(name) + "' takes no value");
            return apply(row, {});
        }
        std::string value;
        if (has_value) {
            // Only the first "=" separates, so "--directory=a=b" gives "a=b".
            value = arg.substr(name.size() + 1);
        } else if (i + 1 < argc_) {
            value = argv_[++i];
        }
        // Checked here although apply checks too: this message names the long form the user typed,
        // where apply would say "-d".
        if (value.empty()) return wrong("option '--" + std::string(name) + "' needs a value");
        return apply(row, value);
    }
    return wrong("unknown option '--" + std::string(name) + "'");
}

ParseResult Parser::parse() {
    bool operands_only = false;
    unsigned from_input = 0;
    for (int i = 1; i < argc_; ++i) {
        const char* arg = argv_[i];
        bool go_on = true;
        // The tests run left to right, so an empty word is taken as an operand before arg[1] is
        // read.
        if (operands_only || arg[0] != '-' || arg[1] == '\0') {
            options_.archives.push_back(arg);
            // Adds 1 for each "-", including one that follows "--", which still means standard
            // input.
            from_input += std::string_view(arg) == "-";
        } else if (arg[1] == '-' && arg[2] == '\0') {
            operands_only = true;
        } else if (arg[1] == '-') {
            go_on = long_option(i);
        } else {
            go_on = short_options(i);
        }
        // The first word that ends parsing decides the result, be it an error, the help or the
        // version.
        if (!go_on) return result_;
    }
    // These checks wait until all words are read, because options and archives may come in any
    // order.
    if (options_.archives.empty()) return {ParseOutcome::wrong, "no archive given"};
    if (from_input > 1) return {ParseOutcome::wrong, "standard input ('-') can be read only once"};
    return {};
}

}  // namespace

ParseResult parse_options(int argc, const char* const* argv, Options& options) {
    return Parser(argc, argv, options).parse();
}

bool option_built(const OptionRow& row) {
    // The action is looked up only for action rows; in the others that field says nothing about
    // the option.
    return row.kind != OptionKind::action || action_built(row.action);
}

std::string usage_text() {
    std::string text =
        "Usage: unvelmo [OPTION]... ARCHIVE...\n"
        "List, test or extract the entries of VELMO archives, or convert them.\n"
        "An ARCHIVE of '-' is read from standard input; one that is a TRD or SCL\n"
        "disk image is read as the archive a boot disk holds. With several\n"
        "archives, each is listed, tested or extracted in turn; a ZIP or disk\n"
        "image holds the entries of them all; a FILE of '-' is standard output.\n"
        "\n";
    for (const OptionRow& row : kOptionTable) {
        if (!option_built(row)) continue;
        // Six spaces replace "  -x, ", so the long names line up whether or not there is a letter.
        std::string left = row.letter != 0 ? std::string("  -") + row.letter + ", " : "      ";
        left += std::string("--") + row.name;
        if (row.value_name != nullptr) left += std::string("=") + row.value_name;
        constexpr std::size_t kHelpColumn = 25;
        // "--zip-implode=FILE" with its indent takes 24 characters and gets one space. A longer
        // form would still get one, pushing its help text to the right.
        left.append(left.size() < kHelpColumn ? kHelpColumn - left.size() : 1, ' ');
        text += left + row.help + "\n";
    }
    text +=
        "\n"
        "Exit status: 0 when everything asked for succeeded, 1 when an archive has\n"
        "a fault, 2 for a wrong command line, 3 when a file could not be read,\n"
        "written or replaced; with several findings, the highest.\n";
    return text;
}

}  // namespace velmo::unvelmo
