/*
 * Converts between UTF-8 and UTF-16 without Qt. Utf8Decoder validates each sequence against the
 * UTF-8 byte ranges, writes one U+FFFD for each byte that cannot start or continue a sequence, and
 * carries a sequence cut off at a piece's end over to the next decode call. finish flushes what is
 * still held. The free functions wrap one decoder for a whole buffer, and appendUtf8 encodes
 * UTF-16, joining surrogate pairs.
 */
#include "platform/utf8.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Bytes a sequence led by this byte takes, or 0 for a byte that can't lead.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only lead overlong two-byte forms, and 0xF5 and above would exceed
    // U+10FFFF, so these bytes get 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the k-th byte (k >= 1) may follow in a sequence led by lead.
bool continues(unsigned char lead, int k, unsigned char byte)
{
    // Only the second byte has extra limits: E0 and F0 exclude overlong forms, ED excludes the
    // surrogates D800–DFFF, and F4 caps at U+10FFFF. For example, E0 80 fails here.
    if (k == 1) {
        if (lead == 0xE0)
            return byte >= 0xA0 && byte <= 0xBF;
        if (lead == 0xED)
            return byte >= 0x80 && byte <= 0x9F;
        if (lead == 0xF0)
            return byte >= 0x90 && byte <= 0xBF;
        if (lead == 0xF4)
            return byte >= 0x80 && byte <= 0x8F;
    }
    return byte >= 0x80 && byte <= 0xBF;
}

void appendCodePoint(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // For example, U+1F600 becomes 0xF600, which splits into D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Assumes that sequenceLength and continues have already accepted all length bytes.
char32_t codePointOf(const unsigned char* s, int length)
{
    switch (length) {
    case 1: return s[0];
    case 2: return (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    case 3: return (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    default: return (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
    }
}

}  // namespace

void Utf8Decoder::decode(const char* bytes, std::size_t n, std::u16string& out)
{
    // A sequence the previous piece left open is read again with this one.
    std::string joined;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    // Held bytes are put in front of the new ones so that a sequence is judged whole. For example,
    // E2 82 held and then AC gives U+20AC.
    if (pendingCount_ > 0) {
        joined.assign(reinterpret_cast<const char*>(pending_), static_cast<std::size_t>(pendingCount_));
        joined.append(bytes, n);
        in = reinterpret_cast<const unsigned char*>(joined.data());
        n = joined.size();
        pendingCount_ = 0;
    }
    const std::size_t from = out.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        const int length = sequenceLength(lead);
        int k = 1;
        while (k < length && i + k < n && continues(lead, k, in[i + k]))
            ++k;
        if (length > 0 && k == length) {
            appendCodePoint(out, codePointOf(in + i, length));
            i += static_cast<std::size_t>(length);
        } else if (length > 0 && i + k == n) {
            for (int j = 0; j < k; ++j)  // cut off by the piece's end: wait for more
                pending_[j] = in[i + j];
            pendingCount_ = k;
            i = n;
        } else {
            // Only the lead byte is consumed. The bytes after it are read again and may lead their
            // own sequence or get their own U+FFFD.
            out += kReplacement;  // the byte that can't go on; what follows is read afresh
            ++i;
        }
    }
    // A byte-order mark opening the text is no part of it.
    if (!started_ && out.size() > from) {
        started_ = true;
        if (out[from] == 0xFEFF)
            out.erase(from, 1);
    }
}

void Utf8Decoder::finish(std::u16string& out)
{
    started_ = true;
    // One U+FFFD is written for each byte still held. started_ is set, so a later mark is kept as
    // text.
    out.append(static_cast<std::size_t>(pendingCount_), kReplacement);
    pendingCount_ = 0;
}

std::u16string utf16FromUtf8(const char* bytes, std::size_t n)
{
    std::u16string out;
    out.reserve(n);
    Utf8Decoder decoder;
    decoder.decode(bytes, n, out);
    decoder.finish(out);
    return out;
}

std::u16string utf16FromUtf8(const std::string& bytes)
{
    return utf16FromUtf8(bytes.data(), bytes.size());
}

void appendUtf8(std::string& out, const char16_t* text, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is joined. For example, D83D DE00 gives 0x1F600,
        // which is written as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = u'?';  // as Qt writes a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

std::string utf8FromUtf16(const char16_t* text, std::size_t n)
{
    std::string out;
    out.reserve(n);
    appendUtf8(out, text, n);
    return out;
}
