#include "tvdata/crc32.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORB_FOLDED_CRC 1
#endif

namespace {

// The reflected polynomial 0xEDB88320, a byte at a time.
constexpr std::array<std::uint32_t, 256> kByteTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[b] = c;
    }
    return table;
}();

std::uint32_t bytewise(std::uint32_t state, const std::uint8_t* p, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        state = kByteTable[(state ^ p[i]) & 0xFF] ^ (state >> 8);
    return state;
}

#if defined(ORB_FOLDED_CRC)
[[gnu::target("pclmul,sse4.1")]] inline __m128i load16(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the folding constants k, added to next.
[[gnu::target("pclmul,sse4.1")]] inline __m128i foldIn(__m128i x, __m128i k, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next), low);
}

// 64 bytes at a time by carry-less multiplication, folded down to 32 bits
// at the end ("Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction", Gopal et al., Intel 2009, with its constants for this
// polynomial). length is at least 64 and a multiple of 16; state is the
// running CRC before its final inversion.
[[gnu::target("pclmul,sse4.1")]] std::uint32_t folded(std::uint32_t state, const std::uint8_t* p, std::size_t length)
{
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
    __m128i x1 = load16(p), x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64) {
        x1 = foldIn(x1, x0, load16(p));
        x2 = foldIn(x2, x0, load16(p + 16));
        x3 = foldIn(x3, x0, load16(p + 32));
        x4 = foldIn(x4, x0, load16(p + 48));
    }

    // Four lanes into one, then the rest 16 bytes at a time.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = foldIn(x1, x0, x2);
    x1 = foldIn(x1, x0, x3);
    x1 = foldIn(x1, x0, x4);
    for (; length >= 16; p += 16, length -= 16)
        x1 = foldIn(x1, x0, load16(p));

    // 128 bits to 64, then Barrett's reduction to 32.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x00), x2);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}
#endif

}  // namespace

std::uint32_t containerCrc32(const void* bytes, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::uint32_t state = 0xFFFFFFFFu;
#if defined(ORB_FOLDED_CRC)
    static const bool folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (folding && length >= 64) {
        const std::size_t whole = length & ~std::size_t{15};
        state = folded(state, p, whole);
        p += whole;
        length -= whole;
    }
#endif
    return ~bytewise(state, p, length);
}
