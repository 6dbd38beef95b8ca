/*
 * Sums the fixed literal code lengths over a window of the entry, cut to what was delivered, and
 * compares the total with 8 bits a byte.
 */
#include "implode/text_sample.h"

#include "implode/code_tables.h"

namespace velmo {

std::uint8_t literal_sample_test(const std::uint8_t* sample, std::uint16_t data_length,
                                 std::uint16_t delivered) {
    const unsigned pairs = data_length / 2u;
    if (pairs == 0) return 1;  // one byte: text, nothing examined

    unsigned first = 0;
    unsigned end = 2 * pairs;
    if (data_length >= kSampleSize) {
        first = kSampleSize - kSampleLength;
        end = kSampleSize;
    } else if (data_length >= kSampleLength) {
        end = kSampleLength;
    }
    // A short read shrinks the window: with 10000 bytes delivered of a 12288-byte entry, only 9216
    // to 9999 are judged.
    if (end > delivered) end = delivered;
    if (end <= first) return 0;  // nothing delivered to judge: not text

    std::uint16_t sum = 0;  // at most 3072 × 13 = 39936
    static_assert(kSampleLength * 13 < 65536);
    for (unsigned i = first; i < end; ++i)
        sum = static_cast<std::uint16_t>(sum + literal_lengths[sample[i]]);
    // Scaling by the count avoids a division; an average of exactly 8 is not text.
    return sum < 8u * (end - first) ? 1 : 0;
}

}  // namespace velmo
