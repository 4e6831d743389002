// A cursor over an inflated payload with a sticky error: a read past the end
// yields 0, sets the error and does not move, so a parser reads a record's
// fields in a row and checks once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Converts exactly length code page 1251 bytes into out, writing nothing
// past out[length - 1].
void convertCp1251(const std::uint8_t* from, std::size_t length, char16_t* out);

class PayloadReader {
public:
    // The longest text of a record: a programme's or film's text in real
    // listings is under a few kilobytes.
    static constexpr std::size_t kMaxTextBytes = 64 * 1024;


    PayloadReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte()
    {
        if (failed_ || position_ >= size_) {
            failed_ = true;
            return 0;
        }
        return data_[position_++];
    }

    std::uint16_t word()
    {
        std::uint16_t low = byte();
        std::uint16_t high = byte();
        return failed_ ? 0 : static_cast<std::uint16_t>(low | high << 8);
    }

    // The bytes of a zero-ended text, the zero byte passed over. A text that
    // runs to the end of the payload, or is longer than kMaxTextBytes, is an
    // error.
    const std::uint8_t* text(std::size_t& length)
    {
        length = 0;
        if (failed_)
            return nullptr;
        const std::size_t window = size_ - position_ < kMaxTextBytes + 1 ? size_ - position_ : kMaxTextBytes + 1;
        const void* zero = std::memchr(data_ + position_, 0, window);
        if (!zero) {
            failed_ = true;
            return nullptr;
        }
        std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data_);
        const std::uint8_t* start = data_ + position_;
        length = end - position_;
        position_ = end + 1;
        return start;
    }

    // count bytes, or none past the end.
    const std::uint8_t* bytes(std::size_t count)
    {
        if (failed_ || count > size_ - position_) {
            failed_ = true;
            return nullptr;
        }
        const std::uint8_t* start = data_ + position_;
        position_ += count;
        return start;
    }

    bool failed() const { return failed_; }
    std::size_t remaining() const { return size_ - position_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool failed_ = false;
};
