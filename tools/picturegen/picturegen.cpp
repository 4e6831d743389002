// picturegen: draws the program's bitmaps and icon as PNG files. Pictures
// drawn with white as the transparent colour keep pure white only where they
// are meant to be see-through.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor kInk(0x1A, 0x23, 0x30);
const QColor kBlue(0x1F, 0x5F, 0xB4);
const QColor kDeepBlue(0x12, 0x3A, 0x73);
const QColor kRed(0xD6, 0x2B, 0x2B);
const QColor kOrange(0xF0, 0x8A, 0x24);
const QColor kFace(0xEC, 0xF1, 0xF7);  // light, but never taken for white

// Makes an opaque 32-bit canvas filled with pure white, the colour that the white-keyed pictures
// treat as see-through; snapNearWhite's row access relies on this one-QRgb-per-pixel format.
QImage whiteCanvas(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Anti-aliased edges fade into white; near-white would show as a halo on
// coloured rows, so it becomes the transparent white.
void snapNearWhite(QImage& image)
{
    // A pixel is snapped only when red, green and blue are each at least 246. For example (250,
    // 248, 247) becomes pure white, while kFace (236, 241, 247) stays because its red is too low.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(row[x]) >= 246 && qGreen(row[x]) >= 246 && qBlue(row[x]) >= 246)
                row[x] = qRgb(255, 255, 255);
        }
    }
}

// The clock digits 0-9 and the colon, 6 x 10 each, 1-pixel strokes.
QImage clockDigits()
{
    // Each glyph is ten rows of five characters, where '#' is an ink pixel; index 10 is the colon,
    // so digit d sits at index d.
    static const char* const glyphs[11][10] = {
        {" ### ", "#   #", "#   #", "#  ##", "# # #", "# # #", "##  #", "#   #", "#   #", " ### "},
        {"  #  ", " ##  ", "# #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"},
        {" ### ", "#   #", "    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    ", "#####"},
        {" ### ", "#   #", "    #", "    #", "  ## ", "    #", "    #", "    #", "#   #", " ### "},
        {"   # ", "  ## ", " # # ", "#  # ", "#  # ", "#####", "   # ", "   # ", "   # ", "   # "},
        {"#####", "#    ", "#    ", "#### ", "    #", "    #", "    #", "    #", "#   #", " ### "},
        {" ### ", "#   #", "#    ", "#    ", "#### ", "#   #", "#   #", "#   #", "#   #", " ### "},
        {"#####", "    #", "    #", "   # ", "   # ", "  #  ", "  #  ", "  #  ", " #   ", " #   "},
        {" ### ", "#   #", "#   #", "#   #", " ### ", "#   #", "#   #", "#   #", "#   #", " ### "},
        {" ### ", "#   #", "#   #", "#   #", "#   #", " ####", "    #", "    #", "#   #", " ### "},
        {"     ", "     ", "  ## ", "  ## ", "     ", "     ", "  ## ", "  ## ", "     ", "     "},
    };
    // Eleven glyphs at a 6-pixel pitch need 66 columns. The sixth column of each cell stays white
    // as spacing, so glyph g covers x from 6g to 6g+4; the colon covers 60..64.
    QImage image = whiteCanvas(66, 10);
    for (int g = 0; g < 11; ++g)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 5; ++x)
                if (glyphs[g][y][x] == '#')
                    image.setPixel(6 * g + x, y, kInk.rgb());
    return image;
}

// Clears the pen so the polygon's edge is not stroked, and leaves the painter with no pen and this
// brush for whatever is drawn next.
void fillPolygon(QPainter& p, const QColor& colour, std::initializer_list<QPointF> points)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

// Expanded (down) and collapsed (right) arrows, 24 x 24 each.
QImage expandArrows()
{
    // Two 24-pixel cells side by side: the down arrow in cell 0 and the right arrow in cell 1,
    // offset by 24.
    QImage image = whiteCanvas(48, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int cell = 0; cell < 2; ++cell) {
        // The half-pixel origin puts the 1-pixel outline on pixel centres, so it covers whole
        // pixels instead of smearing over two; each box spans 3.5..20.5 and is centred on 12
        // within its cell.
        QRectF box(cell * 24 + 3.5, 3.5, 17, 17);
        p.setPen(QPen(kDeepBlue, 1));
        p.setBrush(QColor(0xDC, 0xE8, 0xF6));
        p.drawRoundedRect(box, 3, 3);
    }
    fillPolygon(p, kDeepBlue, {{7, 9}, {17, 9}, {12, 15.5}});
    fillPolygon(p, kDeepBlue, {{24 + 9, 7}, {24 + 15.5, 12}, {24 + 9, 17}});
    // The painter must finish before the pixels are rewritten, so all of its drawing is in the
    // image when the snap runs.
    p.end();
    snapNearWhite(image);
    return image;
}

void drawAlarmClock(QPainter& p, const QRectF& r)
{
    // Shapes are laid out on a 32-unit grid scaled to the rectangle's width, and height is scaled
    // the same, so r should be square. at() maps a grid point into r: for a 32-pixel r, s is 1 and
    // at(16, 17) is pixel (16, 17).
    const double s = r.width() / 32.0;
    auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    // Bells and legs.
    p.setPen(Qt::NoPen);
    p.setBrush(kRed.darker(115));
    // Qt angles are in sixteenths of a degree. Each bell is a half disc, the left one starting at
    // 45° and the right one at -45°, so the two tilt apart.
    p.drawPie(QRectF(at(2, 2), QSizeF(11 * s, 11 * s)), 45 * 16, 180 * 16);
    p.drawPie(QRectF(at(19, 2), QSizeF(11 * s, 11 * s)), -45 * 16, 180 * 16);
    // The legs are drawn before the body so its disc covers their upper ends.
    p.setPen(QPen(kInk, 2.2 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(9, 27), at(6, 30.5));
    p.drawLine(at(23, 27), at(26, 30.5));
    // Body and face.
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QRectF(at(4, 5), QSizeF(24 * s, 24 * s)));
    p.setBrush(kFace);
    p.drawEllipse(QRectF(at(7, 8), QSizeF(18 * s, 18 * s)));
    // The hands both start at the face's centre (16, 17), and a dot drawn after them covers the
    // joint.
    p.setPen(QPen(kInk, 2 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(16, 17), at(16, 11));
    p.drawLine(at(16, 17), at(20.5, 19.5));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(at(16, 17), 1.3 * s, 1.3 * s);
}

void drawTvSet(QPainter& p, const QRectF& r)
{
    // Drawn on a 24-unit grid, in the same way as the alarm clock.
    const double s = r.width() / 24.0;
    auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    p.setPen(QPen(kInk, 1.4 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(12, 6), at(7, 1.5));
    p.drawLine(at(12, 6), at(17, 1.5));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(at(1, 6), QSizeF(22 * s, 15 * s)), 2.5 * s, 2.5 * s);
    QLinearGradient screen(at(3, 8), at(15, 19));
    screen.setColorAt(0, QColor(0x5F, 0xA8, 0xF0));
    screen.setColorAt(1, kBlue);
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(at(3, 8), QSizeF(14 * s, 11 * s)), 1.5 * s, 1.5 * s);
    p.setBrush(kOrange);
    p.drawEllipse(at(20, 11), 1.2 * s, 1.2 * s);
    p.setBrush(kFace);
    p.drawEllipse(at(20, 15.5), 1.2 * s, 1.2 * s);
    p.setBrush(kInk);
    p.drawRect(QRectF(at(5, 21), QSizeF(3 * s, 2 * s)));
    p.drawRect(QRectF(at(16, 21), QSizeF(3 * s, 2 * s)));
}

void drawFilm(QPainter& p, const QRectF& r)
{
    const double s = r.width() / 24.0;
    auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    // A clapperboard.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(at(2, 9), QSizeF(20 * s, 13 * s)), 1.5 * s, 1.5 * s);
    QPainterPath clapper;
    clapper.moveTo(at(2, 8));
    // The clapper's top bar is a thin quadrilateral rising from (2, 8) to about (21, 4).
    clapper.lineTo(at(20.5, 2.5));
    clapper.lineTo(at(21.5, 5.5));
    clapper.lineTo(at(3, 11));
    clapper.closeSubpath();
    p.drawPath(clapper);
    p.setBrush(kFace);
    for (int k = 0; k < 4; ++k) {
        // Each stripe sits 4.2 units further right and 1.2 units higher, roughly following the
        // bar's rise.
        double x = 4.5 + 4.2 * k;
        QPainterPath stripe;
        stripe.moveTo(at(x, 7.3 - 1.2 * k));
        stripe.lineTo(at(x + 2, 6.7 - 1.2 * k));
        stripe.lineTo(at(x + 2.8, 9.2 - 1.2 * k));
        stripe.lineTo(at(x + 0.8, 9.8 - 1.2 * k));
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
    p.setBrush(kOrange);
    p.drawRect(QRectF(at(4, 13), QSizeF(16 * s, 2 * s)));
    p.setBrush(QColor(0x8C, 0x9B, 0xAE));
    p.drawRect(QRectF(at(4, 17), QSizeF(10 * s, 1.5 * s)));
}

void drawCinema(QPainter& p, const QRectF& r)
{
    const double s = r.width() / 24.0;
    auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    // A cinema front: pediment, sign, columns and a door.
    p.setPen(Qt::NoPen);
    p.setBrush(kRed.darker(110));
    // The shapes are painted back to front: the pediment, the sign with its five dots at x = 5,
    // 8.5, 12, 15.5 and 19, then the wall, windows, door and step on top.
    p.drawPolygon(QPolygonF({at(1, 8), at(12, 1.5), at(23, 8)}));
    p.setBrush(kOrange);
    p.drawRect(QRectF(at(3, 8), QSizeF(18 * s, 4 * s)));
    p.setBrush(kInk);
    for (int k = 0; k < 5; ++k)
        p.drawEllipse(at(5 + 3.5 * k, 10), 0.8 * s, 0.8 * s);
    p.setBrush(kRed);
    p.drawRect(QRectF(at(3, 12), QSizeF(18 * s, 10 * s)));
    p.setBrush(kFace);
    p.drawRect(QRectF(at(5, 14), QSizeF(3 * s, 6 * s)));
    p.drawRect(QRectF(at(16, 14), QSizeF(3 * s, 6 * s)));
    p.setBrush(kInk);
    p.drawRect(QRectF(at(10, 15), QSizeF(4 * s, 7 * s)));
    p.drawRect(QRectF(at(1, 22), QSizeF(22 * s, 1.5 * s)));
}

// Pixel-exact down arrows: rows shrink by one pixel from each side.
void dropArrow(QImage& image, int left, int top, int width, int rows)
{
    // Row r covers columns r through width-r-1. A width of 14 over 7 rows gives 14, 12, ..., 2
    // pixels; a width of 7 over 4 rows gives 7, 5, 3, 1, ending in a one-pixel tip.
    for (int r = 0; r < rows; ++r)
        for (int x = r; x < width - r; ++x)
            image.setPixel(left + x, top + r, kInk.rgb());
}

QImage pictures()
{
    // A 136 x 32 strip holds the clock at 0..31, leaves 32..63 blank, then the TV at 64, the film
    // at 88 and the cinema at 112. The 24-pixel icons leave rows 24..31 free below them.
    QImage image = whiteCanvas(136, 32);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        drawAlarmClock(p, QRectF(0, 0, 32, 32));
        drawTvSet(p, QRectF(64, 0, 24, 24));
        drawFilm(p, QRectF(88, 0, 24, 24));
        drawCinema(p, QRectF(112, 0, 24, 24));
    }
    snapNearWhite(image);
    // The arrows go in after the snap, under the TV cell: x 64..77 over rows 24..30, and x 77..83
    // over rows 24..27.
    dropArrow(image, 64, 24, 14, 7);
    dropArrow(image, 77, 24, 7, 4);
    return image;
}

// The Orbiscope mark: a screen circled by an orbit with a satellite.
void drawMark(QPainter& p, const QRectF& r, bool withShadow)
{
    // Drawn on a 64-unit grid; r should be square.
    const double s = r.width() / 64.0;
    auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    // The shadow is the body's rectangle moved 2 units right and 3 down, in black at alpha 40.
    // Only the icons ask for it; the about picture passes false.
    if (withShadow) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(QRectF(at(13, 17), QSizeF(42 * s, 32 * s)), 6 * s, 6 * s);
    }
    QLinearGradient body(at(10, 14), at(54, 46));
    body.setColorAt(0, QColor(0x2E, 0x7B, 0xD6));
    body.setColorAt(1, kDeepBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(at(11, 14), QSizeF(42 * s, 32 * s)), 6 * s, 6 * s);
    QLinearGradient glass(at(15, 18), at(49, 42));
    glass.setColorAt(0, QColor(0xA9, 0xD8, 0xFF));
    glass.setColorAt(1, QColor(0x4B, 0x9B, 0xE8));
    p.setBrush(glass);
    p.drawRoundedRect(QRectF(at(15, 18), QSizeF(34 * s, 24 * s)), 3 * s, 3 * s);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF, 230));
    p.drawPolygon(QPolygonF({at(28, 23), at(39, 30), at(28, 37)}));
    p.setBrush(kInk);
    p.drawRect(QRectF(at(27, 46), QSizeF(10 * s, 4 * s)));
    p.drawRoundedRect(QRectF(at(20, 50), QSizeF(24 * s, 3.5 * s)), 1.5 * s, 1.5 * s);
    // The orbit and its satellite.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOrange, 3 * s, Qt::SolidLine, Qt::RoundCap));
    // save and restore confine the translation and rotation to the orbit. The ellipse is 60 x 22
    // units around (32, 31), tilted 18°, and its arc runs from 200° through 90° of the next turn,
    // leaving a 110° gap. The satellite sits near the ellipse's right end, whose half-width is 30.
    p.save();
    p.translate(at(32, 31));
    p.rotate(-18);
    p.drawArc(QRectF(-30 * s, -11 * s, 60 * s, 22 * s), 200 * 16, 250 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawEllipse(QPointF(29 * s, -2 * s), 4.2 * s, 4.2 * s);
    p.setBrush(QColor(0xFF, 0xD2, 0x8A));
    p.drawEllipse(QPointF(28 * s, -3.2 * s), 1.6 * s, 1.6 * s);
    p.restore();
}

QImage aboutPicture()
{
    // The 96-pixel mark is centred in the 128-wide canvas, with 16 pixels on each side.
    QImage image = whiteCanvas(128, 96);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        drawMark(p, QRectF(16, 0, 96, 96), false);
    }
    snapNearWhite(image);
    return image;
}

QImage icon(int size)
{
    // Icons get real alpha over a transparent fill, so they need no white snap.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawMark(p, QRectF(0, 0, size, size), true);
    return image;
}

// Writes the image as PNG under dir. On failure it prints the path to standard error and returns
// false.
bool save(const QImage& image, const QDir& dir, const char* name)
{
    QString path = dir.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "picturegen: can't write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The Qt GUI application object exists before any image is drawn.
    QGuiApplication app(argc, argv);
    // Exit codes: 2 for wrong usage, 1 when a file can't be written, 0 when all are written.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: picturegen FOLDER [ICON_THEME_FOLDER]\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // && stops at the first failed save, so the files after it are not written.
    bool ok = save(clockDigits(), dir, "bitmap142.png") && save(expandArrows(), dir, "bitmap161.png")
        && save(aboutPicture(), dir, "bitmap164.png") && save(pictures(), dir, "bitmap165.png")
        && save(icon(32), dir, "icon101-32.png") && save(icon(64), dir, "icon101-64.png");
    // The desktop icon in the sizes of the hicolor theme.
    if (ok && argc == 3) {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            // For example, with "icons" as argv[2] and size 48, this gives
            // icons/48x48/apps/orbiscope.png. mkpath creates any missing folders, and once ok is
            // false the remaining sizes are skipped.
            QDir apps(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1x%1/apps").arg(size));
            ok = ok && apps.mkpath(QStringLiteral(".")) && save(icon(size), apps, "orbiscope.png");
        }
    }
    return ok ? 0 : 1;
}
