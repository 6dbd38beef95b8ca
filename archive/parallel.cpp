#include "archive/parallel.h"

#include <algorithm>
#include <system_error>

#include "archive/entry_writer.h"
#include "implode/compressor.h"

namespace velmo {

struct ParallelWriter::Job {
    EntryHeader header;
    platform::FileHandle source;
    std::uint64_t data_offset;
    std::uint16_t length;
    // Filled by the worker.
    std::vector<std::uint8_t> data;  // the bytes the source delivered
    VectorSink stream;
    PassResult result;
    std::vector<std::uint16_t> progress;  // the done values, in order
    bool done = false;
};

namespace {

// Keeps the done values of a pass for the replay.
class ProgressLog : public PassProgress {
  public:
    explicit ProgressLog(std::vector<std::uint16_t>& log) : log_(log) {}
    void progress(std::uint16_t done, std::uint16_t) override { log_.push_back(done); }

  private:
    std::vector<std::uint16_t>& log_;
};

// Reads the entry's bytes, as many as the source delivers of them.
void read_entry(platform::FileHandle source, std::uint64_t offset, std::vector<std::uint8_t>& out,
                std::uint16_t length) {
    out.resize(length);
    std::size_t have = 0;
    while (have < length) {
        long got =
            platform::files().read_at(source, offset + have, out.data() + have, length - have);
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    out.resize(have);
}

// Writes bytes already in memory to the archive in the copy's 32 KB blocks.
Error write_blocks(platform::FileHandle archive, const std::uint8_t* bytes, std::uint16_t count) {
    do {
        const auto block = static_cast<std::uint16_t>(std::min<unsigned>(count, kCopyBlock));
        if (write_archive(archive, bytes, block) != Error::none) return Error::archive_write;
        bytes += block;
        count = static_cast<std::uint16_t>(count - block);
    } while (count > 0);
    return Error::none;
}

}  // namespace

void ParallelWriter::compress(Compressor& compressor, Job& job) {
    read_entry(job.source, job.data_offset, job.data, job.length);
    ProgressLog log(job.progress);
    // The pass reads what the source delivered; fewer bytes than the entry
    // holds make it report a short read, as a pass over the file does.
    job.result =
        compressor.compress(job.data.data(), job.data.size(), job.length, job.stream, &log);
    if (job.result.method != kMethodImploded) job.stream.bytes = {};
}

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

namespace {
// The stream of an entry that will be stored is thrown away: no need to
// finish it.
constexpr PassOptions kWorkerOptions{nullptr, true, true};
}  // namespace

void ParallelWriter::work() {
    Compressor compressor(kWorkerOptions);
    std::unique_lock guard(lock_);
    for (;;) {
        ++idle_;
        work_ready_.wait(guard, [&] { return stopping_ || !waiting_.empty(); });
        --idle_;
        if (stopping_) return;
        Job& job = *waiting_.front();
        waiting_.pop_front();
        guard.unlock();

        compress(compressor, job);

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
    job->header = header;
    job->source = source;
    job->data_offset = data_offset;
    job->length = data_length(header);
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
    if (!own_) own_ = std::make_unique<Compressor>(kWorkerOptions);
    compress(*own_, *job);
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

// The steps and failures of a sequential entry, in its order.
Error ParallelWriter::write(Job& job) {
    EntryHeader& header = job.header;
    report_.entry_started(header);
    const bool first = !scratch_made_;
    if (first) {
        scratch_made_ = true;
        const Error made = create_scratch(scratch_, job.source, archive_);
        if (made != Error::none) return made;
    }
    report_.pass_started();
    for (std::uint16_t done : job.progress) report_.progress(done, job.length);
    report_.pass_ended();
    take_pass_result(header, job.result);
    if (job.result.status != PassStatus::ok) return Error::data_read;
    const Error ours = first ? reopen_scratch(scratch_) : check_scratch(scratch_);
    if (ours != Error::none) return ours;

    std::uint8_t raw[kHeaderSize];
    encode_header(header, raw);
    if (write_archive(archive_, raw, kHeaderSize) != Error::none) return Error::archive_write;
    const std::uint8_t* bytes = job.stream.bytes.data();
    std::uint16_t count = header.packed_size;
    if (header.method == kMethodStored) {
        report_.stored();
        bytes = job.data.data();
        count = job.length;
    }
    report_.saving(job.length, count);
    const Error result = write_blocks(archive_, bytes, count);
    if (result != Error::none) return result;
    report_.entry_done();
    return Error::none;
}

}  // namespace velmo
