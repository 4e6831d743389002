// Word-wrapping text the same way for measuring and drawing, fast enough to
// measure tens of thousands of rows: character advances are cached per font.
#pragma once

#include <QFont>
#include <QFontMetrics>

#include <memory>
#include <vector>

class QPainter;

class TextWrapper {
public:
    explicit TextWrapper(const QFont& font = QFont());

    const QFont& font() const { return font_; }
    int lineHeight() const { return lineHeight_; }
    int ascent() const { return ascent_; }
    int advance(char16_t c) const;
    int width(const char16_t* text, int length) const;

    struct Line {
        int start = 0;
        int length = 0;
    };
    // The lines of the text broken at word breaks to fit the width; a word
    // longer than the width is broken where it must be. At least one line.
    std::vector<Line> wrap(const char16_t* text, int length, int width) const;
    // Height of the wrapped text.
    int height(const char16_t* text, int length, int width) const;
    // Draws the wrapped text from the rectangle's top-left, clipped to it;
    // returns the height used.
    int draw(QPainter& painter, const QRect& rect, const char16_t* text, int length) const;

private:
    QFont font_;
    QFontMetrics metrics_;
    int lineHeight_ = 0;
    int ascent_ = 0;
    mutable std::unique_ptr<short[]> advances_;  // 0x10000 entries, -1 until measured
};
