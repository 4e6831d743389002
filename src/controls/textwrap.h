// Word-wrapping text the same way for measuring and drawing, fast enough to
// measure tens of thousands of rows: character advances are cached per font.
// Advances are kept in 1/64 pixel and summed unrounded, and the font draws
// without kerning, so a line is drawn exactly as wide as it was measured.
#pragma once

#include <QFont>
#include <QFontMetrics>

#include <cstddef>
#include <memory>
#include <vector>

class QPainter;

class TextWrapper {
public:
    explicit TextWrapper(const QFont& font = QFont());

    const QFont& font() const { return font_; }
    int lineHeight() const { return lineHeight_; }
    int ascent() const { return ascent_; }
    // A character's advance in whole pixels (rounded).
    int advance(char16_t c) const;
    // The drawn width of the text, rounded up to whole pixels.
    int width(const char16_t* text, int length) const;

    struct Line {
        int start = 0;
        int length = 0;
    };
    // The lines of the text broken at word breaks to fit the width and at
    // line ends (LF, CR or CR LF); a word longer than the width is broken
    // where it must be. At least one line.
    std::vector<Line> wrap(const char16_t* text, int length, int width) const;
    // Calls f(line) for each line of the wrapped text; the lines of wrap.
    template <typename F>
    void forEachLine(const char16_t* text, int length, int width, F&& f) const;
    // Height of the wrapped text, and its number of lines (those of wrap).
    int height(const char16_t* text, int length, int width) const;
    int lineCount(const char16_t* text, int length, int width) const;
    // Draws the wrapped text from the rectangle's top, each line at its left
    // or centred in it, clipped to it; returns the height used.
    int draw(QPainter& painter, const QRect& rect, const char16_t* text, int length,
             Qt::Alignment alignment = Qt::AlignLeft) const;

private:
    static constexpr int kUnit = 64;  // advances are kept in 1/64 pixel
    // Inline: wrapping every row of a long list spends most of its time here.
    int units(char16_t c) const
    {
        const short a = advances_[c];
        return a > 0 ? a : measure(c);
    }
    [[gnu::cold, gnu::noinline]] int measure(char16_t c) const;
    // The end of the line that starts at start, and where the next begins.
    void nextLine(const char16_t* text, int length, int width, int start, int& end, int& next) const;

    QFont font_;
    QFontMetrics metrics_;
    int lineHeight_ = 0;
    int ascent_ = 0;
    QFontMetricsF exact_;
    // 0x10000 entries in 1/64 pixel, 0 until measured (a character without
    // width is measured each time): the table comes zeroed from the system
    // and only the pages of the scripts in use are ever backed, where
    // filling it had touched all 128 KB of each of a list's ten wrappers.
    static constexpr std::size_t kTableBytes = 0x10000 * sizeof(short);
    static short* newTable();
    struct FreeTable {
        void operator()(short* table) const;
    };
    mutable std::unique_ptr<short[], FreeTable> advances_;
};

template <typename F>
void TextWrapper::forEachLine(const char16_t* text, int length, int width, F&& f) const
{
    int start = 0, lines = 0;
    while (start < length) {
        int end = start, next = start;
        nextLine(text, length, width, start, end, next);
        f(Line{start, end - start});
        ++lines;
        start = next;
    }
    if (lines == 0)
        f(Line{0, 0});
}
