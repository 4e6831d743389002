// The film page: a film's texts as they come in cinema.dat (markup and all)
// loaded into the real viewer and painted, under a watch on files the page
// may name. "@@" in the input stands for the watched folder, so the fuzzer
// can name its files by absolute path or file:/// (relative names are the
// unit test's: changing the current folder here would move libFuzzer's own
// relative paths).
#include "fuzzsupport.h"

#include "../fileopenwatch.h"

#include "cinema/filmpage.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextBrowser>

#include <cstdlib>
#include <memory>

namespace {

struct Stage {
    QString folder;
    FileOpenWatch watch;
};

Stage& stage()
{
    static Stage* s = [] {
        auto* made = new Stage;
        made->folder = fuzzHome() + QStringLiteral("named/");
        QDir().mkpath(made->folder);
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (const char* name : {"a.png", "b.png"})
            picture.save(made->folder + QString::fromLatin1(name));
        for (const char* name : {"a.css", "b.css"}) {
            QFile sheet(made->folder + QString::fromLatin1(name));
            if (sheet.open(QIODevice::WriteOnly))
                sheet.write("p { background-image: url(a.png) } @import url(b.css);");
        }
        if (!made->watch.add(fuzzHome().chopped(1)) || !made->watch.add(made->folder.chopped(1)))
            finding("the file watch could not be set up");
        made->watch.opened();
        return made;
    }();
    return *s;
}

}  // namespace

// fontconfig keeps its font cache to the end of the process; that is not a
// finding of the page's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    stage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Stage& s = stage();
    QString markup = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    markup.replace(QStringLiteral("@@"), s.folder);
    // The first line is the cast, the rest the description.
    const qsizetype split = markup.indexOf(u'\n');
    const QString cast = split < 0 ? QString() : markup.left(split);
    const QString description = split < 0 ? markup : markup.mid(split + 1);
    static const QString title = QStringLiteral("Фильм");
    Film film;
    film.title = {reinterpret_cast<const char16_t*>(title.utf16()), int(title.size())};
    film.cast = {reinterpret_cast<const char16_t*>(cast.utf16()), int(cast.size())};
    film.description = {reinterpret_cast<const char16_t*>(description.utf16()), int(description.size())};

    std::unique_ptr<QDialog> page(makeFilmPage(nullptr, film));
    page->resize(240, 320);
    // Painting is where images and backgrounds are fetched.
    page->grab();
    if (!s.watch.opened().isEmpty())
        finding("the film page opened a file its text names");
    return 0;
}
