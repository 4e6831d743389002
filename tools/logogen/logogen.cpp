// logogen: draws the 101 channel logos of logopak.dll into the 2376 x 48
// 8-bit strip (palette entry 0 white) and writes it as a bottom-up BMP.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Each logo takes a 24 x 24 cell, 99 to a row, so the strip is 2376 x 48 and logos 99 and 100 sit
// at the start of the second row.
constexpr int kCell = 24;
constexpr int kPerRow = 99;
constexpr int kWidth = kCell * kPerRow;
constexpr int kHeight = kCell * 2;
constexpr int kLogos = 101;

// Channel-like marks; an empty text leaves the cell blank.
const char16_t* const kLabels[kLogos] = {
    u"1", u"Р", u"НТВ", u"К", u"5", u"СТС", u"ТНТ", u"РЕН", u"ТВ3", u"Д",
    u"М", u"ОТР", u"ТВЦ", u"П", u"ЗВ", u"", u"МИР", u"Ю", u"ПТ", u"2x2",
    u"МУЗ", u"ТВ", u"КИН", u"ДОК", u"СП", u"24", u"ДМ", u"НВ", u"ИС", u"ПЛ",
    u"Е", u"ХИТ", u"ДЖ", u"ОХ", u"АВ", u"ЖЗ", u"КУХ", u"ДОМ", u"ЗДР", u"НАУ",
    u"МОЯ", u"ФЛ", u"СТ", u"СОЮ", u"ЕВ", u"БЗ", u"ДТ", u"ЧЕ", u"Ш", u"ИЛ",
    u"РТ", u"ТЦ", u"БИ", u"КОМ", u"МЗ", u"ЮЛ", u"ЖВ", u"ОРБ", u"ВЕК", u"ГЛ",
    u"ЛЮ", u"ДА", u"ТД", u"УТ", u"ВЧ", u"ЗЛ", u"РУ", u"ЛТ", u"ФТ", u"ГРД",
    u"ОКН", u"ЭФ", u"ИГ", u"СВ", u"ЛЕС", u"МОР", u"ГОР", u"НЕБ", u"ЗЕМ", u"ВОД",
    u"ОГН", u"ЗОЛ", u"МЕД", u"ЛУЧ", u"ТОН", u"ЗВК", u"БЛ", u"ЯР", u"ЦВ", u"КЛ",
    u"ПРО", u"ВСЕ", u"ВМ", u"ГТ", u"НО", u"ОН", u"ТЫ", u"МЫ", u"ВЫ", u"99",
    u"",
};

// Spreads the colours by stepping hue 47 degrees per logo, saturation through 150 to 249 and value
// through 120 to 229; logo 3 gets hue 141, saturation 237 and value 169.
QColor logoColour(int n)
{
    int hue = (n * 47) % 360;
    int saturation = 150 + (n * 29) % 100;
    int value = 120 + (n * 53) % 110;
    return QColor::fromHsv(hue, saturation, value);
}

// Cell n gets one of five shapes by n % 5 (ellipse, rounded square, diamond, horizontal band or
// framed square) with its label centred on top.
void drawLogo(QPainter& p, int n, const QRect& cell)
{
    const QString label = QString::fromUtf16(kLabels[n]);
    if (label.isEmpty())
        return;
    QColor colour = logoColour(n);
    // The 1-pixel inset keeps neighbouring shapes from touching.
    QRectF box = QRectF(cell).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    switch (n % 5) {
    case 0: p.drawEllipse(box); break;
    case 1: p.drawRoundedRect(box, 5, 5); break;
    case 2: {
        QPainterPath diamond;
        QPointF c = box.center();
        diamond.moveTo(c.x(), box.top());
        diamond.lineTo(box.right(), c.y());
        diamond.lineTo(c.x(), box.bottom());
        diamond.lineTo(box.left(), c.y());
        diamond.closeSubpath();
        p.drawPath(diamond);
        break;
    }
    case 3: p.drawRect(box.adjusted(0, 4, 0, -4)); break;
    default:
        p.drawRect(box);
        p.setBrush(Qt::white);
        // The white inner square leaves a 3-pixel frame, which is why this shape's text is drawn
        // in a darker shade of the colour instead of white.
        p.drawRect(box.adjusted(3, 3, -3, -3));
        break;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Longer labels get smaller type so they fit in 24 pixels: 13 px for one letter, 9 for two,
    // and 7 and semi-condensed for three or more.
    font.setPixelSize(label.size() >= 3 ? 7 : label.size() == 2 ? 9 : 13);
    if (label.size() >= 3)
        font.setStretch(QFont::SemiCondensed);
    p.setFont(font);
    p.setPen(n % 5 == 4 ? colour.darker(130) : QColor(Qt::white));
    p.drawText(cell, Qt::AlignCenter, label);
}

// Palette: entry 0 white, a 6 x 6 x 6 colour cube, then greys.
QList<QRgb> palette()
{
    // One white entry plus 216 cube entries makes 217, and 39 greys fill the table to 256, running
    // from 0 at entry 217 to 255 at entry 255.
    QList<QRgb> table;
    table << qRgb(255, 255, 255);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table << qRgb(r * 51, g * 51, b * 51);
    while (table.size() < 256) {
        int grey = (static_cast<int>(table.size()) - 217) * 255 / 38;
        table << qRgb(grey, grey, grey);
    }
    return table;
}

// Only pure white maps to entry 0. Any other colour searches entries 1 to 255 by squared distance
// weighted 3, 4 and 2 for red, green and blue, and a tie keeps the lower entry.
int nearest(const QList<QRgb>& table, QRgb c)
{
    if (qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255)
        return 0;
    int best = 1;
    long bestDistance = -1;
    for (int i = 1; i < table.size(); ++i) {
        long dr = qRed(c) - qRed(table[i]), dg = qGreen(c) - qGreen(table[i]), db = qBlue(c) - qBlue(table[i]);
        long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Writes little-endian, as BMP headers are.
void put32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put16(QByteArray& out, quint16 v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: logogen OUT.bmp\n");
        return 2;
    }
    QImage canvas(kWidth, kHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The painter is scoped so it ends before the pixels are read.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        for (int n = 0; n < kLogos; ++n)
            drawLogo(p, n, QRect(kCell * (n % kPerRow), kCell * (n / kPerRow), kCell, kCell));
    }

    const QList<QRgb> table = palette();
    const quint32 paletteBytes = 256 * 4;
    // A 14-byte file header, a 40-byte info header and 1,024 palette bytes put the pixels at
    // offset 1,078.
    const quint32 pixelOffset = 14 + 40 + paletteBytes;
    // There is one byte per pixel, and 2376 is a multiple of 4, so rows need no padding: 114,048
    // bytes, which makes the file 115,126 bytes.
    const quint32 imageBytes = kWidth * kHeight;
    QByteArray bmp;
    bmp.append("BM");
    put32(bmp, pixelOffset + imageBytes);
    put32(bmp, 0);
    put32(bmp, pixelOffset);
    put32(bmp, 40);
    put32(bmp, kWidth);
    put32(bmp, kHeight);  // positive: rows bottom-up
    put16(bmp, 1);
    put16(bmp, 8);
    put32(bmp, 0);
    put32(bmp, imageBytes);
    // 2835 pixels per metre, about 72 dpi, both ways.
    put32(bmp, 2835);
    put32(bmp, 2835);
    put32(bmp, 256);
    put32(bmp, 0);
    // BMP palette entries are blue, green, red, then a zero byte.
    for (QRgb c : table) {
        bmp.append(static_cast<char>(qBlue(c)));
        bmp.append(static_cast<char>(qGreen(c)));
        bmp.append(static_cast<char>(qRed(c)));
        bmp.append('\0');
    }
    for (int y = kHeight - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < kWidth; ++x)
            bmp.append(static_cast<char>(nearest(table, row[x])));
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    // A short write counts as a failure.
    if (!out.open(QIODevice::WriteOnly) || out.write(bmp) != bmp.size()) {
        std::fprintf(stderr, "logogen: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
