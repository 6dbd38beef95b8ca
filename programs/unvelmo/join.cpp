// -j: the pieces of a plain file (archive/pieces.h) joined into that file,
// one for each archive. The first entry that is not the next piece, or not
// sound, ends the join; the file is kept only when the whole archive was.
#include <algorithm>
#include <memory>

#include "archive/pieces.h"
#include "programs/unvelmo/destination.h"

namespace velmo::unvelmo {
namespace {

class Join final : public Destination {
  public:
    bool begin(Run& run) override { return run.make_output_directory(); }
    void open(Run&, Archive&) override {
        path_.clear();
        sound_ = true;
        opened_ = false;
        previous_length_ = 0;
    }
    void entry(Run& run, Archive& a, const ArchiveEntry& e) override;
    void finish(Run& run) override {
        if (opened_) run.commit(file_, path_);
    }
    std::string drop(Run&) override {
        if (!opened_) return std::string();
        file_.abandon();
        return path_;
    }

  private:
    // Why the entry is not the piece that comes next; "" when it is.
    std::string out_of_place(const ArchiveEntry& e) const;

    OutputFile file_;
    std::string path_;
    EntryHeader first_;
    EntryHeader previous_;
    std::uint16_t previous_length_ = 0;
    bool sound_ = true;
    bool opened_ = false;
};

std::string Join::out_of_place(const ArchiveEntry& e) const {
    const EntryHeader& h = e.header;
    if (h.type != kPieceType || h.start != 0)
        return "not a piece of a plain file (type " + escape_bytes(&h.type, 1) + ", start " +
               std::to_string(h.start) + ")";
    if (e.index == 1) return std::string();
    std::uint8_t expected =
        e.index == 2 ? first_piece_char(first_.name[7]) : next_piece_char(previous_.name[7]);
    unsigned piece = first_.sectors * kSectorSize;
    if (!std::equal(h.name, h.name + 7, first_.name) || h.name[7] != expected)
        return "not the next piece of " + display_name(first_) + " (its name)";
    if (previous_length_ != piece || previous_.sectors != first_.sectors)
        return "follows a piece shorter than the first";
    if (e.data_length > piece) return "longer than the first piece";
    return std::string();
}

void Join::entry(Run& run, Archive& a, const ArchiveEntry& e) {
    if (!sound_) return;
    std::string why = out_of_place(e);
    if (!why.empty()) {
        run.entry_fault(a, e, why);
        sound_ = false;
        return;
    }
    if (!run.decode(a, e)) {
        sound_ = false;
        return;
    }
    if (e.index == 1) {
        first_ = e.header;
        path_ = run.path_in_directory(run.names().claim(safe_stem(e.header.name), ""));
        if (!run.open_new(file_, path_)) {
            sound_ = false;  // reported: the name is taken, or no file can be made
            return;
        }
        opened_ = true;
    }
    previous_ = e.header;
    previous_length_ = e.data_length;
    file_.full_write(a.decoded.data, e.data_length);
}

}  // namespace

std::unique_ptr<Destination> make_join(const Options&) {
    return std::make_unique<Join>();
}

}  // namespace velmo::unvelmo
