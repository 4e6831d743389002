/*
 * Converts code page 1251 bytes to UTF-16 units: an SSE2 path handles sixteen bytes a step by
 * arithmetic, and the table handles the bytes it skips, the tail and builds without SSE2.
 */
#include "tvdata/payloadreader.h"

#include "platform/codepage1251.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void convertCp1251(const std::uint8_t* from, std::size_t length, char16_t* out)
{
    const char16_t* table = cp1251Table();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: below 0x80 a byte is its own unit, from 0xC0
    // it is U+0410 + (byte - 0xC0); the few of 0x80-0xBF go through the table.
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i upper = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i cyrillic = _mm_set1_epi16(0x0410 - 0xC0);
    for (; i + 16 <= length; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        // Masking with 0xC0 keeps each byte's top two bits: equal to 0xC0 means the byte is 0xC0
        // or above, and equal to 0x80 means it lies in 0x80-0xBF.
        __m128i twoBits = _mm_and_si128(bytes, top);
        __m128i letters = _mm_cmpeq_epi8(twoBits, top);
        unsigned others = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(twoBits, upper)));
        // Unpacking against zero widens each byte to a 16-bit unit. Letter lanes then get 0x0410 -
        // 0xC0 = 0x350 added, so 0xC0 becomes 0x0410 and 0xFF becomes 0x044F.
        __m128i low = _mm_unpacklo_epi8(bytes, zero);
        __m128i high = _mm_unpackhi_epi8(bytes, zero);
        // Unpacking the letter mask with itself turns each byte of all ones into a 16-bit lane of
        // all ones, so only letter lanes keep the added offset.
        low = _mm_add_epi16(low, _mm_and_si128(_mm_unpacklo_epi8(letters, letters), cyrillic));
        high = _mm_add_epi16(high, _mm_and_si128(_mm_unpackhi_epi8(letters, letters), cyrillic));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), high);
        // The lanes of 0x80-0xBF were stored as raw bytes above; each set bit of others rewrites
        // one of them from the table.
        while (others) {
            int k = __builtin_ctz(others);
            out[i + k] = table[from[i + k]];
            others &= others - 1;
        }
    }
#endif
    // This loop covers the last length % 16 bytes, or every byte when SSE2 is absent.
    for (; i < length; ++i)
        out[i] = table[from[i]];
}
