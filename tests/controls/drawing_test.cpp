/*
 * Checks the drawing helpers against fixed numbers and against Qt itself: DPI scaling and the
 * rounding of font heights, horizontal gradient fills, font lookup with its fallback, the dialog
 * heading, the shell dialog with its soft keys, the window holder and text wrapping. Several tests
 * change process-wide state through setUiScale or setDialogAreaProvider, and they set it back
 * because later tests in the same run read it. The gradient and wrap tests do not compare with
 * stored pictures. They compare the helper with a second route: Qt's own QLinearGradient, or the
 * wrapper's own wrap.
 */
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "controls/textwrap.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(Drawing, ScaleRoundAndFontHeights)
{
    // scaleRound scales its first argument by the second over the third, to the nearest integer:
    // 8×96/72 = 10.67 gives 11, 8×192/72 = 21.33 gives 21, and 1×1/2 = 0.5 gives 1, so a half
    // rounds up.
    EXPECT_EQ(scaleRound(8, 96, 72), 11);
    EXPECT_EQ(scaleRound(8, 192, 72), 21);
    EXPECT_EQ(scaleRound(9, 96, 72), 12);
    EXPECT_EQ(scaleRound(1, 1, 2), 1);
    // Points convert at 72 per inch: 9 pt at 96 dpi is 9×96/72 = 12 px, and at 192 dpi it is
    // exactly 24 px.
    EXPECT_EQ(pointsToPixels(9, 96), 12);
    EXPECT_EQ(pointsToPixels(9, 192), 24);
    EXPECT_EQ(pointsToPixels(8, 96), 11);
    EXPECT_EQ(pointsToPixels(8, 192), 21);

    // A UI scale of 2 doubles the device DPI to 192, so makeWindowFont turns 9 pt into 24 px; the
    // scale is set back to 1 before the test ends because it is global.
    setUiScale(2);
    EXPECT_EQ(deviceDpi(), 192);
    QWidget window;
    QFont font = makeWindowFont(&window, 9, 700, false, true);
    EXPECT_EQ(font.pixelSize(), 24);
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(window.font().pixelSize(), 24) << "applied to the window";
    setUiScale(1);
    EXPECT_EQ(makeWindowFont(&window, 9, 400, false, false).pixelSize(), 12);
}

TEST(Drawing, GradientFill)
{
    QImage image(100, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        // Colour values keep red in the low byte, so 0x63CFFF is red 255, green 207, blue 99, as
        // the toQColor check at the end confirms.
        gradientFill(p, QRect(0, 0, 100, 2), 0xFFFFFF, 0x63CFFF);
        // 6541311 is 0x63CFFF written in decimal; with equal end colours the band must come out
        // one plain colour.
        gradientFill(p, QRect(0, 2, 100, 2), 6541311, 6541311);
    }
    QColor left = image.pixelColor(0, 0);
    EXPECT_GE(left.blue(), 252) << "white at the left";
    EXPECT_EQ(left.red(), 255);
    QColor right = image.pixelColor(99, 1);
    EXPECT_NEAR(right.red(), 255, 2);
    EXPECT_NEAR(right.green(), 207, 2);
    EXPECT_NEAR(right.blue(), 99, 2);
    QColor middle = image.pixelColor(50, 0);
    // Halfway across, blue must lie near the mean of 255 and 99, which is 177, with 4 of slack for
    // the stepping.
    EXPECT_NEAR(middle.blue(), (255 + 99) / 2, 4);
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(image.pixelColor(x, 3), QColor(255, 207, 99)) << "equal colours fill plainly";
    EXPECT_EQ(toQColor(0x0000FF), QColor(255, 0, 0)) << "red is the low byte";
}

// A gradient is drawn exactly as Qt draws it across the whole rect, on every
// kind of image and however the painter is moved, also for rects taller than
// a band and for colours one way and the other.
TEST(Drawing, GradientFillMatchesQtsOwnGradient)
{
    struct Case {
        QImage::Format format;
        QPointF moved;
        QRect rect;
        Colour left, right;
    };
    const Case cases[] = {
        {QImage::Format_RGB32, {}, QRect(0, 0, 480, 70), 0xFFFFFF, 0x63CFFF},
        {QImage::Format_RGB32, {7, 3}, QRect(5, 2, 333, 150), 0x63CFFF, 0xFFFFFF},
        {QImage::Format_ARGB32_Premultiplied, {0, 11}, QRect(1, 0, 479, 97), 0x102030, 0xF0E0D0},
        {QImage::Format_ARGB32, {2, 0}, QRect(0, 5, 2, 3), 0x000000, 0xFFFFFF},
        {QImage::Format_RGB16, {}, QRect(3, 1, 200, 10), 0xFFFFFF, 0x63CFFF},
        {QImage::Format_RGB32, {0.5, 0}, QRect(3, 1, 200, 10), 0xFFFFFF, 0x63CFFF},
        {QImage::Format_A2RGB30_Premultiplied, {}, QRect(0, 0, 300, 20), 0x000000, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        QImage ours(500, 180, c.format);
        ours.fill(Qt::gray);
        // QImage copies share their data until one is written, so both images start from the same
        // gray and only the painting differs.
        QImage qts = ours;
        {
            QPainter p(&ours);
            p.translate(c.moved);
            gradientFill(p, c.rect, c.left, c.right);
        }
        {
            QPainter p(&qts);
            p.translate(c.moved);
            // The gradient runs from the rect's first pixel column to its last and has no vertical
            // part, so every row of a tall rect gets the same colours.
            QLinearGradient gradient(c.rect.left(), 0, c.rect.right(), 0);
            gradient.setColorAt(0, toQColor(c.left));
            gradient.setColorAt(1, toQColor(c.right));
            p.fillRect(c.rect, gradient);
        }
        // Whole images are compared, so any pixel painted outside the rect also fails the case.
        EXPECT_EQ(ours, qts) << "format " << c.format << ", rect " << c.rect.x() << "," << c.rect.y() << " "
                             << c.rect.width() << "x" << c.rect.height() << ", moved " << c.moved.x();
    }
}

TEST(Drawing, FontListFindsExactFacesAndFallsBack)
{
    FontList list;
    buildFontList(list);
    ASSERT_GT(list.count(), 0);
    EXPECT_LE(list.count(), FontList::kMaxEntries);
    const QString first = list.entries[0].face;
    // findFont matches the face exactly, case included; a failed lookup returns -1 and also leaves
    // -1 in list.found.
    EXPECT_EQ(findFont(list, first), 0);
    EXPECT_EQ(findFont(list, first.toUpper() == first ? first.toLower() : first.toUpper()), -1)
        << "a face differing in case is not found";
    EXPECT_EQ(list.found, -1);

    FontSpec spec;
    spec.face = u"Такого шрифта нет";
    spec.size = 8;
    spec.bold = 1;
    spec.italic = 1;
    // At 192 dpi, 8 pt gives 21 px, the same as scaleRound(8, 192, 72); a face missing from the
    // list falls back to the device face, and bold and italic still carry over.
    QFont font = fontFromSpec(list, 192, spec);
    EXPECT_EQ(font.family(), resolveFontFace(deviceFace())) << "a missing face falls back to the device face";
    EXPECT_EQ(font.pixelSize(), 21);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    spec.face = String::fromQString(first);
    spec.bold = 0;
    // The returned font is ignored here; the call is made for what it writes back into the
    // matching entry: height -11 (8 pt at 96 dpi, stored negative) and weight 400 for a spec that
    // is not bold.
    fontFromSpec(list, 96, spec);
    EXPECT_EQ(list.entries[0].height, -11);
    EXPECT_EQ(list.entries[0].weight, 400);
}

TEST(Drawing, DialogHeadingLeavesTheAreaBelowIt)
{
    setUiScale(1);
    QWidget dialog;
    dialog.resize(240, 200);
    QImage image(240, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QRect area;
    {
        QPainter p(&image);
        // drawDialogHeading reports in area the part of the dialog left free below the heading.
        drawDialogHeading(&dialog, p, area, QStringLiteral("Напоминание"));
    }
    EXPECT_GT(area.top(), 20);
    // At scale 1 the area is inset 4 px on each side of the 240 px dialog, giving left 4 and right
    // 235.
    EXPECT_EQ(area.left(), 4);
    EXPECT_EQ(area.right(), 235);
    // The heading colour appears above the line, nothing below.
    bool headingColour = false;
    for (int y = 0; y < area.top(); ++y)
        for (int x = 0; x < 240; ++x)
            headingColour |= qBlue(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 120;
    EXPECT_TRUE(headingColour);
    // The separating line is expected 10 px above the area; it is black at the middle but does not
    // reach x = 1.
    int lineY = area.top() - 10;
    EXPECT_EQ(image.pixelColor(120, lineY), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, lineY), QColor(Qt::white));
}

TEST(ShellDialog, FillsTheDialogAreaWithSoftKeys)
{
    setUiScale(1);
    // QRect takes a width and a height, so the area is 240×294 from y 26; the 26 px bar then
    // starts at 294 − 26 = 268, and the client rect ends one pixel above it, at 267.
    setDialogAreaProvider([] { return QRect(0, 26, 240, 294); });
    QDialog dialog;
    SoftKeyBar* bar = initShellDialog(&dialog, kMenuOkCancel);
    EXPECT_EQ(dialog.geometry(), QRect(0, 26, 240, 294));
    ASSERT_EQ(bar->keys().size(), 2);
    EXPECT_EQ(bar->keys()[0].text, QStringLiteral("OK"));
    EXPECT_EQ(bar->keys()[1].text, QStringLiteral("Отмена"));
    EXPECT_EQ(bar->keys()[1].id, kCommandCancel);
    EXPECT_EQ(bar->geometry(), QRect(0, 294 - 26, 240, 26));
    EXPECT_EQ(shellDialogClientRect(&dialog).bottom(), 294 - 26 - 1);

    // A zero timer queues the click so that it runs inside exec's event loop; x 200 lands on the
    // second key, kCommandCancel, and x 20 lands on OK.
    QTimer::singleShot(0, &dialog, [bar] { QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(200, 10)); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    QTimer::singleShot(0, &dialog, [bar] { QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(20, 10)); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);

    QDialog about;
    EXPECT_EQ(initShellDialog(&about, kMenuOk)->keys().size(), 1);
    // The provider is global; clearing it stops later tests from getting this fixed area.
    setDialogAreaProvider({});
}

TEST(Drawing, WindowHolderClosesWhatItHolds)
{
    WindowHolder holder;
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // closeHeld closes the held window, and WA_DeleteOnClose turns that close into a deferred
    // delete.
    holder.hold(window);
    holder.closeHeld();
    // Deferred deletes run only from the event loop, so they are flushed here by hand; after that,
    // get must report nullptr, which shows that the holder notices the deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(holder.get(), nullptr);
    // A second close and a clear, with nothing held, must do no harm.
    holder.closeHeld();
    holder.clearHolder();
}

}  // namespace

// Row heights are counted in one pass; the lines drawn come from wrap. The two
// must agree on every text: blanks at breaks, line ends (LF, CR, CR LF) right
// after a break, words wider than the line, a line starting with blanks.
TEST(TextWrap, CountedLinesAreTheWrappedLines)
{
    // The fixed seed makes the 20000 random texts the same on every run, so a failure can be
    // reproduced from the printed width and text.
    const TextWrapper wrap(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QStringList pieces = {QStringLiteral("a"), QStringLiteral("Жизнь"), QStringLiteral(" "),
                                QStringLiteral("  "), QStringLiteral("\n"), QStringLiteral("\r\n"),
                                QStringLiteral("\r"), QStringLiteral("Достопримечательности"),
                                QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"), QStringLiteral("i."),
                                QStringLiteral("новости")};
    QRandomGenerator random(1234);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Each text has 0 to 11 pieces, so the empty text is tried too; widths run from 1 to 220
        // px.
        const int count = int(random.bounded(12));
        for (int k = 0; k < count; ++k)
            text += pieces[int(random.bounded(pieces.size()))];
        const int width = 1 + int(random.bounded(220));
        // QString stores UTF-16, so its buffer can be read directly as char16_t units.
        const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
        const int length = int(text.size());
        ASSERT_EQ(wrap.lineCount(units, length, width), int(wrap.wrap(units, length, width).size()))
            << "width " << width << " text \"" << text.toStdString() << '"';
    }
}
