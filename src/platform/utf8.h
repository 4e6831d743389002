// UTF-8 to and from UTF-16 without Qt, for the code that must not load it.
#pragma once

#include <cstddef>
#include <string>

// Decodes bytes, keeping state across calls so that a sequence split between
// two pieces decodes whole. As QString::fromUtf8: each byte of a malformed
// sequence gives U+FFFD, and a byte-order mark opening the text is dropped.
class Utf8Decoder {
public:
    void decode(const char* bytes, std::size_t n, std::u16string& out);
    // Ends the input: an unfinished sequence gives U+FFFD.
    void finish(std::u16string& out);

private:
    unsigned char pending_[4] = {};
    int pendingCount_ = 0;
    bool started_ = false;
};

std::u16string utf16FromUtf8(const char* bytes, std::size_t n);
std::u16string utf16FromUtf8(const std::string& bytes);
// An unpaired surrogate gives "?", as with QString::toUtf8.
std::string utf8FromUtf16(const char16_t* text, std::size_t n);
// The same, added to the end of out.
void appendUtf8(std::string& out, const char16_t* text, std::size_t n);
