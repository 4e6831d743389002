#include "controls/drawing.h"

#include "controls/accessibility.h"

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

int currentScale = 1;

constexpr Colour kHeadingColour = 14062129;  // 0xD69231

}  // namespace

int uiScale()
{
    return currentScale;
}

void setUiScale(int scale)
{
    currentScale = scale >= 2 ? 2 : 1;
}

void registerDeviceFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Only the regular face: Wine's bold face does not render through Qt,
    // while a bold made from the regular one does.
    const QString path = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFile::exists(path))
        QFontDatabase::addApplicationFont(path);
}

QString deviceFace()
{
    return QStringLiteral("Tahoma");
}

QString familyName(const QString& family)
{
    // Qt tells families that several foundries make apart as "C059 [UKWN]":
    // the last bracketed part and the spaces before it go. Read by hand, as
    // a regular expression here is compiled at every start.
    if (family.size() < 2 || !family.endsWith(u']'))
        return family;
    const qsizetype open = family.indexOf(u'[', family.lastIndexOf(u']', family.size() - 2) + 1);
    if (open < 0)
        return family;
    qsizetype end = open;
    while (end > 0 && family.at(end - 1).isSpace())
        --end;
    return family.left(end);
}

QStringList fontFamilies()
{
    QStringList names;
    for (const QString& family : QFontDatabase::families()) {
        const QString name = familyName(family);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QString resolveFontFace(const QString& face)
{
    if (!face.isEmpty() && (QFontDatabase::families().contains(face, Qt::CaseSensitive) ||
                            fontFamilies().contains(face, Qt::CaseSensitive)))
        return face;
    const QStringList families = QFontDatabase::families();
    if (families.contains(deviceFace(), Qt::CaseSensitive))
        return deviceFace();
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont deviceFont(int points, int weight)
{
    QFont font(resolveFontFace(deviceFace()));
    font.setPixelSize(std::max(1, pointsToPixels(points)));
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    return font;
}

int scaleRound(int a, int b, int c)
{
    long long product = static_cast<long long>(a) * b;
    long long quotient = product / c;
    long long remainder = product % c;
    return static_cast<int>(quotient + (remainder >= c / 2 ? 1 : 0));
}

QColor toQColor(Colour colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

int pointsToPixels(int points, int dpi)
{
    // The window-font rule: the remainder is compared with 36 of 72.
    int q = points * dpi / 72;
    int r = points * dpi % 72;
    return r >= 36 ? q + 1 : q;
}

QFont makeWindowFont(QWidget* window, int points, int weight, bool smoothing, bool apply)
{
    QFont font = window ? window->font() : QFont();
    font.setPixelSize(std::max(1, pointsToPixels(points)));
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(smoothing ? QFont::PreferAntialias : QFont::PreferDefault);
    if (apply && window) {
        window->setFont(font);
        window->update();
    }
    return font;
}

void buildFontList(FontList& list)
{
    list.entries.clear();
    list.found = -1;
    for (const QString& family : fontFamilies()) {
        if (list.count() >= FontList::kMaxEntries)
            break;
        FontEntry entry;
        entry.face = family.left(31);
        list.entries.append(entry);
    }
}

int findFont(FontList& list, const QString& face)
{
    list.found = -1;
    for (int i = 0; i < list.count(); ++i) {
        if (list.entries[i].face == face) {
            list.found = i;
            break;
        }
    }
    return list.found;
}

QFont fontFromSpec(FontList& list, int dpi, const FontSpec& spec)
{
    const int index = findFont(list, spec.face.toQString());
    // The list holds only the first families; any other the machine has is
    // found all the same, and a missing one is drawn in the device face.
    const QString face = index >= 0 ? list.entries[index].face : resolveFontFace(spec.face.toQString());
    int pixels = std::max(1, scaleRound(spec.size, dpi, 72));
    if (index >= 0) {
        FontEntry& entry = list.entries[index];
        entry.height = -pixels;
        entry.quality = spec.smoothing ? 5 : 0;
        entry.weight = spec.bold ? 700 : 400;
        entry.italic = spec.italic != 0;
    }
    QFont font(face);
    font.setPixelSize(pixels);
    font.setWeight(spec.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(spec.italic != 0);
    font.setStyleStrategy(spec.smoothing ? QFont::PreferAntialias : QFont::PreferDefault);
    return font;
}

QColor focusColour()
{
    return QColor(0x1E, 0x5A, 0xC8);
}

void drawFocusFrame(QPainter& painter, const QRect& rect)
{
    const int w = 2 * uiScale();
    if (rect.width() <= 2 * w || rect.height() <= 2 * w)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(focusColour());
    painter.drawRect(QRect(rect.left(), rect.top(), rect.width(), w));
    painter.drawRect(QRect(rect.left(), rect.bottom() + 1 - w, rect.width(), w));
    painter.drawRect(QRect(rect.left(), rect.top() + w, w, rect.height() - 2 * w));
    painter.drawRect(QRect(rect.right() + 1 - w, rect.top() + w, w, rect.height() - 2 * w));
    painter.restore();
}

void gradientFill(QPainter& painter, const QRect& rect, Colour left, Colour right)
{
    if (left == right || rect.width() <= 1) {
        painter.fillRect(rect, toQColor(left));
        return;
    }
    QLinearGradient gradient(rect.left(), 0, rect.right(), 0);
    gradient.setColorAt(0, toQColor(left));
    gradient.setColorAt(1, toQColor(right));
    // The colour changes across only, so where the painter moves by whole
    // pixels alone one line is worked out, at the same x as the rect's (Qt
    // then computes the very same colours), and copied down the rect. Bands
    // under 64 lines keep Qt from handing the copy to threads of its own.
    const QTransform& transform = painter.deviceTransform();
    const bool wholePixels = transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx())
        && transform.dy() == std::floor(transform.dy());
    // Into 8-bit colours only: deeper ones get a finer gradient.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const QImage::Format format = target && target->devType() == QInternal::Image
        ? static_cast<const QImage*>(target)->format() : QImage::Format_Invalid;
    const bool plainColours = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
    if (!wholePixels || !plainColours || rect.left() < 0 || painter.brushOrigin() != QPointF()
        || painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        painter.fillRect(rect, gradient);
        return;
    }
    QImage line(rect.right() + 1, 1, QImage::Format_RGB32);
    line.fill(0);
    {
        QPainter linePainter(&line);
        linePainter.fillRect(QRect(rect.left(), 0, rect.width(), 1), gradient);
    }
    const QBrush strip(line);
    constexpr int kBand = 64;
    for (int top = rect.top(); top <= rect.bottom(); top += kBand)
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(kBand, rect.bottom() + 1 - top)), strip);
}

void drawDialogHeading(QWidget* dialog, QPainter& painter, QRect& area, const QString& text)
{
    const int s = uiScale();
    QFont font = makeWindowFont(dialog, 9, 700, false, false);
    area = dialog->rect();
    QRect working = area.adjusted(0, 4 * s, 0, 0);
    painter.save();
    painter.setFont(font);
    painter.setPen(toQColor(kHeadingColour));
    QRect drawn;
    painter.drawText(working, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text, &drawn);
    // The heading names the dialog for a screen reader.
    setPaintedText(dialog, kHeadingKey, text, drawn, QAccessible::Heading);
    int lineY = drawn.bottom() + 1 + 4 * s;
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(2 * s, lineY, area.width() - 2 * s, lineY);
    painter.restore();
    area.setTop(lineY + 10 * s);
    area.adjust(4 * s, 0, -4 * s, 0);
}

void WindowHolder::closeHeld()
{
    if (window_)
        window_->close();
}
