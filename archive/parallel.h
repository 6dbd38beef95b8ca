// Entries compressed in memory, ahead on worker threads (or, with one worker,
// on the run's own thread, one after the other), and written strictly in
// order.
//
// The trade-off: up to two entries per worker are in flight, each holding its
// own bytes (read by the worker itself, at the entry's offset) and its
// stream, so memory stays bounded for a source of any size while every core
// compresses. The main thread writes each entry when its turn comes and
// replays the console events its pass recorded, so archive and console are
// byte for byte those of a sequential run, failures included: the first
// failing entry ends the run, every entry before it is complete, nothing of
// later entries is written, and work done ahead for them is dropped.
//
// The scratch file is made once, at the first entry, and holds its name
// for the whole run; the streams stay in memory. Before each entry is
// written the name must still lead to it, so a second run in the same
// directory is refused as in a sequential run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/entry_header.h"
#include "archive/entry_report.h"
#include "archive/errors.h"
#include "archive/scratch_file.h"
#include "implode/compressor.h"
#include "platform/file_services.h"

namespace velmo {

// Entries in flight per worker: one being compressed, one ready to be.
inline constexpr unsigned kEntriesPerWorker = 2;
// Most workers a run starts, whatever it is asked for.
inline constexpr unsigned kMaxWorkers = 256;

class ParallelWriter {
  public:
    ParallelWriter(EntryReport& report, platform::FileHandle archive, unsigned workers);
    // Stops the workers (see stop) and removes the scratch file.
    ~ParallelWriter();
    ParallelWriter(const ParallelWriter&) = delete;
    ParallelWriter& operator=(const ParallelWriter&) = delete;

    // Hands over the next entry. Writes the oldest entries first while too
    // many are in flight; returns the first error met in writing them.
    Error add(const EntryHeader& header, platform::FileHandle source, std::uint64_t data_offset);
    // Writes every entry still in flight, in order; the first error ends it.
    Error finish();
    // Drops the entries not yet written and waits for the workers to end; no
    // read of the source is made after it returns.
    void stop();

  private:
    struct Job;
    Error write_oldest();
    Error write(Job& job);
    void work();
    bool start_worker();  // false when the system refuses the thread

    EntryReport& report_;
    platform::FileHandle archive_;
    unsigned max_workers_;
    ScratchFile scratch_;
    bool scratch_made_ = false;
    std::unique_ptr<Compressor> own_;  // with one worker: the run's own thread compresses

    std::mutex lock_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    std::deque<std::unique_ptr<Job>> in_flight_;  // in archive order
    std::deque<Job*> waiting_;                    // not yet taken by a worker
    unsigned idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velmo
