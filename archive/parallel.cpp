#include "archive/parallel.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "archive/entry_writer.h"
#include "implode/compressor.h"
#include "platform/interrupts.h"

namespace velmo {

namespace {

// How long a thread with nothing to do watches for news before it sleeps.
// A wake-up costs the waker a system call and the sleeper a trip through the
// scheduler, several microseconds each; on fast data an entry takes a worker
// a few tens of microseconds, so without the watch every hand-over and every
// finished entry would pay for one, and the run's thread, which hands out
// and writes every entry, would spend most of its time on them.
constexpr std::chrono::microseconds kWatch{50};

// Waits under `guard` until `ready` holds, first watching `news` (changed,
// under the lock, by whatever may make it hold) without the lock for up to
// kWatch, then sleeping on `wake`, counted in `sleepers` while it sleeps.
// Each wake-up, sent or not, takes one from `woken` (the wake-ups sent and
// not yet taken up).
template <typename Ready>
void await(std::unique_lock<std::mutex>& guard, std::condition_variable& wake,
           const std::atomic<std::uint32_t>& news, unsigned& sleepers, unsigned& woken,
           Ready ready) {
    if (ready()) return;
    const std::uint32_t seen = news.load(std::memory_order_relaxed);
    guard.unlock();
    const auto until = std::chrono::steady_clock::now() + kWatch;
    while (news.load(std::memory_order_acquire) == seen &&
           std::chrono::steady_clock::now() < until) {
    }
    guard.lock();
    ++sleepers;
    while (!ready()) {
        wake.wait(guard);
        if (woken > 0) --woken;
    }
    --sleepers;
}

// An entry to be passed again from its start, by another thread: what the
// failed pass holds is given back.
void forget_pass(PassedEntry& e) {
    e.data = {};
    e.stream.bytes = {};
    e.progress = {};
    e.read_failure = {};
}

}  // namespace

struct ParallelWriter::Job {
    PassedEntry entry;
    bool done = false;
};

ParallelWriter::ParallelWriter(EntryReport& report, platform::FileHandle archive,
                               ScratchFile& scratch, unsigned workers)
    : report_(report),
      archive_(archive),
      scratch_(scratch),
      max_workers_(std::clamp(workers, 1u, kMaxWorkers) - 1),
      in_flight_(in_flight_room()),
      waiting_(in_flight_room()),
      spare_(in_flight_room()) {
    // Room for every worker up front: only the thread's start can fail.
    workers_.reserve(max_workers_);
    done_with_.reserve(max_workers_);
}

bool ParallelWriter::start_worker() {
    // The worker never handles an interrupt: the run's thread does, so none
    // finds this thread holding interrupts off.
    platform::InterruptsHeld held;
    try {
        {
            // Counted before it runs, so that it counts when it ends.
            std::lock_guard guard(lock_);
            ++live_;
        }
        workers_.emplace_back([this] { work(); });
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    std::lock_guard guard(lock_);
    --live_;
    return false;
}

ParallelWriter::~ParallelWriter() {
    stop();
}

void ParallelWriter::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        tell();
        woken_ = sleeping_;
    }
    work_ready_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    done_with_.clear();
    in_flight_.clear();
    waiting_.clear();
    spare_.clear();
}

void ParallelWriter::drop_out(Job* job) {
    if (job) {
        // The entry is passed again from its start, by another thread.
        forget_pass(job->entry);
        waiting_.push_front(job);  // the oldest one not yet taken
    }
    --live_;
    memory_short_ = true;
    tell();
    woken_ = sleeping_;
    work_ready_.notify_all();
    job_done_.notify_all();
}

void ParallelWriter::rouse() {
    // Every worker awake, busy or watching, comes back for an entry; only
    // entries beyond those need a sleeper woken. A worker that takes one
    // wakes the next sleeper in turn, so that the run's thread, which hands
    // out and writes every entry, sends few wake-ups.
    const unsigned awake = live_ - sleeping_ + woken_;
    if (sleeping_ > woken_ && waiting_.size() > awake) {
        ++woken_;
        work_ready_.notify_one();
    }
}

void ParallelWriter::work() {
    std::unique_ptr<Compressor> compressor;
    try {
        compressor = std::make_unique<Compressor>(kEntryPassOptions);
    } catch (const std::bad_alloc&) {
        std::lock_guard guard(lock_);
        drop_out(nullptr);
        return;
    }
    std::unique_lock guard(lock_);
    for (;;) {
        ++idle_;
        await(guard, work_ready_, news_, sleeping_, woken_,
              [&] { return stopping_ || !waiting_.empty(); });
        --idle_;
        if (stopping_) break;
        Job& job = *waiting_.pop_front();
        rouse();
        guard.unlock();

        bool passed = true;
        try {
            pass_entry(*compressor, job.entry);
        } catch (const std::bad_alloc&) {
            passed = false;
        }

        guard.lock();
        if (!passed) {
            drop_out(&job);
            return;
        }
        job.done = true;
        tell();
        // The run's thread sleeps only on the oldest entry.
        if (run_asleep_ && in_flight_.front().get() == &job) job_done_.notify_one();
    }
    // Freed on the run's thread once every worker is joined: a free that
    // gives pages back to the system while other threads run makes each of
    // their cores drop its address translations, and the workers end all
    // at once.
    done_with_.push_back(std::move(compressor));
    --live_;
}

void ParallelWriter::help(Job& job) {
    try {
        if (!own_) own_ = std::make_unique<Compressor>(kEntryPassOptions);
        pass_entry(*own_, job.entry);
    } catch (const std::bad_alloc&) {
        // The run's thread only writes from now on; the entry goes back to
        // the workers, first in line.
        std::lock_guard guard(lock_);
        helps_ = false;
        forget_pass(job.entry);
        waiting_.push_front(&job);
        tell();
        rouse();
        return;
    }
    std::lock_guard guard(lock_);
    job.done = true;
}

void ParallelWriter::pass_here(Job& job) {
    // Workers that ended for want of memory still hold their stacks until
    // they are joined: give their room to this thread's pass. No worker is
    // left to join when the run's own thread passes, so this waits for none
    // that works.
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    done_with_.clear();
    if (!own_) own_ = std::make_unique<Compressor>(kEntryPassOptions);
    pass_entry(*own_, job.entry);
    job.done = true;
}

Error ParallelWriter::add(const EntryHeader& header, platform::FileHandle source,
                          std::uint64_t data_offset) {
    while (in_flight_.size() >= in_flight_room()) {
        const Error result = write_oldest();
        if (result != Error::none) return result;
    }
    std::unique_ptr<Job> job;
    // Entries in flight hold memory: write them until there is room for one
    // more, or none is left to write.
    for (;;) {
        try {
            job = spare_.empty() ? std::make_unique<Job>() : spare_.pop_front();
            break;
        } catch (const std::bad_alloc&) {
            if (in_flight_.empty()) throw;
        }
        const Error result = write_oldest();
        if (result != Error::none) return result;
    }
    prepare_entry(job->entry, header, source, data_offset);
    job->done = false;
    bool more = false;
    {
        std::lock_guard guard(lock_);
        // Memory or threads the system refused: no more workers are
        // started, and the run goes on with those it has.
        if (memory_short_) max_workers_ = live_;
        // A worker more only when an entry already waits and no worker is
        // free for it: a source of one entry is passed on the run's thread.
        more = idle_ < waiting_.size() && workers_.size() < max_workers_;
    }
    // Started without the lock, so the workers already running take
    // entries meanwhile. When the system gives no more threads (a limit on
    // processes or on memory) the run goes on with those it has, or on its
    // own thread.
    if (more && !start_worker()) {
        std::lock_guard guard(lock_);
        max_workers_ = live_;
    }
    {
        std::lock_guard guard(lock_);
        // Behind the entries in flight, even when no worker is left to take
        // them: they are then passed here, in turn.
        if (max_workers_ > 0 || live_ > 0 || !in_flight_.empty()) {
            tell();
            waiting_.push_back(job.get());
            in_flight_.push_back(std::move(job));
            rouse();
        }
    }
    if (!job) {
        return Error::none;
    }
    // No worker thread: the entry is done here and now, and its record
    // serves the next one.
    pass_here(*job);
    const Error result = write(*job);
    spare_.push_back(std::move(job));
    return result;
}

Error ParallelWriter::finish() {
    while (!in_flight_.empty()) {
        const Error result = write_oldest();
        if (result != Error::none) return result;
    }
    return Error::none;
}

Error ParallelWriter::write_oldest() {
    std::unique_ptr<Job> job;
    for (;;) {
        Job* taken = nullptr;
        bool alone = false;
        {
            std::unique_lock guard(lock_);
            Job* oldest = in_flight_.front().get();
            // Done by a worker, or entries waiting that this thread passes
            // itself meanwhile: all of them once no worker is left, else
            // the first in line while it helps.
            unsigned asleep = 0;
            unsigned woken = 0;
            run_asleep_ = true;  // while it watches too: a wake-up then costs little
            await(guard, job_done_, news_, asleep, woken,
                  [&] { return oldest->done || (!waiting_.empty() && (live_ == 0 || helps_)); });
            run_asleep_ = false;
            if (oldest->done) {
                job = in_flight_.pop_front();
                break;
            }
            taken = waiting_.pop_front();
            alone = live_ == 0;
        }
        if (alone) {
            pass_here(*taken);
        } else {
            help(*taken);
        }
    }
    const Error result = write(*job);
    // Kept for a later entry, buffers and all: freeing them here, on the
    // run's thread, would hand memory back to the workers' heaps while they
    // work, and every page the system takes back stops every core of the run
    // for a moment.
    spare_.push_back(std::move(job));
    return result;
}

Error ParallelWriter::write(Job& job) {
    EntryTarget target{report_, archive_, scratch_};
    const bool first = first_;
    first_ = false;
    return write_entry(target, job.entry, first);
}

}  // namespace velmo
