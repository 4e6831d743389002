// String: the program's growable UTF-16 text with a terminating zero unit,
// and its printf-style formatter over UTF-16 patterns.
#pragma once

#include <cstdarg>

class QString;

class String {
public:
    // Longest result of format; longer results are cut there.
    static constexpr int kFormatLimit = 4095;

    String() = default;
    String(const char16_t* text) { assign(text); }  // NOLINT: texts convert freely
    String(const String& other);
    String(String&& other) noexcept;
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    ~String() { release(); }

    // Replaces the text with a copy of the given one; none gives the empty text.
    void assign(const char16_t* text);
    // Adds a copy of the text at the end; none adds nothing.
    void append(const char16_t* text);
    // Fills the placeholders of the pattern (or, with none, of the current
    // text): %s (UTF-16 text), %c, %d/%i, %u, %x, %X, %% with flags "-0+ ",
    // width and precision, "*" included. The result is cut at 4095 units.
    void format(const char16_t* pattern, ...);
    void vformat(const char16_t* pattern, va_list values);
    // An empty buffer with room for n units and the zero unit, for a writer
    // that fills it in place; syncLength afterwards.
    char16_t* reserve(int n);
    void syncLength();
    // Ends the text at i when i is below the length.
    void truncate(int i);
    // Keeps units start .. start + count - 1 when they lie within the text.
    void keepRange(int start, int count);
    void trimLeft();
    void trimRight();
    // Position of the first occurrence of part, or -1; an empty part gives 0.
    int findText(const char16_t* part, bool caseSensitive) const;
    // The same search over any text of n units for a part of m units.
    static int findIn(const char16_t* text, int n, const char16_t* part, int m, bool caseSensitive);
    int findChar(char16_t c, bool caseSensitive) const;
    void toUpper();
    static String concat(const String& first, const char16_t* text);
    // Frees the buffer: no text, length 0.
    void release();

    // The text; a missing buffer reads as the empty text.
    const char16_t* text() const { return text_ ? text_ : u""; }
    int length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }
    bool hasBuffer() const { return text_ != nullptr; }
    bool equals(const char16_t* other) const;

    // Unit for unit: a leading U+FEFF is text here, not a byte-order mark.
    QString toQString() const;
    // Text after an embedded zero unit is dropped, as with any zero-ended text.
    static String fromQString(const QString& s);

private:
    void adopt(char16_t* buffer, int length);

    char16_t* text_ = nullptr;
    int length_ = 0;
};

bool operator==(const String& a, const String& b);

// The unit's upper-case form under the platform's mapping (covers Cyrillic).
char16_t upperUnit(char16_t c);

// Length of a zero-ended UTF-16 text; none has length 0.
int textLength(const char16_t* text);
