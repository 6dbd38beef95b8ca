/*
 * Checks an imploded stream by wrapping it into a ZIP in memory, writing that to a temporary
 * directory and running the system's unzip on it. unzip_imploded builds the archive and hands it
 * to unzip_check, which tests it and then extracts the named entry. Exit codes stay at -1 for any
 * step that did not run.
 */
#include "support/unzip_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/program_run.h"
#include "tools/unvelmo/zip_writer.h"

namespace velmo::testing {

const std::string& unzip_program() {
    // The search runs once, on the first call; later changes to PATH are not noticed.
    static const std::string path = [] {
        const char* search = std::getenv("PATH");
        std::string dirs = search ? search : "/usr/bin:/bin";
        // With "/a:/b" the parts start at 0 and 3, then start becomes 6, past the length 5, and
        // the loop ends. Empty parts have end equal to start and are skipped.
        for (std::size_t start = 0; start <= dirs.size();) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/unzip";
            struct stat info {};
            if (end > start && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        return std::string();
    }();
    return path;
}

UnzipCheck unzip_check(const std::vector<std::uint8_t>& zip, const std::string& entry) {
    UnzipCheck check;
    if (unzip_program().empty()) return check;
    TempDir dir;
    dir.write("check.zip", std::string(zip.begin(), zip.end()));

    ProgramRun test;
    test.args = {"-t", "check.zip"};
    // The program runs inside the temporary directory, which is why the bare name check.zip is
    // enough.
    test.directory = dir.path();
    ProgramResult tested = run_program(unzip_program(), test);
    check.test_exit = tested.exit_code;
    check.test_output = tested.output;

    // Extraction runs even when the test step failed, so a caller can still compare the bytes.
    if (!entry.empty()) {
        ProgramRun extract;
        extract.args = {"-p", "check.zip", entry};
        extract.directory = dir.path();
        ProgramResult extracted = run_program(unzip_program(), extract);
        check.extract_exit = extracted.exit_code;
        check.bytes.assign(extracted.output.begin(), extracted.output.end());
    }
    return check;
}

UnzipCheck unzip_imploded(const StreamFormat& format, const std::vector<std::uint8_t>& stream,
                          std::uint32_t stored_crc, std::uint32_t data_length) {
    std::vector<std::uint8_t> zip;
    unvelmo::MemorySink sink(zip);
    zip::ZipWriter writer(sink);
    zip::ZipError error = writer.add_imploded(kUnzipEntryName, format, stream.data(), stream.size(),
                                              stored_crc, data_length);
    // The archive is finished only after its entry was added. An error from either step comes back
    // as text in test_output, with test_exit still -1, so a failed expectation shows the cause.
    if (error == zip::ZipError::none) error = writer.finish();
    if (error != zip::ZipError::none) {
        UnzipCheck failed;
        failed.test_output = std::string("ZIP writer: ") + zip::describe(error);
        return failed;
    }
    return unzip_check(zip, kUnzipEntryName);
}

}  // namespace velmo::testing
