// -z and --zip-implode: one ZIP file of the entries of every archive.
// --zip holds the files extraction would write, deflated; --zip-implode
// each entry's data_length bytes under the same name, imploded entries
// keeping their stream behind the tree block that makes it a method-6
// entry. The ZIP is written as the archives are read and given its name
// only when all of them were sound; what it keeps meanwhile is a central
// record for each entry (zip_writer.h).
#include <memory>

#include "programs/unvelmo/destination.h"
#include "programs/unvelmo/zip_writer.h"

namespace velmo::unvelmo {
namespace {

// Without ZIP64 the entry counts of the end record are 16-bit.
constexpr std::uint64_t kZipMaxEntries = 65535;

class ZipOutput final : public Destination {
  public:
    explicit ZipOutput(bool deflate) : deflate_(deflate) {}

    bool begin(Run& run) override {
        if (!run.open_target(file_, "a ZIP file")) return false;
        zip_ = std::make_unique<zip::ZipWriter>(file_);
        return true;
    }
    void entry(Run& run, Archive& a, const ArchiveEntry& e) override;
    void finish(Run& run) override;
    std::string drop(Run& run) override {
        file_.abandon();
        return run.target_name();
    }

  private:
    bool deflate_;
    OutputFile file_;
    std::unique_ptr<zip::ZipWriter> zip_;
    zip::ZipError error_ = zip::ZipError::none;
    std::uint64_t entries_ = 0;
    std::vector<std::uint8_t> bytes_;  // one Hobeta file's, reused
};

void ZipOutput::entry(Run& run, Archive& a, const ArchiveEntry& e) {
    ++entries_;
    if (!run.decode(a, e) || error_ != zip::ZipError::none || entries_ > kZipMaxEntries) return;
    const EntryHeader& h = e.header;
    if (deflate_) {
        std::string name = hobeta_file(run, a, e, bytes_);
        error_ = zip_->add_deflated(name, bytes_.data(), bytes_.size());
        return;
    }
    std::string name = run.names().claim(safe_stem(h.name), hobeta_extension(h));
    if (h.method == kMethodImploded) {
        error_ = zip_->add_imploded(name, stream_format_for(h.text_flag, e.data_length),
                                    a.decoded.packed, h.packed_size, h.crc, e.data_length);
    } else {
        zip::ZipEntry entry;
        entry.name = name;
        entry.crc = zip::zip_crc(h.crc);
        entry.uncompressed_size = e.data_length;
        error_ = zip_->add(entry, a.decoded.data, e.data_length);
    }
}

void ZipOutput::finish(Run& run) {
    if (entries_ > kZipMaxEntries) {
        run.output_fault(std::to_string(entries_) + " entries; a ZIP file holds at most " +
                         std::to_string(kZipMaxEntries) + " (ZIP64 is not written)");
        file_.abandon();
        return;
    }
    if (error_ == zip::ZipError::none) error_ = zip_->finish();
    if (error_ == zip::ZipError::write_failed) {
        file_.abandon();
        run.write_failure(run.target_name(), file_.failure());
    } else if (error_ != zip::ZipError::none) {
        file_.abandon();
        run.output_fault(zip::describe(error_));
    } else {
        run.commit(file_, run.target_name());
    }
}

}  // namespace

std::unique_ptr<Destination> make_zip_output(const Options& options) {
    return std::make_unique<ZipOutput>(options.action == Action::zip);
}

}  // namespace velmo::unvelmo
