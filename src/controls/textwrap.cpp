#include "controls/textwrap.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>

#include <sys/mman.h>

namespace {

// Kerning would draw a pair of letters narrower or wider than the sum of
// their advances; without it the drawn line is the measured one.
QFont withoutKerning(QFont font)
{
    font.setKerning(false);
    return font;
}

}  // namespace

TextWrapper::TextWrapper(const QFont& font)
    : font_(withoutKerning(font)), metrics_(font_), lineHeight_(metrics_.height()), ascent_(metrics_.ascent()),
      exact_(font_), advances_(newTable())
{
}

short* TextWrapper::newTable()
{
    // Straight from the system: zeroed pages, backed only once written.
    void* table = ::mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<short*>(table);
}

void TextWrapper::FreeTable::operator()(short* table) const
{
    ::munmap(table, kTableBytes);
}

int TextWrapper::measure(char16_t c) const
{
    const qreal exact = exact_.horizontalAdvance(QChar(c)) * kUnit;
    const int units = std::clamp(static_cast<int>(std::ceil(exact)), 0, 32767);
    advances_[c] = static_cast<short>(units);
    return units;
}

int TextWrapper::advance(char16_t c) const
{
    return (units(c) + kUnit / 2) / kUnit;
}

int TextWrapper::width(const char16_t* text, int length) const
{
    int w = 0;
    for (int i = 0; i < length; ++i)
        w += units(text[i]);
    return (w + kUnit - 1) / kUnit;
}

namespace {

bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// The position after the line end at i (CR LF counts as one).
int pastLineEnd(const char16_t* text, int length, int i)
{
    return text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n' ? i + 2 : i + 1;
}

}  // namespace

void TextWrapper::nextLine(const char16_t* text, int length, int width, int start, int& end, int& next) const
{
    if (isLineEnd(text[start])) {
        end = start;
        next = pastLineEnd(text, length, start);
        return;
    }
    // A pixel is kept for the ink of the last letter, which anti-aliasing
    // and emboldening spread past its advance.
    const int limit = (width - 1) * kUnit;
    // The first character always stays on the line, whatever its width.
    int lastBreak = text[start] == u' ' ? start : -1;
    int w = units(text[start]);
    const short* advances = advances_.get();
    int i = start + 1;
    for (; i < length; ++i) {
        const char16_t c = text[i];
        if (c <= u' ') [[unlikely]] {  // one test for the common letter
            if (isLineEnd(c))
                break;
            if (c == u' ')
                lastBreak = i;
        }
        const short a = advances[c];
        w += a > 0 ? a : measure(c);
        if (w > limit) [[unlikely]]
            break;
    }
    const bool lineEnd = i >= length || isLineEnd(text[i]);
    if (lineEnd)
        end = i;
    else if (lastBreak > start)
        end = lastBreak;
    else
        end = i;  // one word wider than the line: cut it
    next = end;
    // The break's blanks do not begin the next line.
    while (next < length && text[next] == u' ')
        ++next;
    if (next < length && isLineEnd(text[next]) && lineEnd)
        next = pastLineEnd(text, length, next);
}

std::vector<TextWrapper::Line> TextWrapper::wrap(const char16_t* text, int length, int width) const
{
    std::vector<Line> lines;
    forEachLine(text, length, width, [&lines](const Line& line) { lines.push_back(line); });
    return lines;
}

int TextWrapper::height(const char16_t* text, int length, int width) const
{
    return lineCount(text, length, width) * lineHeight_;
}

int TextWrapper::lineCount(const char16_t* text, int length, int width) const
{
    // The lines of forEachLine, counted in one pass. The loop over the units
    // only sums widths; the last space before an overflow is looked for
    // when the line overflows, which happens far less often than spaces
    // come, and the word that moves to the next line is the only part read
    // again.
    const int limit = (width - 1) * kUnit;
    const short* advances = advances_.get();
    auto unitsOf = [this, advances](char16_t c) {
        const short a = advances[c];
        return a > 0 ? int(a) : measure(c);
    };
    int lines = 0, start = 0;
    while (start < length) {
        ++lines;
        if (isLineEnd(text[start])) {
            start = pastLineEnd(text, length, start);
            continue;
        }
        int w = unitsOf(text[start]);
        int i = start + 1;
        for (;;) {
            const char16_t* p = text + i;
            for (const char16_t* const e = text + length; p < e; ++p) {
                const char16_t c = *p;
                if (c < u' ' && isLineEnd(c)) [[unlikely]]
                    break;
                w += unitsOf(c);
                if (w > limit) [[unlikely]]
                    break;
            }
            i = int(p - text);
            if (i >= length)
                return lines;
            if (isLineEnd(text[i])) {
                start = pastLineEnd(text, length, i);
                break;
            }
            if (text[i] == u' ') {  // the break itself overflows: its blanks go
                while (i < length && text[i] == u' ')
                    ++i;
                start = i;
                break;
            }
            int lastBreak = i - 1;
            while (lastBreak > start && text[lastBreak] != u' ')
                --lastBreak;
            if (lastBreak > start) {
                start = lastBreak + 1;
                int carried = 0;
                for (int k = start; k <= i; ++k)
                    carried += unitsOf(text[k]);
                if (carried > limit)
                    break;  // a word wider than a line: read again, to be cut
                ++lines;
                w = carried;
                ++i;
                continue;
            }
            start = i;  // one word wider than the line: cut before this letter
            break;
        }
    }
    return std::max(lines, 1);
}

int TextWrapper::draw(QPainter& painter, const QRect& rect, const char16_t* text, int length,
                      Qt::Alignment alignment) const
{
    painter.save();
    painter.setFont(font_);
    painter.setClipRect(rect, Qt::IntersectClip);
    int y = rect.top();
    for (const Line& line : wrap(text, length, rect.width())) {
        if (y >= rect.bottom() + 1)
            break;
        int x = rect.left();
        if (alignment & Qt::AlignHCenter)
            x += (rect.width() - width(text + line.start, line.length)) / 2;
        painter.drawText(QPoint(x, y + ascent_), QString::fromUtf16(text + line.start, line.length));
        y += lineHeight_;
    }
    painter.restore();
    return y - rect.top();
}
