#include "archive/parallel.h"

#include <algorithm>
#include <system_error>

#include "archive/entry_writer.h"
#include "implode/compressor.h"

namespace velmo {

struct ParallelWriter::Job {
    PassedEntry entry;
    bool done = false;
};

ParallelWriter::ParallelWriter(EntryReport& report, platform::FileHandle archive, unsigned workers)
    : report_(report), archive_(archive), max_workers_(std::clamp(workers, 1u, kMaxWorkers)) {
    // Room for every worker up front: only the thread's start can fail.
    workers_.reserve(max_workers_);
}

bool ParallelWriter::start_worker() {
    try {
        workers_.emplace_back([this] { work(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

ParallelWriter::~ParallelWriter() {
    stop();
    clean_up(scratch_);
}

void ParallelWriter::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    in_flight_.clear();
    waiting_.clear();
}

void ParallelWriter::work() {
    Compressor compressor(kEntryPassOptions);
    std::unique_lock guard(lock_);
    for (;;) {
        ++idle_;
        work_ready_.wait(guard, [&] { return stopping_ || !waiting_.empty(); });
        --idle_;
        if (stopping_) return;
        Job& job = *waiting_.front();
        waiting_.pop_front();
        guard.unlock();

        pass_entry(compressor, job.entry);

        guard.lock();
        job.done = true;
        job_done_.notify_all();
    }
}

Error ParallelWriter::add(const EntryHeader& header, platform::FileHandle source,
                          std::uint64_t data_offset) {
    while (in_flight_.size() >= std::size_t{kEntriesPerWorker} * max_workers_) {
        const Error result = write_oldest();
        if (result != Error::none) return result;
    }
    auto job = std::make_unique<Job>();
    job->entry = entry_at(header, source, data_offset);
    if (max_workers_ > 1 || !workers_.empty()) {
        std::lock_guard guard(lock_);
        // A worker more only when none is free: a source of one entry
        // starts one. When the system gives no more threads (a limit on
        // processes or on memory) the run goes on with those it has, or on
        // its own thread.
        if (idle_ <= waiting_.size() && workers_.size() < max_workers_ && !start_worker())
            max_workers_ = std::max(1u, static_cast<unsigned>(workers_.size()));
        if (!workers_.empty()) {
            waiting_.push_back(job.get());
            in_flight_.push_back(std::move(job));
        }
    }
    if (!job) {
        work_ready_.notify_one();
        return Error::none;
    }
    // No worker thread: the entry is done here and now.
    if (!own_) own_ = std::make_unique<Compressor>(kEntryPassOptions);
    pass_entry(*own_, job->entry);
    return write(*job);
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
    {
        std::unique_lock guard(lock_);
        job_done_.wait(guard, [&] { return in_flight_.front()->done; });
        job = std::move(in_flight_.front());
        in_flight_.pop_front();
    }
    return write(*job);
}

Error ParallelWriter::write(Job& job) {
    EntryTarget target{report_, archive_, scratch_};
    const bool first = !scratch_made_;
    scratch_made_ = true;
    return write_entry(target, job.entry, first);
}

}  // namespace velmo
