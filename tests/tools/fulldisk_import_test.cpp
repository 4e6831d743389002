// An import that meets a full disk half-way: the listing the user had stays
// byte for byte, no part-written file is left, and the message says why.
#include "orbpack/cinemajson.h"
#include "orbpack/xmltvimport.h"
#include "platform/filewriter.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What the code under test writes to standard error.
class StderrCapture {
public:
    // The caller's stderr is kept on a duplicate descriptor and the file takes over descriptor 2.
    // Flushing first sends any buffered output to the old target.
    explicit StderrCapture(const QString& file)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    // restore() may run twice. It flushes what the code under test wrote, puts the saved
    // descriptor back on 2, and sets saved_ to -1 so the destructor after an explicit call does
    // nothing.
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

const char kXmltv[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="one"><display-name>Первый</display-name></channel>
  <programme start="20261216060000 +0000" stop="20261216070000 +0000" channel="one"><title>Утро</title></programme>
  <programme start="20261216070000 +0000" stop="20261216080000 +0000" channel="one"><title>Новости</title></programme>
</tv>
)";

const char kFeed[] = R"({"data": [
  {"cinema_id": "1", "movie_id": "2", "date": "2026-12-16", "time": "1000", "cinema_name": "Аврора",
   "movie_name": "Ёлки", "movie_year": 2010, "movie_duration": 90}
]})";

TEST(FullDiskImport, KeepsTheOldListingAndSaysWhy)
{
    ScratchHome home;
    writeWholeFile(home.file(u"tv.xml"_s), kXmltv);
    writeWholeFile(home.file(u"feed.json"_s), kFeed);
    const struct {
        const char* what;
        int (*command)(const QStringList&);
        QString input;
        QString output;
    } imports[] = {
        {"xmltv", xmltvCommand, home.file(u"tv.xml"_s), home.file(u"tv/chanels.dat"_s)},
        {"cinema-json", cinemaJsonCommand, home.file(u"feed.json"_s), home.file(u"cinema/cinema.dat"_s)},
    };
    const QByteArray old = "the listing the user has now";
    for (const auto& import : imports) {
        // Each import is run with a write limit of 0 and of 20, and both runs must end in the
        // full-disk failure checked below.
        for (qint64 room : {qint64(0), qint64(20)}) {
            SCOPED_TRACE(std::string(import.what) + " with room for " + std::to_string(room));
            const QString folder = QFileInfo(import.output).path();
            // Each import writes into a subfolder, so the folder is made before the old listing is
            // placed there.
            QDir().mkpath(folder);
            writeWholeFile(import.output, old);
            int code;
            {
                StderrCapture capture(home.file(u"stderr"_s));
                setWriteLimitForTesting(room);
                code = import.command({import.input, import.output, u"--from"_s, u"2026-12-16"_s});
                setWriteLimitForTesting(-1);
            }
            EXPECT_EQ(code, 1);
            EXPECT_EQ(readWholeFile(import.output), old);
            // Hidden files are listed too, so any leftover temporary file beside the output,
            // hidden or not, raises the count above 1.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1)
                << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
            const QByteArray said = readWholeFile(home.file(u"stderr"_s));
            EXPECT_TRUE(said.contains("can't write " + import.output.toUtf8() + ": No space left on device"))
                << said.constData();
        }
        // With room, the same import succeeds.
        StderrCapture capture(home.file(u"stderr"_s));
        // The limit is back at -1 here, so the same command must now succeed and replace the old
        // bytes.
        EXPECT_EQ(import.command({import.input, import.output, u"--from"_s, u"2026-12-16"_s}), 0);
        capture.restore();
        EXPECT_NE(readWholeFile(import.output), old);
    }
}

}  // namespace
