// ByteString: the 8-bit twin of String, for places that must produce bytes.
#pragma once

class ByteString {
public:
    ByteString() = default;
    ByteString(const ByteString& other);
    ByteString& operator=(const ByteString& other);
    ~ByteString() { release(); }

    // An empty buffer with room for n bytes and the zero byte.
    char* reserve(int n);
    void appendByte(char byte);
    // Copy of a zero-ended byte text; none gives the empty text.
    void assign(const char* text);
    void release();

    const char* text() const { return text_ ? text_ : ""; }
    int length() const { return length_; }

private:
    char* text_ = nullptr;
    int length_ = 0;
};
