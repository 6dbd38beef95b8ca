// -s and -T: an SCL or TRD image of the entries of every archive. The
// files are gathered in memory while they fit (bounded by the image's own
// size); past the fit only the counts go on, for the message.
#include <memory>
#include <set>

#include "archive/names.h"
#include "programs/unvelmo/destination.h"

namespace velmo::unvelmo {

bool begin_image(Run& run, DiskFormat format, std::uint8_t label[8]) {
    const Options& options = run.options();
    if (!run.may_take_target(format_name(format))) return false;
    if (options.archives.front() != "-") take_file_name(options.archives.front(), label);
    return true;
}

bool refuses_catalogue_name(Run& run, const Archive& a, const ArchiveEntry& e, bool& refused) {
    const char* meaning = catalogue_meaning(e.header.name[0]);
    if (meaning == nullptr) return false;
    if (!refused)
        run.output_fault("entry " + std::to_string(e.index) + " (" + display_name(e.header) +
                         ") of " + a.name + " would be " + meaning + " to TR-DOS");
    refused = true;
    return true;
}

void write_image(Run& run, DiskFormat format, const std::vector<DiskFile>& files,
                 const std::uint8_t label[8]) {
    const std::string target = run.target_name();
    OutputFile file;
    if (!run.open_target(file, format_name(format))) return;
    switch (write_disk_image(format, files, label, file)) {
        case DiskWrite::done:
        case DiskWrite::write_failed:  // commit() reports it
            run.commit(file, target);
            return;
        case DiskWrite::does_not_fit:
        case DiskWrite::data_too_long:
            break;
    }
    run.output_fault("the files do not fit the image");
}

namespace {

class DiskOutput final : public Destination {
  public:
    explicit DiskOutput(DiskFormat format) : format_(format) {}

    bool begin(Run& run) override { return begin_image(run, format_, label_); }
    void entry(Run& run, Archive& a, const ArchiveEntry& e) override;
    void finish(Run& run) override;
    std::string drop(Run& run) override { return run.target_name(); }

  private:
    DiskFormat format_;
    std::uint8_t label_[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::vector<DiskFile> files_;
    std::uint64_t count_ = 0;
    std::uint64_t sectors_ = 0;
    bool name_refused_ = false;         // reported when it was met
    std::set<std::string> names_seen_;  // the name and type bytes so far
};

void DiskOutput::entry(Run& run, Archive& a, const ArchiveEntry& e) {
    ++count_;
    sectors_ += e.header.sectors;
    if (check_fit(format_, count_, sectors_) != DiskFit::fits) return;
    if (refuses_catalogue_name(run, a, e, name_refused_)) return;
    if (!run.decode(a, e)) return;
    // TR-DOS finds a file by its name and type, so only the first of two
    // alike is found; the image still holds both, in order.
    std::string name_and_type(e.header.name, e.header.name + 8);
    name_and_type += static_cast<char>(e.header.type);
    if (!names_seen_.insert(name_and_type).second)
        run.entry_warning(a, e,
                          "an earlier file has its name and type; TR-DOS finds only the first "
                          "by name");
    DiskFile& f = files_.emplace_back();
    encode_descriptor(e.header, f.descriptor);
    f.data.assign(a.decoded.data, a.decoded.data + std::size_t{e.header.sectors} * kSectorSize);
}

void DiskOutput::finish(Run& run) {
    DiskFit fit = check_fit(format_, count_, sectors_);
    if (fit != DiskFit::fits) {
        run.output_fault(describe_fit(format_, fit, count_, sectors_));
        return;
    }
    if (name_refused_) return;
    write_image(run, format_, files_, label_);
}

}  // namespace

std::unique_ptr<Destination> make_disk_output(const Options& options) {
    return std::make_unique<DiskOutput>(options.action == Action::trd ? DiskFormat::trd
                                                                      : DiskFormat::scl);
}

}  // namespace velmo::unvelmo
