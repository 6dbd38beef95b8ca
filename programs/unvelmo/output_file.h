// An output file that appears under its final name only when it is complete.
//
// The bytes go to a new temporary file in the destination's own directory
// (created exclusively, so it never follows a link someone left there); the
// finished file is then renamed to its final name in one step, without or
// with replacing what is there. A failed or abandoned output removes its
// temporary file, so a failure never leaves a half-written file under a
// final name, and an interrupted run leaves at most a ".unvelmo-N.tmp".
// For standard output the bytes are held in memory and go out whole, the
// same rule without a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_sink.h"
#include "platform/file_services.h"

namespace velmo::unvelmo {

enum class Commit : std::uint8_t {
    done,
    exists,  // the final name is taken and replacing was not asked for
    failed,  // a write, the close or the rename failed
};

class OutputFile final : public platform::ByteSink {
  public:
    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file next to `final_path`; false when it cannot.
    bool open(const std::string& final_path);
    // Holds the bytes in memory instead, for standard output, which has no
    // name to rename to: after a commit they are in held_bytes(), for the
    // caller to put out whole. A refused allocation fails the output.
    void hold();
    bool held() const { return holding_; }
    const std::vector<std::uint8_t>& held_bytes() const { return held_; }
    // Appends n bytes; a failure is remembered and makes commit() fail.
    bool full_write(const std::uint8_t* bytes, std::size_t n) override;
    // Closes the file and gives it its final name; on any failure the
    // temporary file is removed.
    Commit commit(bool replace);
    // Closes and removes the temporary file (nothing once committed).
    void abandon();

    const std::string& temp_path() const { return temp_; }
    // The system's account of the first failed write, close or rename, kept
    // here because the run makes other file calls before it reports.
    const platform::SystemFailure& failure() const { return failure_; }

  private:
    platform::FileHandle file_ = platform::kNoFile;
    std::string final_;
    std::string temp_;
    bool failed_ = false;
    bool holding_ = false;
    std::vector<std::uint8_t> held_;
    platform::SystemFailure failure_;

    void note_failure();
};

}  // namespace velmo::unvelmo
