// -t: every entry decoded and its CRC checked, with a line for each (only
// the faults and the verdict when quiet), and a verdict for each archive.
#include <memory>

#include "programs/unvelmo/destination.h"

namespace velmo::unvelmo {
namespace {

class TestReport final : public Destination {
  public:
    explicit TestReport(bool quiet) : quiet_(quiet) {}

    void open(Run& run, Archive& a) override {
        entries_ = 0;
        // The heading, unless quiet; always when several archives need
        // telling apart.
        if (!quiet_ || run.several()) run.out("Testing " + a.name + "\n");
    }
    void entry(Run& run, Archive& a, const ArchiveEntry& e) override {
        ++entries_;
        if (!run.decode(a, e)) return;
        if (stream_not_shorter(e.header, e.data_length)) {
            run.out(test_line(e, "OK; warning: " + not_shorter_text(e)));
        } else if (!quiet_) {
            run.out(test_line(e, "OK"));
        }
    }
    void close(Run& run, Archive& a, bool read) override {
        if (!read) return;
        if (a.faults == 0) {
            run.out("No faults in " + std::to_string(entries_) +
                    (entries_ == 1 ? " entry" : " entries") + ".\n");
        } else {
            run.message(a.name + ": " + std::to_string(a.faults) +
                        (a.faults == 1 ? " fault" : " faults") + " found");
        }
    }

  private:
    bool quiet_;
    std::uint64_t entries_ = 0;
};

}  // namespace

std::unique_ptr<Destination> make_test_report(const Options& options) {
    return std::make_unique<TestReport>(options.quiet);
}

}  // namespace velmo::unvelmo
