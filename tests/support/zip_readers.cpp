// Three ZIP readers, each run as its own program into a fresh directory.
#include "support/zip_readers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/program_run.h"

namespace velmo::testing {
namespace {

// Tests every entry's CRC, then writes each entry's bytes under its name.
constexpr char kPythonReader[] =
    "import os, sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
    "    bad = z.testzip()\n"
    "    if bad is not None: sys.exit('bad entry ' + bad)\n"
    "    for i in z.infolist():\n"
    "        print(i.filename, i.compress_type, i.file_size)\n"
    "        with open(os.path.join(sys.argv[2], i.filename), 'wb') as f: f.write(z.read(i))\n";

// Reads only the top level of dir and keys each file by its bare name, without the directory.
std::map<std::string, std::vector<std::uint8_t>> files_in(const std::string& dir) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        files[e.path().filename().string()] =
            std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    return files;
}

// Runs the steps in order inside dir and gathers their output into one string. A failed step does
// not stop the later ones, and whatever was extracted is still collected.
ZipReading read_with(const std::string& reader, const std::string& program,
                     std::vector<std::vector<std::string>> steps, const TempDir& dir) {
    ZipReading r;
    r.reader = reader;
    // Returns before any step runs, leaving exit_code at -1 and the files empty.
    if (program.empty()) {
        r.missing = true;
        return r;
    }
    r.exit_code = 0;
    for (auto& args : steps) {
        ProgramRun run;
        run.args = std::move(args);
        run.directory = dir.path();
        ProgramResult p = run_program(program, run);
        r.output += p.output;
        // Keeps the first failure: steps ending in 0 then 2 give 2, and 1 then 2 give 1. This
        // works only because exit_code was set to 0 before the loop. A timeout counts as -1.
        if (r.exit_code == 0) r.exit_code = p.timed_out ? -1 : p.exit_code;
    }
    // The directory x must exist by now, even if nothing was extracted, because the iterator in
    // files_in throws on a missing directory. The callers create it beforehand.
    r.files = files_in(dir / "x");
    return r;
}

}  // namespace

std::string find_program(const std::string& name) {
    const char* search = std::getenv("PATH");
    std::string dirs = search ? search : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        struct stat info {};
        // Requires a regular file that this user may execute, so a directory of the same name is
        // passed over and the search goes on. Empty PATH parts are skipped.
        if (end > start && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<ZipReading> read_zip_with_every_reader(const std::string& zip_path) {
    // Each reader runs in its own temporary directory, where a relative path would no longer lead
    // to the ZIP.
    std::string zip = std::filesystem::absolute(zip_path).string();
    std::vector<ZipReading> readings;
    {
        // Each block has its own directory, removed at the closing brace; the extracted bytes are
        // already in memory by then.
        TempDir dir;
        std::filesystem::create_directory(dir / "x");
        // After -c and the script, zip arrives as sys.argv[1] and x as sys.argv[2].
        readings.push_back(read_with("python3 zipfile", find_program("python3"),
                                     {{"-c", kPythonReader, zip, "x"}}, dir));
    }
    {
        TempDir dir;
        std::filesystem::create_directory(dir / "x");
        // The first step lists the archive, the second extracts into x.
        readings.push_back(read_with("bsdtar", find_program("bsdtar"),
                                     {{"-tvf", zip}, {"-xf", zip, "-C", "x"}}, dir));
    }
    {
        TempDir dir;
        std::filesystem::create_directory(dir / "x");
        readings.push_back(
            read_with("unzip", find_program("unzip"), {{"-t", zip}, {"-q", zip, "-d", "x"}}, dir));
    }
    return readings;
}

}  // namespace velmo::testing
