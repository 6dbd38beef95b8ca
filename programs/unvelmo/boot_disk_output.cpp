// --disk: a disk that boots on the Spectrum and restores the archive there.
// Every entry must decode with its CRC, and have a name TR-DOS keeps, before
// the archive goes onto it; the Spectrum would only find the fault after
// the disk is made. The archive is
// kept whole, since its parts go onto the disk as they are.
#include <memory>

#include "programs/unvelmo/destination.h"
#include "zx/boot_disk.h"

namespace velmo::unvelmo {
namespace {

class BootDiskOutput final : public Destination {
  public:
    explicit BootDiskOutput(std::string target) : target_(std::move(target)) {}

    bool begin(Run& run) override {
        if (!disk_format_for_name(target_, format_)) {
            run.usage_fault("--disk: " + target_ + " names no disk image (.trd or .scl)");
            return false;
        }
        return begin_image(run, format_, label_);
    }
    void entry(Run& run, Archive& a, const ArchiveEntry& e) override {
        if (!refuses_catalogue_name(run, a, e, name_refused_)) run.decode(a, e);
    }
    void close(Run& run, Archive& a, bool read) override;
    void finish(Run& run) override;
    std::string drop(Run& run) override { return run.target_name(); }

  private:
    std::string target_;
    DiskFormat format_ = DiskFormat::trd;
    std::uint8_t label_[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::vector<std::uint8_t> archive_;
    bool name_refused_ = false;  // reported when it was met
};

void BootDiskOutput::close(Run& run, Archive& a, bool read) {
    if (!read || a.faults != 0 || name_refused_) return;
    std::uint64_t size = a.input->size();
    if (size > zx::kMaxArchiveBytes) {
        run.output_fault("the archive's " + std::to_string(size) + " bytes pass the " +
                         std::to_string(zx::kMaxArchiveBytes) + " of " +
                         std::to_string(zx::kMaxParts) + " parts of " +
                         std::to_string(zx::kPartSectors) + " sectors");
        return;
    }
    archive_.resize(static_cast<std::size_t>(size));
    if (!a.input->read_at(0, archive_.data(), archive_.size())) run.read_failure(a);
}

void BootDiskOutput::finish(Run& run) {
    if (archive_.empty()) return;  // too large: said so
    std::vector<DiskFile> files = zx::boot_disk_files(archive_.data(), archive_.size());
    // Whatever the image's form, TR-DOS boots it as one 80-track, two-sided
    // disk, and the unpacker reads its parts from there: an SCL image that
    // holds more would be written and never boot.
    const std::uint64_t sectors = sectors_of(files);
    DiskFit fit = check_fit(DiskFormat::trd, files.size(), sectors);
    if (fit != DiskFit::fits) {
        run.output_fault(describe_fit(DiskFormat::trd, fit, files.size(), sectors) +
                         " (the loader and the unpacker included" +
                         (format_ == DiskFormat::scl ? "; an SCL image boots as one" : "") + ")");
        return;
    }
    write_image(run, format_, files, label_);
}

}  // namespace

std::unique_ptr<Destination> make_boot_disk_output(const Options& options) {
    return std::make_unique<BootDiskOutput>(options.target);
}

}  // namespace velmo::unvelmo
