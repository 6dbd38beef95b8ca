// Entries compressed in memory, ahead on worker threads (or, with one thread,
// on the run's own thread, one after the other), and written strictly in
// order.
//
// The trade-off: up to kEntriesPerWorker entries per thread are in flight,
// each holding its own bytes (read by the thread that passes it, at the
// entry's offset) and its stream, so memory stays bounded for a source of
// any size while every core compresses. Of the threads a run is given, one
// is the run's own: it hands out the entries, writes each when its turn
// comes and replays the console events its pass recorded, and while the
// oldest entry is not done it passes the next waiting one itself, so that
// no core waits and none is shared by two compressing threads. Archive and
// console are byte for byte those of a sequential run, failures included:
// the first failing entry ends the run, every entry before it is complete,
// nothing of later entries is written, and work done ahead for them is
// dropped. A written entry's record, buffers and all, serves a later entry.
//
// Memory the system refuses costs speed, never the run: a worker that
// cannot get its compressor's storage, or any memory during a pass, hands
// its entry back and ends, as a thread the system refused is done without;
// the run goes on with the others, or on its own thread. Only when that
// fails too does the run end, with scratch_create (the streams' store).
//
// The run's scratch file is made before the writer; before each entry is
// written its name must still lead to it, so a second run in the same
// directory is refused as in a sequential run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

// Entries in flight per thread: one being compressed and several ready to
// be, so that a worker the system holds back for a while (another program
// on the same cores) does not stop the others while the run writes entries
// in order. Measured: on a loaded machine, 8 took about a fifth off a run
// on every core that 2 made wait.
inline constexpr unsigned kEntriesPerWorker = 8;
// Most threads that compress in a run, its own among them, whatever it is
// asked for.
inline constexpr unsigned kMaxWorkers = 256;

// A queue of fixed room, taken at once, so that queueing an entry never asks
// the system for memory.
template <typename T>
class FixedQueue {
  public:
    explicit FixedQueue(std::size_t room) : slots_(room) {}
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& front() { return slots_[head_]; }
    void push_back(T value) { slots_[(head_ + size_++) % slots_.size()] = std::move(value); }
    void push_front(T value) {
        head_ = (head_ + slots_.size() - 1) % slots_.size();
        slots_[head_] = std::move(value);
        ++size_;
    }
    T pop_front() {
        T value = std::move(slots_[head_]);
        head_ = (head_ + 1) % slots_.size();
        --size_;
        return value;
    }
    void clear() {
        while (!empty()) pop_front();
    }

  private:
    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

class ParallelWriter {
  public:
    // `workers` threads compress, the run's own thread among them: 1 makes
    // the run sequential.
    ParallelWriter(EntryReport& report, platform::FileHandle archive, ScratchFile& scratch,
                   unsigned workers);
    // Stops the workers (see stop).
    ~ParallelWriter();
    ParallelWriter(const ParallelWriter&) = delete;
    ParallelWriter& operator=(const ParallelWriter&) = delete;

    // Hands over the next entry. Writes the oldest entries first while too
    // many are in flight; returns the first error met in writing them.
    // Throws std::bad_alloc only when the run's own thread cannot have the
    // memory of a pass either.
    Error add(const EntryHeader& header, platform::FileHandle source, std::uint64_t data_offset);
    // Writes every entry still in flight, in order; the first error ends it.
    // Throws as add does.
    Error finish();
    // Drops the entries not yet written and waits for the workers to end; no
    // read of the source is made after it returns.
    void stop();

  private:
    struct Job;
    // Entries in flight at the most: kEntriesPerWorker for each thread that
    // compresses, fewer once the system has refused some.
    std::size_t in_flight_room() const {
        return std::size_t{kEntriesPerWorker} * (max_workers_ + 1);
    }
    Error write_oldest();
    Error write(Job& job);
    void pass_here(Job& job);
    void help(Job& job);  // passes an entry while the oldest one is not done
    void work();
    void drop_out(Job* job);  // a worker short of memory ends, handing `job` back
    bool start_worker();      // false when the system refuses the thread
    void rouse();             // wakes a sleeping worker when entries wait for one
    // Under the lock, with every change a waiting thread may wait for.
    void tell() {
        news_.store(news_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    EntryReport& report_;
    platform::FileHandle archive_;
    ScratchFile& scratch_;
    unsigned max_workers_;  // beside the run's own thread
    bool helps_ = true;     // the run's thread passes entries while it waits
    bool first_ = true;
    std::unique_ptr<Compressor> own_;  // the run's own thread compresses

    std::mutex lock_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    FixedQueue<std::unique_ptr<Job>> in_flight_;  // in archive order
    FixedQueue<Job*> waiting_;                    // not yet taken by a worker, in order
    FixedQueue<std::unique_ptr<Job>> spare_;      // written, for later entries (the run's thread)
    unsigned idle_ = 0;
    unsigned sleeping_ = 0;      // workers asleep on work_ready_
    unsigned woken_ = 0;         // of them, woken and not yet up
    bool run_asleep_ = false;    // the run's thread waits for the oldest entry
    unsigned live_ = 0;          // workers that have not ended
    bool memory_short_ = false;  // a worker ended for want of memory
    bool stopping_ = false;
    std::atomic<std::uint32_t> news_{0};  // changed by tell
    std::vector<std::thread> workers_;
    std::vector<std::unique_ptr<Compressor>> done_with_;  // of workers that ended
};

}  // namespace velmo
