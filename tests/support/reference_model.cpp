#include "support/reference_model.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "implode/code_tables.h"

namespace velmo::testing {
namespace {

constexpr int kWindowSize = 14656;
constexpr int kMaxMatch = 320;

class Model {
  public:
    Model(const std::vector<std::uint8_t>& data, ModelFormat format)
        : data_(data), format_(format), window_(kWindowSize, 0) {
        chunk_ = format.eight_k ? 6144 : 10240;
        dict_ = format.eight_k ? 8192 : 4096;
        min_match_ = format.eight_k ? 3 : 2;
        history_ = dict_ + kMaxMatch;
        const TreePreset& preset = tree_preset(format.preset);
        expand_tree_description(preset.length, length_bits_);
        expand_tree_description(preset.distance, distance_bits_);
    }

    std::vector<Token> run() {
        chunk_loop();
        return std::move(tokens_);
    }

  private:
    // The fill takes the next chunk_size bytes of the entry, or what is left.
    int fill() {
        int count = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(chunk_), data_.size() - filled_));
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(filled_), count,
                    window_.begin() + history_);
        filled_ += static_cast<std::size_t>(count);
        return count;
    }

    void chunk_loop() {
        int count = fill();
        bool last = count != chunk_;
        if (!last) {
            scan_limit_ = history_ + chunk_ - kMaxMatch;
            reserve_ = kMaxMatch;
        } else {
            scan_limit_ = history_ + count - min_match_;
            reserve_ = min_match_;
        }
        int position = history_;
        for (int cycle = 0;; ++cycle) {
            int start = position - dict_;
            if (cycle == 0)
                start = position - kMaxMatch;
            else if (cycle == 1 && dict_ > chunk_)
                start = position - chunk_ - kMaxMatch;
            build_index(start, scan_limit_ + 1);
            position = code(position);
            if (last) break;
            // Slide: the last dict_size + max_match bytes move to the front.
            std::copy(window_.begin() + chunk_, window_.end(), window_.begin());
            count = fill();
            if (count != chunk_) {
                last = true;
                scan_limit_ += kMaxMatch - min_match_;
                reserve_ = min_match_;
            }
            position -= chunk_;
            scan_limit_ -= chunk_ - count;
        }
        // Tail: whatever is left before the end of the data goes out as literals.
        for (int p = position; p < scan_limit_ + min_match_; ++p) literal(p);
    }

    int bucket_of(int q) const {
        int b = window_[static_cast<std::size_t>(q)] * 8 + window_[static_cast<std::size_t>(q + 1)];
        if (format_.eight_k) b += window_[static_cast<std::size_t>(q + 2)];
        return b;
    }

    // Every position from start to end − 1 in its bucket, oldest first.
    void build_index(int start, int end) {
        buckets_.assign(2552, {});
        fronts_.assign(2552, 0);
        for (int q = start; q < end; ++q)
            buckets_[static_cast<std::size_t>(bucket_of(q))].push_back(q);
    }

    int common_length(int q, int p, int limit) const {
        int n = 0;
        while (n < limit &&
               window_[static_cast<std::size_t>(q + n)] == window_[static_cast<std::size_t>(p + n)])
            ++n;
        return n;
    }

    // Longest match at p among its bucket's positions 2 to dict_size back:
    // at the compare limit the oldest such candidate wins, below it the
    // nearest. `floor` is what a candidate must reach; the first search
    // reports 0 when none goes beyond it, the lookahead search the floor.
    int find(int p, int room, int floor, bool first_search) {
        const int b = bucket_of(p);
        const std::vector<int>& bucket = buckets_[static_cast<std::size_t>(b)];
        std::size_t& front = fronts_[static_cast<std::size_t>(b)];
        if (bucket[front] >= p - 1) return 0;
        const int limit = std::min(room + reserve_, kMaxMatch);
        // Too old for this search and for every later one of the cycle.
        while (bucket[front] < p - dict_) ++front;
        if (floor > limit) return floor;
        int best = floor;
        for (std::size_t i = front; i < bucket.size() && bucket[i] < p - 1; ++i) {
            const int q = bucket[i];
            const int length = common_length(q, p, limit);
            if (length == limit) {
                distance_ = p - q;
                return length;
            }
            if (length >= best) {
                best = length;
                distance_ = p - q;
            }
        }
        if (first_search && best == floor) return 0;
        return best;
    }

    // The lookahead match, one byte longer than the first one, is taken only
    // when the literal it costs is cheaper than the first match's codes.
    bool one_longer_defers(int p, int length, int distance) const {
        const int d = distance - 1;
        if (format_.eight_k)
            return literal_lengths[window_[static_cast<std::size_t>(p)]] <
                   distance_bits_[d >> 7] + length_bits_[length - 3];
        return distance_bits_[d >> 6] + length_bits_[length - 2] > 5;
    }

    int code(int p) {
        int room = scan_limit_ - p;
        while (room >= 0) {
            int length = find(p, room, min_match_ - 1, true);
            int distance = distance_;
            for (;;) {
                if (length == 0) {
                    literal(p);
                    p += 1;
                    room -= 1;
                    break;
                }
                if (length < 8 && room - 1 > 0) {
                    const int next = find(p + 1, room - 1, length, false);
                    const int next_distance = distance_;
                    if (next >= length + 2 ||
                        (next == length + 1 && one_longer_defers(p, length, distance))) {
                        literal(p);
                        p += 1;
                        room -= 1;
                        length = next;
                        distance = next_distance;
                        continue;
                    }
                }
                tokens_.push_back(Token::match(static_cast<std::uint16_t>(length),
                                               static_cast<std::uint16_t>(distance)));
                p += length;
                room -= length;
                break;
            }
        }
        return p;
    }

    void literal(int p) { tokens_.push_back(Token::literal(window_[static_cast<std::size_t>(p)])); }

    const std::vector<std::uint8_t>& data_;
    ModelFormat format_;
    std::vector<std::uint8_t> window_;
    std::size_t filled_ = 0;
    int chunk_ = 0, dict_ = 0, min_match_ = 0, history_ = 0;
    int scan_limit_ = 0, reserve_ = 0;
    std::vector<std::vector<int>> buckets_;
    std::vector<std::size_t> fronts_;
    int distance_ = 0;  // of the candidate taken last
    std::uint8_t length_bits_[kTreeValues] = {};
    std::uint8_t distance_bits_[kTreeValues] = {};
    std::vector<Token> tokens_;
};

}  // namespace

ModelFormat model_format(std::uint8_t text_flag, std::size_t data_length) {
    if (text_flag == 0) return {false, 1};
    if (data_length >= 5632) return {true, 2};
    return {false, 3};
}

std::vector<Token> reference_tokens(const std::vector<std::uint8_t>& data, std::uint8_t text_flag) {
    return Model(data, model_format(text_flag, data.size())).run();
}

}  // namespace velmo::testing
