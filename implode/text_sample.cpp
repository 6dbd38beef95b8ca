#include "implode/text_sample.h"

#include "implode/code_tables.h"

namespace velmo {

std::uint8_t literal_sample_test(const std::uint8_t* sample, std::uint16_t data_length,
                                 std::uint16_t delivered) {
    const unsigned pairs = data_length / 2u;
    if (pairs == 0) return 1;  // one byte: text, nothing examined

    // Short entries: all their whole pairs; medium ones: their first 3 KB;
    // long ones: the 3 KB that begin at 9 KB, past typical file headers.
    unsigned first = 0;
    unsigned end = 2 * pairs;
    if (data_length >= 12288) {
        first = 9216;
        end = 12288;
    } else if (data_length >= 3072) {
        end = 3072;
    }
    if (end > delivered) end = delivered;
    if (end <= first) return 0;  // nothing delivered to judge: not text

    std::uint16_t sum = 0;  // at most 3072 × 13 = 39936
    for (unsigned i = first; i < end; ++i)
        sum = static_cast<std::uint16_t>(sum + literal_lengths[sample[i]]);
    return sum < 8u * (end - first) ? 1 : 0;
}

}  // namespace velmo
