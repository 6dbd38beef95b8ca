/*
 * Wraps a compressed stream into a ZIP in memory, writes that to a temporary directory and runs
 * the system's unzip on it, first to test and then to extract. The program is looked up once, on
 * first use, and the path is kept for later checks.
 */
#include "support/unzip_check.h"

#include "programs/unvelmo/zip_writer.h"
#include "support/byte_sinks.h"
#include "support/program_run.h"

namespace velmo::testing {

const std::string& unzip_program() {
    static const std::string path = find_program("unzip");
    return path;
}

// Without unzip the result keeps its defaults: both exit codes are -1, which cannot be taken for
// the 0 of a pass.
UnzipCheck unzip_check(const std::vector<std::uint8_t>& zip, const std::string& entry) {
    UnzipCheck check;
    if (unzip_program().empty()) return check;
    TempDir dir;
    dir.write("check.zip", std::string(zip.begin(), zip.end()));

    // Both runs start in the temporary directory, so the bare name check.zip finds the file.
    ProgramRun test;
    test.args = {"-t", "check.zip"};
    test.directory = dir.path();
    ProgramResult tested = run_program(unzip_program(), test);
    check.test_exit = tested.exit_code;
    check.test_output = tested.output;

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
    MemorySink sink(zip);
    zip::ZipWriter writer(sink);
    zip::ZipError error = writer.add_imploded(kUnzipEntryName, format, stream.data(), stream.size(),
                                              stored_crc, data_length);
    if (error == zip::ZipError::none) error = writer.finish();
    // When the ZIP cannot be built, unzip is not run: test_exit stays -1 and the writer's message
    // takes the place of unzip's output.
    if (error != zip::ZipError::none) {
        UnzipCheck failed;
        failed.test_output = std::string("ZIP writer: ") + zip::describe(error);
        return failed;
    }
    return unzip_check(zip, kUnzipEntryName);
}

}  // namespace velmo::testing
