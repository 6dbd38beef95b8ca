// Two ways to the same register, chosen once per process.
//
// Carry-less multiplication (PCLMULQDQ), where the CPU has it: 64 bytes a
// step are folded into four 128-bit lanes, the lanes into one, and that one
// is reduced to 32 bits (Barrett), as the folding method for a reflected CRC
// works; the constants are x^k mod P for the fold distances, bit-reflected.
// The function carries its own target attribute, so the rest of the build
// keeps the baseline instruction set and the program still runs on a CPU
// without it.
//
// Slicing-by-8 over eight tables built at compile time, for the bytes the
// folding leaves (fewer than 16 at the end, or a whole block under 64 bytes)
// and for other CPUs: eight bytes per step, still in order.
#include "checksum/crc32.h"

#include <array>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VELMO_CRC_FOLDING 1
#include <immintrin.h>
#endif

namespace velmo {
namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (std::size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kTables = make_tables();
static_assert(kTables[0][1] == 0x77073096u, "table entry 1 of the reflected CRC-32");

}  // namespace

std::uint32_t crc32_by_table(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    while (n >= 8) {
        crc ^= static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
               static_cast<std::uint32_t>(bytes[2]) << 16 |
               static_cast<std::uint32_t>(bytes[3]) << 24;
        crc = kTables[7][crc & 0xFF] ^ kTables[6][(crc >> 8) & 0xFF] ^
              kTables[5][(crc >> 16) & 0xFF] ^ kTables[4][crc >> 24] ^ kTables[3][bytes[4]] ^
              kTables[2][bytes[5]] ^ kTables[1][bytes[6]] ^ kTables[0][bytes[7]];
        bytes += 8;
        n -= 8;
    }
    while (n-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *bytes++) & 0xFF];
    return crc;
}

#if defined(VELMO_CRC_FOLDING)

bool crc32_folding_available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return available;
}

namespace {

#define VELMO_CLMUL __attribute__((target("pclmul")))

VELMO_CLMUL __m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One lane moved on by the distance of `k` and added to `next`.
VELMO_CLMUL __m128i fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folds the whole 16-byte blocks of at least 64 bytes; returns the register
// after them. n is at least 64 and a multiple of 16.
VELMO_CLMUL std::uint32_t fold_blocks(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    // x^(4·128+32), x^(4·128−32): four lanes 512 bits on; x^(128+32),
    // x^(128−32): one lane 128 bits on; x^64 for the last 64 bits; and the
    // Barrett pair: P and floor(x^64 / P), all bit-reflected.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(bytes + 16);
    __m128i x3 = load(bytes + 32);
    __m128i x4 = load(bytes + 48);
    bytes += 64;
    n -= 64;
    for (; n >= 64; bytes += 64, n -= 64) {
        x1 = fold(x1, k1k2, load(bytes));
        x2 = fold(x2, k1k2, load(bytes + 16));
        x3 = fold(x3, k1k2, load(bytes + 32));
        x4 = fold(x4, k1k2, load(bytes + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; n >= 16; bytes += 16, n -= 16) x1 = fold(x1, k3k4, load(bytes));

    // 128 bits to 64, then 64 to 32 by Barrett reduction.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

#undef VELMO_CLMUL

}  // namespace

std::uint32_t crc32_by_folding(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    if (n >= 64) {
        const std::size_t whole = n & ~std::size_t{15};
        crc = fold_blocks(crc, bytes, whole);
        bytes += whole;
        n -= whole;
    }
    return crc32_by_table(crc, bytes, n);
}

#else

bool crc32_folding_available() {
    return false;
}

std::uint32_t crc32_by_folding(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    return crc32_by_table(crc, bytes, n);
}

#endif

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    return crc32_folding_available() ? crc32_by_folding(crc, bytes, n)
                                     : crc32_by_table(crc, bytes, n);
}

}  // namespace velmo
