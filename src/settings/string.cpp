/*
 * Owned UTF-16 text (String), 8-bit text (ByteString) and OwnedText, each a single heap buffer
 * freed and replaced through adopt, assign or release, plus a printf-style formatter whose output
 * never exceeds String::kFormatLimit units. Case-insensitive searches go through one upper-case
 * table built on first use and indexed by each unit. format writes into a stack buffer, then
 * copies the result into the string. Every buffer these methods allocate holds one unit more than
 * its length for the terminating zero, which the trim, truncate and range methods keep in place.
 */
#include "settings/string.h"

#include "settings/bytestring.h"
#include "settings/ownedtext.h"

#include <algorithm>
#include <cstring>

int textLength(const char16_t* text)
{
    // A null text counts as empty, so callers may pass a string that has no buffer.
    if (!text)
        return 0;
    const char16_t* p = text;
    while (*p)
        ++p;
    return static_cast<int>(p - text);
}

namespace {

// The units whose upper case is another unit (Qt's Unicode tables, taken
// at build time); every other unit is its own upper case.
constexpr char16_t kUpperPairs[][2] = {
#include "upperpairs.inc"
};

// Upper-case forms of every UTF-16 unit, made once: searches map each unit.
struct UpperTable {
    UpperTable()
    {
        // Starts with each unit as its own upper case, so only the listed pairs need storing.
        for (char32_t c = 0; c < 0x10000; ++c)
            units[c] = static_cast<char16_t>(c);
        for (const auto& pair : kUpperPairs)
            units[pair[0]] = pair[1];
    }
    // 65536 entries, one per possible unit, so upperUnit can index with any char16_t and never go
    // out of range.
    char16_t units[0x10000];
};

const UpperTable& upperTable()
{
    // A function-local static: built on first use, once, with initialization made thread-safe by
    // the language.
    static const UpperTable table;
    return table;
}

}  // namespace

char16_t upperUnit(char16_t c)
{
    return upperTable().units[c];
}

namespace {

bool isBlank(char16_t c)
{
    // Only these four units; numberOf's blank test also skips vertical tab and form feed.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

char16_t* copyText(const char16_t* text, int length)
{
    // Room for the terminator too: a length of 0 still gives a valid empty text.
    auto* buffer = new char16_t[length + 1];
    if (length > 0)
        std::memcpy(buffer, text, sizeof(char16_t) * length);
    buffer[length] = 0;
    return buffer;
}

// The formatter's output: stops taking units at the limit.
class Sink {
public:
    explicit Sink(char16_t* buffer) : buffer_(buffer) {}
    void put(char16_t c)
    {
        // Units past the limit are dropped silently. The buffer needs kFormatLimit + 1 units so
        // formatInto can still place its terminator.
        if (size_ < String::kFormatLimit)
            buffer_[size_++] = c;
    }
    void repeat(char16_t c, int n)
    {
        for (int i = 0; i < n; ++i)
            put(c);
    }
    int size() const { return size_; }

private:
    char16_t* buffer_;
    int size_ = 0;
};

struct Spec {
    bool left = false, zero = false, plus = false, space = false, alternate = false;
    int width = 0;
    // -1 means no precision was given.
    int precision = -1;
};

void putPadded(Sink& out, const Spec& spec, const char16_t* body, int length)
{
    // Strings and characters are padded with spaces only; the zero flag has no effect here.
    int pad = std::max(0, spec.width - length);
    if (!spec.left)
        out.repeat(u' ', pad);
    for (int i = 0; i < length; ++i)
        out.put(body[i]);
    if (spec.left)
        out.repeat(u' ', pad);
}

void putNumber(Sink& out, Spec spec, unsigned long long magnitude, bool negative, int base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t body[32];
    int n = 0;
    // A zero printed with precision 0 has no digits at all, as in printf.
    if (!(magnitude == 0 && spec.precision == 0)) {
        do {
            // Digits come out lowest first and are written back in reverse below; 32 units hold
            // the 20 decimal digits of a 64-bit value.
            body[n++] = static_cast<char16_t>(digits[magnitude % base]);
            magnitude /= base;
        } while (magnitude);
    }
    int precisionZeros = std::max(0, spec.precision - n);
    char16_t sign = negative ? u'-' : spec.plus ? u'+' : spec.space ? u' ' : 0;
    const bool hexPrefix = spec.alternate && base == 16 && n > 0;
    int length = n + precisionZeros + (sign ? 1 : 0) + (hexPrefix ? 2 : 0);
    int pad = std::max(0, spec.width - length);
    // Zero padding goes between the sign and the digits. For "%05d" with -42: two digits plus the
    // sign take 3, pad is 2, giving "-0042". A precision or left alignment turns zero padding off.
    bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    if (!spec.left && !zeroPad)
        out.repeat(u' ', pad);
    if (sign)
        out.put(sign);
    if (hexPrefix) {
        out.put(u'0');
        out.put(upper ? u'X' : u'x');
    }
    if (zeroPad)
        out.repeat(u'0', pad);
    out.repeat(u'0', precisionZeros);
    while (n > 0)
        out.put(body[--n]);
    if (spec.left)
        out.repeat(u' ', pad);
}

int formatInto(char16_t* buffer, const char16_t* pattern, va_list values)
{
    Sink out(buffer);
    for (const char16_t* p = pattern; *p; ++p) {
        if (*p != u'%') {
            out.put(*p);
            continue;
        }
        const char16_t* start = p++;
        Spec spec;
        for (;; ++p) {
            if (*p == u'-') spec.left = true;
            else if (*p == u'0') spec.zero = true;
            else if (*p == u'+') spec.plus = true;
            else if (*p == u' ') spec.space = true;
            else if (*p == u'#') spec.alternate = true;
            else break;
        }
        // A negative width from the arguments means left alignment with its absolute value.
        if (*p == u'*') {
            spec.width = va_arg(values, int);
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9')
                spec.width = std::min(spec.width * 10 + (*p++ - u'0'), String::kFormatLimit);
        }
        if (*p == u'.') {
            ++p;
            spec.precision = 0;
            if (*p == u'*') {
                // A negative precision taken from the arguments acts as none, since later tests
                // only use precision when it is 0 or more.
                spec.precision = va_arg(values, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9')
                    spec.precision = std::min(spec.precision * 10 + (*p++ - u'0'), String::kFormatLimit);
            }
        }
        int longs = 0;
        // Only the count of 'l' matters (two or more read a long long); 'h' and 'w' are skipped
        // without effect.
        while (*p == u'l' || *p == u'h' || *p == u'w') {
            if (*p == u'l')
                ++longs;
            ++p;
        }
        switch (*p) {
        case u's': {
            // Expects UTF-16 text; a null pointer prints as "(null)".
            const auto* text = va_arg(values, const char16_t*);
            if (!text)
                text = u"(null)";
            int length = textLength(text);
            if (spec.precision >= 0)
                length = std::min(length, spec.precision);
            putPadded(out, spec, text, length);
            break;
        }
        case u'c': {
            char16_t c = static_cast<char16_t>(va_arg(values, int));
            putPadded(out, spec, &c, 1);
            break;
        }
        case u'd':
        case u'i': {
            long long v = longs >= 2 ? va_arg(values, long long) : longs == 1 ? va_arg(values, long) : va_arg(values, int);
            // Negating in unsigned arithmetic also gives the magnitude of the most negative long
            // long without overflow.
            unsigned long long magnitude = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            putNumber(out, spec, magnitude, v < 0, 10, false);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            unsigned long long v = longs >= 2 ? va_arg(values, unsigned long long)
                : longs == 1 ? va_arg(values, unsigned long) : va_arg(values, unsigned int);
            putNumber(out, spec, v, false, *p == u'u' ? 10 : 16, *p == u'X');
            break;
        }
        case u'%':
            out.put(u'%');
            break;
        case 0:
            // A lone "%" at the end is kept as it stands.
            for (const char16_t* q = start; q < p; ++q)
                out.put(*q);
            // Steps back so the loop's increment lands on the terminator and the loop ends.
            --p;
            break;
        default:
            // Unknown conversions are copied as text, consuming no value.
            for (const char16_t* q = start; q <= p; ++q)
                out.put(*q);
            break;
        }
    }
    buffer[out.size()] = 0;
    return out.size();
}

}  // namespace

String::String(const String& other)
{
    // Only copies when the other string has a buffer; otherwise this one stays without one.
    if (other.text_)
        adopt(copyText(other.text_, other.length_), other.length_);
}

String::String(String&& other) noexcept : text_(other.text_), length_(other.length_)
{
    // The moved-from string is left with no buffer and length 0.
    other.text_ = nullptr;
    other.length_ = 0;
}

String& String::operator=(const String& other)
{
    if (this != &other) {
        // The copy is made before adopt frees the old buffer.
        if (other.text_)
            adopt(copyText(other.text_, other.length_), other.length_);
        else
            release();
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        release();
        text_ = other.text_;
        length_ = other.length_;
        other.text_ = nullptr;
        other.length_ = 0;
    }
    return *this;
}

void String::adopt(char16_t* buffer, int length)
{
    // Takes ownership of buffer and frees the previous one; callers must not pass the current
    // buffer.
    delete[] text_;
    text_ = buffer;
    length_ = length;
}

void String::assign(const char16_t* text)
{
    int length = textLength(text);
    // A null text becomes an empty, allocated text.
    adopt(copyText(text ? text : u"", length), length);
}

void String::append(const char16_t* text)
{
    // Appending null only gives a bufferless string an empty text.
    if (!text) {
        if (!text_)
            assign(nullptr);
        return;
    }
    // Lengths come from the terminators. Because the old buffer is freed only after the copy,
    // appending the string's own text works.
    int oldLength = textLength(text_);
    int addLength = textLength(text);
    auto* buffer = new char16_t[oldLength + addLength + 1];
    if (oldLength)
        std::memcpy(buffer, text_, sizeof(char16_t) * oldLength);
    std::memcpy(buffer + oldLength, text, sizeof(char16_t) * (addLength + 1));
    adopt(buffer, oldLength + addLength);
}

void String::format(const char16_t* pattern, ...)
{
    va_list values;
    va_start(values, pattern);
    vformat(pattern, values);
    va_end(values);
}

void String::vformat(const char16_t* pattern, va_list values)
{
    String ownPattern;
    if (!pattern) {
        // With no pattern, the string's own text is the pattern; it is copied first because adopt
        // frees the buffer it lives in.
        ownPattern = *this;
        pattern = ownPattern.text();
    }
    // Output longer than kFormatLimit units is cut there by Sink.
    char16_t scratch[kFormatLimit + 1];
    int length = formatInto(scratch, pattern, values);
    adopt(copyText(scratch, length), length);
}

char16_t* String::reserve(int n)
{
    n = std::max(n, 0);
    // A zero-filled buffer of n units with length 0: the caller writes into it, then calls
    // syncLength.
    auto* buffer = new char16_t[n + 1];
    std::fill(buffer, buffer + n + 1, u'\0');
    adopt(buffer, 0);
    return buffer;
}

void String::syncLength()
{
    length_ = textLength(text_);
}

void String::truncate(int i)
{
    // Indexes at or past the length, and negative ones, leave the text unchanged.
    if (i >= 0 && i < length_) {
        text_[i] = 0;
        length_ = i;
    }
}

void String::keepRange(int start, int count)
{
    if (start < 0 || count < 0 || start + count > length_)
        return;
    // Overlapping move, so memmove. For "abcdef" with start 2 and count 3 the text becomes "cde".
    std::memmove(text_, text_ + start, sizeof(char16_t) * count);
    text_[count] = 0;
    length_ = count;
}

void String::trimLeft()
{
    if (!text_)
        return;
    int skip = 0;
    while (skip < length_ && isBlank(text_[skip]))
        ++skip;
    if (skip) {
        // The move includes the terminator.
        std::memmove(text_, text_ + skip, sizeof(char16_t) * (length_ - skip + 1));
        length_ -= skip;
    }
}

void String::trimRight()
{
    if (!text_)
        return;
    while (length_ > 0 && isBlank(text_[length_ - 1]))
        text_[--length_] = 0;
}

int String::findText(const char16_t* part, bool caseSensitive) const
{
    return findIn(text(), length_, part, textLength(part), caseSensitive);
}

int String::findIn(const char16_t* text, int n, const char16_t* part, int m, bool caseSensitive)
{
    // An empty part is found at index 0.
    if (m == 0)
        return 0;
    if (caseSensitive) {
        for (int i = 0; i + m <= n; ++i) {
            int k = 0;
            while (k < m && text[i + k] == part[k])
                ++k;
            if (k == m)
                return i;
        }
        return -1;
    }
    const char16_t* upper = upperTable().units;
    // Compares upper-case forms unit by unit, checking the first unit before the rest of the part.
    const char16_t first = upper[part[0]];
    for (int i = 0; i + m <= n; ++i) {
        if (upper[text[i]] != first)
            continue;
        int k = 1;
        while (k < m && upper[text[i + k]] == upper[part[k]])
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

int String::findChar(char16_t c, bool caseSensitive) const
{
    const char16_t* text = this->text();
    char16_t wanted = caseSensitive ? c : upperUnit(c);
    // The index of the first match, or -1.
    for (int i = 0; i < length_; ++i) {
        if ((caseSensitive ? text[i] : upperUnit(text[i])) == wanted)
            return i;
    }
    return -1;
}

void String::toUpper()
{
    for (int i = 0; i < length_; ++i)
        text_[i] = upperUnit(text_[i]);
}

String String::concat(const String& first, const char16_t* text)
{
    String result(first);
    result.append(text);
    return result;
}

void String::release()
{
    delete[] text_;
    text_ = nullptr;
    length_ = 0;
}

bool String::equals(const char16_t* other) const
{
    const char16_t* a = text();
    // A null argument compares as the empty text.
    const char16_t* b = other ? other : u"";
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool operator==(const String& a, const String& b)
{
    // The lengths are compared first, so texts of unequal length never reach the unit loop.
    return a.length() == b.length() && a.equals(b.text());
}


ByteString::ByteString(const ByteString& other)
{
    // assign copies up to the first zero byte and recounts the length from there.
    if (other.text_)
        assign(other.text_);
}

ByteString& ByteString::operator=(const ByteString& other)
{
    if (this != &other) {
        if (other.text_)
            assign(other.text_);
        else
            release();
    }
    return *this;
}

char* ByteString::reserve(int n)
{
    n = std::max(n, 0);
    release();
    // The trailing parentheses zero every byte; release has already set the length to 0.
    text_ = new char[n + 1]();
    return text_;
}

void ByteString::appendByte(char byte)
{
    // Reallocates on every byte, so appending n bytes copies on the order of n squared bytes.
    auto* buffer = new char[length_ + 2];
    if (length_)
        std::memcpy(buffer, text_, length_);
    buffer[length_] = byte;
    buffer[length_ + 1] = 0;
    delete[] text_;
    text_ = buffer;
    ++length_;
}

void ByteString::assign(const char* text)
{
    if (!text)
        text = "";
    int length = static_cast<int>(std::strlen(text));
    auto* buffer = new char[length + 1];
    std::memcpy(buffer, text, length + 1);
    delete[] text_;
    text_ = buffer;
    length_ = length;
}

void ByteString::release()
{
    delete[] text_;
    text_ = nullptr;
    length_ = 0;
}

void OwnedText::set(const char16_t* text)
{
    free();
    // A null text leaves it with no buffer.
    if (text)
        text_ = copyText(text, textLength(text));
}

void OwnedText::free()
{
    delete[] text_;
    text_ = nullptr;
}
