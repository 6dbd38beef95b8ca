// What the archive layer tells the console about each entry, as events; the
// shell turns them into the console's texts. The archive layer never prints,
// and a run whose entries are compressed ahead on other threads replays each
// entry's events in order, exactly as a sequential run sends them.
#pragma once

#include <cstdint>

#include "archive/entry_header.h"

namespace velmo {

class EntryReport {
  public:
    virtual ~EntryReport() = default;
    // The entry's line, from its descriptor.
    virtual void entry_started(const EntryHeader& header) = 0;
    // The pass begins ("imploding" and the progress field) ...
    virtual void pass_started() = 0;
    // ... shows done of data_length bytes before each fill ...
    virtual void progress(std::uint16_t done, std::uint16_t data_length) = 0;
    // ... and ends, leaving the cursor behind "imploding".
    virtual void pass_ended() = 0;
    // The entry goes in unchanged.
    virtual void stored() = 0;
    // data_length bytes went into the archive as count bytes.
    virtual void saving(std::uint16_t data_length, std::uint16_t count) = 0;
    virtual void entry_done() = 0;
};

}  // namespace velmo
