/*
 * Checks the About dialog at both device scales: its texts, where its layout puts the picture, the
 * name and version, and the contact block with its labels, and how the About command opens it. The
 * About fixture reuses DialogScreen, which starts a main window on a screen of a given size. Each
 * scale gets a fresh window. The rectangles from layout() are compared with the client rect from
 * shellDialogClientRect and with the dark pixels of a grab.
 */
#include "dialogscreen.h"

#include "controls/drawing.h"
#include "controls/pictures.h"
#include "controls/shelldialog.h"
#include "dialogs/aboutdialog.h"
#include "testsupport.h"

namespace {

class About : public DialogScreen {};

// Counts pixels darker than mid gray inside rect, with the rect clamped to the image so that a
// rect reaching past an edge still works.
int darkPixels(const QImage& image, const QRect& rect)
{
    int dark = 0;
    for (int y = std::max(rect.top(), 0); y <= std::min(rect.bottom(), image.height() - 1); ++y)
        for (int x = std::max(rect.left(), 0); x <= std::min(rect.right(), image.width() - 1); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

TEST_F(About, TextsAndTheirPlacesAtBothScales)
{
    EXPECT_EQ(AboutDialog::versionText(), QStringLiteral("Version 2.00"));
    // The two label lines are joined by a carriage return, and the contact text is split below on
    // the same character.
    EXPECT_EQ(AboutDialog::labelText(), QStringLiteral("Сайт:\rПоддержка:"));
    const QStringList contact = AboutDialog::contactText().split(u'\r');
    ASSERT_EQ(contact.size(), 2);
    EXPECT_TRUE(contact[0].startsWith(QStringLiteral("http")));
    EXPECT_TRUE(contact[1].contains(u'@'));

    for (QSize screen : {QSize(480, 640), QSize(240, 320)}) {
        // The 480 px screen runs at scale 2 and the 240 px one at scale 1, so the margins of 5 × s
        // below are 10 px or 5 px.
        const int s = screen.width() == 480 ? 2 : 1;
        SCOPED_TRACE(s);
        start(screen);
        AboutDialog dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = dialog.grab().toImage();
        // The grab is saved only for a person to look at; no check reads the file.
        image.save((artifactsFolder() + QStringLiteral("/about-scale%1.png")).arg(s));
        const AboutDialog::Layout layout = dialog.layout();
        const QRect client = shellDialogClientRect(&dialog);
        auto keys = dialog.findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"))->keys();
        ASSERT_EQ(keys.size(), 1);
        EXPECT_EQ(keys[0].text, QStringLiteral("OK"));

        // The picture at its own size, centred, half its height from the top.
        const QImage& picture = transparentBitmap(kBitmapAbout);
        const int w = picture.width(), h = picture.height();
        EXPECT_EQ(layout.picture, QRect((client.width() - w) / 2, h / 2, w, h));
        const QPoint middle = layout.picture.center();
        // The grab is opaque, so the expected pixel has its alpha byte forced to 0xFF before the
        // comparison.
        EXPECT_EQ(image.pixel(middle), picture.pixel(w / 2 - 1, h / 2 - 1) | 0xFF000000);

        // Name and version centred below it, one under the other.
        EXPECT_EQ(layout.name.top(), 2 * h);
        EXPECT_LE(std::abs(layout.name.center().x() - client.center().x()), 1);
        EXPECT_LE(std::abs(layout.version.center().x() - client.center().x()), 1);
        // The version sits exactly one font line height below the name.
        EXPECT_EQ(layout.version.top(), layout.name.top() + QFontMetrics(dialog.font()).height());
        EXPECT_GT(darkPixels(image, layout.name), 20);
        EXPECT_GT(darkPixels(image, layout.version), 20);

        // The contact block 5 x scale from the right and bottom, the labels
        // 5 x scale left of it on the same lines.
        EXPECT_EQ(layout.contact.right(), client.right() - 5 * s);
        EXPECT_EQ(layout.contact.bottom(), client.bottom() - 5 * s);
        // QRect::right is the last column inside, so the gap is measured from the column just
        // after the labels.
        EXPECT_EQ(layout.contact.left() - (layout.labels.right() + 1), 5 * s);
        EXPECT_EQ(layout.labels.top(), layout.contact.top());
        EXPECT_EQ(layout.labels.height(), layout.contact.height());
        EXPECT_GT(darkPixels(image, layout.contact), 40);
        EXPECT_GT(darkPixels(image, layout.labels), 40);
        // A strip 5 × s wide to the right of the contact block, running down into the bottom
        // margin, must hold no ink.
        EXPECT_EQ(darkPixels(image, QRect(layout.contact.right() + 1, layout.contact.top(), 5 * s,
                                          layout.contact.height() + 5 * s)),
                  0)
            << "nothing drawn in the margin";

        // Nothing overlaps, nothing is cut off.
        const QList<QRect> parts{layout.picture, layout.name, layout.version, layout.contact, layout.labels};
        for (int i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(client.contains(parts[i])) << i;
            for (int j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " and " << j;
        }
        EXPECT_GE(layout.labels.left(), 0);
        dialog.close();
        // The window is dropped so that the next start builds one at the other screen size.
        window_.reset();
    }
}

TEST_F(About, LongerNameStaysCentred)
{
    start(QSize(240, 320));
    AboutDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Orbiscope Телепрограмма"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab();
    const QRect client = shellDialogClientRect(&dialog);
    // The longer title must widen the name rect past 100 px and still keep it centred to within a
    // pixel.
    EXPECT_GT(dialog.layout().name.width(), 100);
    EXPECT_LE(std::abs(dialog.layout().name.center().x() - client.center().x()), 1);
    dialog.close();
}

TEST_F(About, CommandSuspendsFullScreenAndClosesOnOkOrKeys)
{
    // The ini turns full screen on; the task bar must show while the dialog is up and hide again
    // afterwards, while the saved state stays full screen.
    start(QSize(480, 640), "FullScreen=1\n");
    bool taskBarShown = false;
    EXPECT_TRUE(withDialog<AboutDialog>(kCommandAbout, [&](AboutDialog& d) {
        taskBarShown = window_->taskBar()->isVisible();
        auto* keys = d.findChild<SoftKeyBar*>(QStringLiteral("softKeyBar"));
        // The bar holds one key, so a click near its left edge hits OK.
        QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(10, keys->height() / 2));
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }));
    EXPECT_TRUE(taskBarShown);
    EXPECT_EQ(shellState().fullScreen, 1);
    EXPECT_FALSE(window_->taskBar()->isVisible());

    // Return and Escape both close the dialog, and both give Accepted because OK is its only key.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        EXPECT_TRUE(withDialog<AboutDialog>(kCommandAbout, [key](AboutDialog& d) {
            QTest::keyClick(&d, key);
            EXPECT_FALSE(d.isVisible());
            EXPECT_EQ(d.result(), QDialog::Accepted) << "its one key is OK";
        }));
    }
}

}  // namespace
