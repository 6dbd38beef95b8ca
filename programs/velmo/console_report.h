// The console's side of the archive layer's entry events: each becomes its
// fixed text (the entry line, "imploding" and its progress field, the stored
// overwrite, the saving, the entry end), written through put_text.
#pragma once

#include <cstdint>

#include "archive/entry_report.h"

namespace velmo {

// Prints the saving of an entry whose data_length bytes went into the archive
// as `count` bytes: the share saved, in tenths of a percent, cut.
void put_saving(std::uint16_t data_length, std::uint16_t count);

class ConsoleReport final : public EntryReport {
  public:
    void entry_started(const EntryHeader& header) override;
    void pass_started() override;
    void progress(std::uint16_t done, std::uint16_t data_length) override;
    void pass_ended() override;
    void stored() override;
    void saving(std::uint16_t data_length, std::uint16_t count) override;
    void entry_done() override;
};

}  // namespace velmo
