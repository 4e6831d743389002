/*
 * Checks the compiled-in pictures: their exact sizes, whether they match what Qt's PNG reader
 * decodes from the same resources, whether transparentBitmap turns white into transparency, and
 * where the ink lies in the picture strip and in the clock digits. bitmapResource gives a null
 * image for an unknown id. transparentBitmap is judged by drawing it over a solid ground and
 * counting what shows through.
 */
#include "controls/pictures.h"

#include <QColorSpace>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

TEST(Pictures, ExactSizes)
{
    const struct {
        int id;
        QSize size;
    } cases[] = {{kBitmapClockDigits, {66, 10}}, {kBitmapExpandArrows, {48, 24}}, {kBitmapPictures, {136, 32}}};
    for (const auto& c : cases) {
        QImage image = bitmapResource(c.id);
        ASSERT_FALSE(image.isNull()) << c.id;
        EXPECT_EQ(image.size(), c.size) << c.id;
    }
    EXPECT_FALSE(bitmapResource(kBitmapAbout).isNull());
    // 999 is not a known id and yields a null image rather than an error.
    EXPECT_TRUE(bitmapResource(999).isNull());
    QIcon icon = programIcon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(32).size(), QSize(32, 32));
}

// Every compiled-in picture comes out as Qt's own PNG reader gives it: the
// same format, pixels and resolution.
TEST(Pictures, SameAsQtsPngReader)
{
    const QString icons[] = {QStringLiteral(":/pictures/icon101-32.png"), QStringLiteral(":/pictures/icon101-64.png")};
    const QIcon icon = programIcon();
    for (const QString& path : icons) {
        QImageReader reader(path, "png");
        // With auto-detection off, the reader decodes with the PNG handler named above.
        reader.setAutoDetectImageFormat(false);
        const QImage qts = reader.read();
        ASSERT_FALSE(qts.isNull()) << path.toStdString();
        // The icon's pixmap may use another pixel format, so it is converted to the reader's
        // format before the comparison.
        EXPECT_EQ(icon.pixmap(qts.size()).toImage().convertToFormat(qts.format()), qts) << path.toStdString();
    }
    for (int id : {kBitmapClockDigits, kBitmapExpandArrows, kBitmapAbout, kBitmapPictures}) {
        SCOPED_TRACE(id);
        QImageReader reader(QStringLiteral(":/pictures/bitmap%1.png").arg(id), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage qts = reader.read();
        const QImage ours = bitmapResource(id);
        ASSERT_FALSE(qts.isNull());
        EXPECT_EQ(ours.format(), qts.format());
        EXPECT_EQ(ours, qts);
        // Resolution and colour space are checked one by one, apart from the pixel comparison.
        EXPECT_EQ(ours.dotsPerMeterX(), qts.dotsPerMeterX());
        EXPECT_EQ(ours.dotsPerMeterY(), qts.dotsPerMeterY());
        EXPECT_EQ(ours.colorSpace(), qts.colorSpace());
    }
}

// Draws the picture with white transparent over a coloured ground: the
// ground must show wherever the picture is white, so no white box remains.
TEST(Pictures, WhiteIsTransparentLeavingNoWhiteBox)
{
    for (int id : {kBitmapClockDigits, kBitmapExpandArrows, kBitmapAbout, kBitmapPictures}) {
        SCOPED_TRACE(id);
        QImage source = bitmapResource(id);
        QImage ground(source.size(), QImage::Format_RGB32);
        ground.fill(QColor(0x63, 0xCF, 0xFF));
        {
            QPainter p(&ground);
            p.drawImage(0, 0, transparentBitmap(id));
        }
        int white = 0, inked = 0;
        for (int y = 0; y < ground.height(); ++y) {
            for (int x = 0; x < ground.width(); ++x) {
                QRgb c = ground.pixel(x, y);
                // A pure white pixel after drawing means the picture's white was painted instead
                // of let through.
                white += c == qRgb(255, 255, 255);
                inked += c != qRgb(0x63, 0xCF, 0xFF);
            }
        }
        EXPECT_EQ(white, 0);
        // More than 20 pixels must differ from the ground, so the picture is not wholly
        // transparent.
        EXPECT_GT(inked, 20) << "the picture itself shows";
        EXPECT_EQ(ground.pixel(0, 0), qRgb(0x63, 0xCF, 0xFF)) << "corners show the ground";
    }
}

TEST(Pictures, CellLayoutOfThePictures)
{
    QImage pictures = bitmapResource(kBitmapPictures);
    // inkIn counts the non-white pixels in r, edges included.
    auto inkIn = [&](QRect r) {
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ink += pictures.pixel(x, y) != qRgb(255, 255, 255);
        return ink;
    };
    // The 136×32 strip holds 32 px cells at x 0 and 32, the second one empty, and then 24 px cells
    // at 64, 88 and 112.
    EXPECT_GT(inkIn(QRect(0, 0, 32, 32)), 100) << "the reminder mark";
    EXPECT_EQ(inkIn(QRect(32, 0, 32, 32)), 0);
    for (int x : {64, 88, 112})
        EXPECT_GT(inkIn(QRect(x, 0, 24, 24)), 80) << x;
    // Triangle rows that narrow by two, from 14 down to 2, give 56 ink pixels in the 14×8 box; the
    // small arrow has rows of 6, 5, 3 and 1, which is 15 in all.
    EXPECT_EQ(inkIn(QRect(64, 24, 14, 8)), 14 + 12 + 10 + 8 + 6 + 4 + 2) << "the large drop-down arrow";
    EXPECT_EQ(inkIn(QRect(78, 24, 6, 4)), 6 + 5 + 3 + 1) << "the small arrow beside it";

    QImage digits = bitmapResource(kBitmapClockDigits);
    // Eleven glyphs of 6 columns each fill the 66 px strip; the sixth column of each must be
    // blank.
    for (int g = 0; g < 11; ++g) {
        int ink = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 6; ++x)
                ink += digits.pixel(6 * g + x, y) != qRgb(255, 255, 255);
        EXPECT_GT(ink, 3) << g;
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ(digits.pixel(6 * g + 5, y), qRgb(255, 255, 255)) << "a blank column parts the glyphs";
    }
}

}  // namespace
