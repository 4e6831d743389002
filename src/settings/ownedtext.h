// A zero-ended UTF-16 text owned by the record that holds it, or none.
#pragma once

class OwnedText {
public:
    OwnedText() = default;
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() { free(); }

    // Frees the old text and keeps a copy of the given one (none keeps none).
    void set(const char16_t* text);
    void free();
    const char16_t* get() const { return text_; }

private:
    char16_t* text_ = nullptr;
};
