#include "tvdata/payloadreader.h"

#include "platform/codepage1251.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::ptrdiff_t convertByTable(const std::uint8_t* from, const std::uint8_t* end, char16_t* out)
{
    const char16_t* table = cp1251Table();
    for (const std::uint8_t* p = from; p < end; ++p) {
        out[p - from] = table[*p];
        if (*p == 0)
            return p - from;
    }
    return -1;
}

}  // namespace

std::ptrdiff_t convertCp1251Text(const std::uint8_t* from, const std::uint8_t* end, char16_t* out)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time: below 0x80 a byte is its own unit, from 0xC0
    // it is U+0410 + (byte - 0xC0); the few of 0x80-0xBF go through the table.
    const char16_t* table = cp1251Table();
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i upper = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i cyrillic = _mm_set1_epi16(0x0410 - 0xC0);
    const std::uint8_t* p = from;
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i twoBits = _mm_and_si128(bytes, top);
        __m128i letters = _mm_cmpeq_epi8(twoBits, top);
        unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        unsigned others = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(twoBits, upper)));
        __m128i low = _mm_unpacklo_epi8(bytes, zero);
        __m128i high = _mm_unpackhi_epi8(bytes, zero);
        low = _mm_add_epi16(low, _mm_and_si128(_mm_unpacklo_epi8(letters, letters), cyrillic));
        high = _mm_add_epi16(high, _mm_and_si128(_mm_unpackhi_epi8(letters, letters), cyrillic));
        char16_t* o = out + (p - from);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), high);
        if (ends)
            others &= (ends & -ends) - 1;  // only the bytes before the zero
        while (others) {
            int i = __builtin_ctz(others);
            o[i] = table[p[i]];
            others &= others - 1;
        }
        if (ends)
            return (p - from) + __builtin_ctz(ends);
        p += 16;
    }
    std::ptrdiff_t rest = convertByTable(p, end, out + (p - from));
    return rest < 0 ? -1 : (p - from) + rest;
#else
    return convertByTable(from, end, out);
#endif
}
