// The film page shows the downloaded texts and nothing they name: no file of
// the machine is opened for an image, a background or a style sheet.
#include "cinema/filmpage.h"
#include "fileopenwatch.h"
#include "testsupport.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

// A film whose description is the given markup.
struct MarkupFilm {
    explicit MarkupFilm(const QString& markup) : description(markup)
    {
        film.title = {reinterpret_cast<const char16_t*>(title.utf16()), int(title.size())};
        film.description = {reinterpret_cast<const char16_t*>(description.utf16()), int(description.size())};
    }
    QString title = QStringLiteral("Фильм");
    QString description;
    Film film;
};

// Every form in which a page can name a file of the machine.
struct Form {
    const char* description;
    QString markup;     // %1 is the folder of the files, ending in "/"
    QString resource;   // the name the document asks for, %1 as above; empty for none
    int type;
};

TEST(FilmPage, OpensNoFileThePageNames)
{
    ScratchHome home;
    const QString folder = home.file(QStringLiteral("named/"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const char* name : {"img.png", "path.png", "table.png", "cell.png", "css.png", "relative.png"})
        ASSERT_TRUE(red.save(folder + QString::fromLatin1(name)));
    for (const char* name : {"import.css", "import2.css", "link.css"})
        ASSERT_TRUE(writeWholeFile(folder + QString::fromLatin1(name), "p { color: red; background-image: url(css.png) }"));

    const int image = QTextDocument::ImageResource;
    const int sheet = QTextDocument::StyleSheetResource;
    const Form forms[] = {
        {"file:/// image", QStringLiteral("<img src=\"file://%1img.png\">"), QStringLiteral("file://%1img.png"), image},
        {"absolute path image", QStringLiteral("<img src=\"%1path.png\" width=40 height=40>"), QStringLiteral("%1path.png"), image},
        {"table background", QStringLiteral("<table background=\"%1table.png\"><tr><td>x</td></tr></table>"),
         QStringLiteral("%1table.png"), image},
        {"cell background", QStringLiteral("<table><tr><td background=\"file://%1cell.png\">x</td></tr></table>"),
         QStringLiteral("file://%1cell.png"), image},
        {"CSS background-image", QStringLiteral("<p style=\"background-image: url(%1css.png)\">текст</p>"),
         QStringLiteral("%1css.png"), image},
        {"@import", QStringLiteral("<style>@import url(%1import.css);</style><p>текст</p>"), QStringLiteral("%1import.css"), sheet},
        {"@import of file:///", QStringLiteral("<style>@import \"file://%1import2.css\";</style><p>т</p>"),
         QStringLiteral("file://%1import2.css"), sheet},
        {"linked style sheet", QStringLiteral("<link rel=stylesheet type=\"text/css\" href=\"%1link.css\"><p>т</p>"),
         QStringLiteral("%1link.css"), sheet},
        {"relative name", QStringLiteral("<img src=\"relative.png\">"), QStringLiteral("relative.png"), image},
        // Read by Qt itself this grows without end; the watch can't tell this
        // process's opens of /dev/zero from others', so the answer in the
        // document's cache shows it was never read.
        {"/dev/zero", QStringLiteral("<img src=\"/dev/zero\" width=20 height=20>"), QStringLiteral("/dev/zero"), image},
    };

    FileOpenWatch watch;
    ASSERT_TRUE(watch.valid());
    ASSERT_TRUE(watch.add(home.path().chopped(1)));
    ASSERT_TRUE(watch.add(folder.chopped(1)));
    // A relative name would be taken against the current folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    ASSERT_TRUE(watch.opened().isEmpty());

    for (const Form& form : forms) {
        SCOPED_TRACE(form.description);
        MarkupFilm film(QString(form.markup).replace(QStringLiteral("%1"), folder));
        std::unique_ptr<QDialog> page(makeFilmPage(nullptr, film.film));
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Painting is where images and backgrounds are fetched.
        const QImage shot = page->grab().toImage();
        auto* browser = page->findChild<QTextBrowser*>();
        ASSERT_NE(browser, nullptr);
        EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Фильм")));
        const QStringList opened = watch.opened();
        EXPECT_TRUE(opened.isEmpty()) << "opened: " << opened.join(QStringLiteral(", ")).toStdString();

        const QVariant answer = browser->document()->resource(form.type, QUrl(QString(form.resource).replace(QStringLiteral("%1"), folder)));
        if (form.type == image) {
            const QImage got = answer.value<QImage>();
            EXPECT_EQ(got.size(), QSize(1, 1)) << "the viewer's own empty image, not the file";
            EXPECT_EQ(qAlpha(got.pixel(0, 0)), 0);
        } else {
            EXPECT_EQ(answer.toString(), QString()) << "an empty style sheet, not the file";
        }
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                ASSERT_NE(shot.pixel(x, y), qRgb(255, 0, 0)) << "nothing of the named picture is drawn";
    }
    QDir::setCurrent(before);
}

}  // namespace
