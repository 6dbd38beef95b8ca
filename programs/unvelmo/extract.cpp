// -x: every sound entry as a Hobeta file of its own, named from the entry,
// made unique across the run.
#include <algorithm>
#include <memory>

#include "archive/hobeta.h"
#include "programs/unvelmo/destination.h"

namespace velmo::unvelmo {

std::string hobeta_file(Run& run, const Archive& a, const ArchiveEntry& e,
                        std::vector<std::uint8_t>& bytes) {
    std::size_t sectors = std::size_t{e.header.sectors} * kSectorSize;
    bytes.resize(kHobetaHeaderSize + sectors);
    build_hobeta(e.header, bytes.data());
    std::copy(a.decoded.data, a.decoded.data + sectors, bytes.begin() + kHobetaHeaderSize);
    return run.names().claim(safe_stem(e.header.name), hobeta_extension(e.header));
}

namespace {

class Extract final : public Destination {
  public:
    bool begin(Run& run) override { return run.make_output_directory(); }
    void entry(Run& run, Archive& a, const ArchiveEntry& e) override {
        if (!run.decode(a, e)) return;
        std::string path = run.path_in_directory(hobeta_file(run, a, e, bytes_));
        OutputFile file;
        if (!run.open_new(file, path)) return;
        file.full_write(bytes_.data(), bytes_.size());
        run.commit(file, path);
    }

  private:
    std::vector<std::uint8_t> bytes_;  // one file's, reused
};

}  // namespace

std::unique_ptr<Destination> make_extract(const Options&) {
    return std::make_unique<Extract>();
}

}  // namespace velmo::unvelmo
