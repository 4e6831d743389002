// orbpack query against the program's own programme list: the same rows in
// the same order for each choice of the header bar, start time and search.
#include "controls/customlistbox.h"
#include "orbpack/containerwriter.h"
#include "orbpack/tvwriter.h"
#include "platform/clock.h"
#include "platform/oledate.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "shell/shellstate.h"
#include "testsupport.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Three days; channel 3 runs only in the early morning, channels 1 and 2
// both start "Вечерний футбол" at 20:00 on the first day.
TvSource listings()
{
    TvSource s;
    // Days are numbered from 1 in the blocks below, so day 1 is the first date here; the query's
    // --day, --from and --to use the same numbering.
    s.days = {QDate(2026, 12, 16), QDate(2026, 12, 17), QDate(2026, 12, 18)};
    // The first field of each channel is the id the blocks refer to (7, 3, 9). The second name
    // holds a tab, which the printed rows must show as \t.
    s.channels = {{7, 1, QStringLiteral("Первый")}, {3, 2, QStringLiteral("Второй\tканал")},
                  {9, 3, QStringLiteral("Ночной")}};
    // Each block is {day, channel id, programmes}, and each programme is {hour, minute, category,
    // text}. A category of 0 still prints as 6 for "Хоккей. Обзор" and both "…футбол" titles. That
    // comes from the ChanelType6 line the fixture writes to teleorb.ini.
    s.blocks = {
        {1, 7, {{3, 0, 0, QStringLiteral("Ночные новости")}, {6, 0, 0, QStringLiteral("Утро")},
                {18, 0, 4, QStringLiteral("Сериал «Дом»")}, {20, 0, 0, QStringLiteral("Вечерний футбол")},
                {22, 10, 1, QStringLiteral("Кино\\ночь")}}},
        {1, 3, {{5, 30, 0, QStringLiteral("Зарядка")}, {19, 0, 0, QStringLiteral("Хоккей. Обзор")},
                {20, 0, 0, QStringLiteral("Вечерний футбол")}, {23, 0, 5, QStringLiteral("Мультфильмы")}}},
        {1, 9, {{1, 0, 0, QStringLiteral("Ночной эфир")}, {4, 0, 0, QStringLiteral("Конец эфира")}}},
        {2, 7, {{2, 30, 0, QStringLiteral("Повтор")}, {7, 0, 0, QStringLiteral("Утро")},
                {21, 0, 2, QStringLiteral("Планета")}}},
        {2, 3, {{8, 0, 0, QStringLiteral("Сказки")}}},
        {3, 7, {{4, 45, 0, QStringLiteral("Ранний футбол")}, {9, 0, 0, QStringLiteral("Утро")}}},
    };
    return s;
}

// Forwards the list box's measure and draw requests to the TV view functions. tv is set before
// createTvList receives this owner.
struct Owner : ListOwner {
    TvData* tv = nullptr;
    bool measureItem(MeasureItemRequest& r) override { return measureTvItem(*tv, r); }
    void drawItem(const DrawItemRequest& r) override { drawTvItem(*tv, r); }
};

// One set of inputs, given both to the program's own list and to orbpack query as flags. A zero or
// empty field means the flag is left out. The exceptions are dt, which is always passed, and at.
// expand is a 1-based channel index. from and to are 1-based days.
struct Choice {
    const char* what;
    QString at;
    int day = 0;
    int channel = 0;
    QString start{};
    int dt = 0;
    bool five = false;
    int expand = 0;
    QString search{};
    int from = 0, to = 0;
};

class Query : public ::testing::Test {
protected:
    Query() : home_(true)
    {
        QDir().mkpath(home_.file(QStringLiteral("ORBBase")));
        // teleorb.ini is written before loadSettings, so the settings it loads carry the category
        // rule the expected rows depend on.
        writeWholeFile(home_.file(QStringLiteral("teleorb.ini")),
                       QByteArrayLiteral("ChanelType6=Хоккей | футбол,8,1,0,255\n"));
        SettingsFile file;
        loadSettings(file, true);
        QByteArray payload;
        QString error;
        EXPECT_TRUE(buildTvPayload(listings(), payload, &error)) << error.toStdString();
        // The same file is handed to orbpack query, so both sides read identical bytes.
        dataFile_ = home_.file(QStringLiteral("ORBBase/chanels.dat"));
        writeWholeFile(dataFile_, packContainer(payload));
        shellState().currentView = kViewTv;
        window_.resize(480, 588);
        owner_.tv = &tv_;
        createHeaderBar(tv_, &window_, nullptr);
        EXPECT_TRUE(loadTvData(tv_));
        createTvList(tv_, &window_, &owner_);
        fillSelectors(tv_);
    }
    // Tears down in reverse order of creation. It then replaces the fixed clock that listRows
    // installs.
    ~Query() override
    {
        destroyTvList(tv_);
        destroyHeaderBar(tv_);
        setClockForTesting({});
    }

    // The list's rows as the program builds them for the choice.
    QStringList listRows(const Choice& c)
    {
        // c.at is read by position and its separators are not checked. "2026-12-16T20:05" gives
        // 2026, 12, 16, 20 and 5.
        const double now = oleDateFromParts(c.at.left(4).toInt(), c.at.mid(5, 2).toInt(), c.at.mid(8, 2).toInt(),
                                            c.at.mid(11, 2).toInt(), c.at.mid(14, 2).toInt());
        setClockForTesting([now] { return now; });
        Settings& s = appSettings();
        // DT and Clock5 match the query's --dt and --five. They are set to 0 again after
        // buildTvList, so one choice does not leak into the next.
        s.DT = c.dt;
        s.Clock5 = c.five ? 1 : 0;
        TvListView& view = *tvListViewOf(tv_);
        // With no start, customStartOn is 0, and left/mid of the empty string give hour and minute
        // 0. "19:30" gives 19 and 30.
        view.customStartOn = c.start.isEmpty() ? 0 : 1;
        view.customHour = c.start.left(2).toInt();
        view.customMinute = c.start.mid(3, 2).toInt();
        showChannel(tv_, c.channel);
        showDay(tv_, c.day);
        // expand 2 marks channels[1], the second channel. In the grouped case only that channel's
        // programmes appear under its header.
        if (c.expand)
            tv_.channels[c.expand - 1].expansion = 2;
        tv_.searchActive = c.search.isEmpty() ? 0 : 1;
        if (tv_.searchActive) {
            tv_.setSearchText(c.search.toStdU16String().c_str());
            view.searchChannel = c.channel;
            // The view takes 0-based days, and 0 in the choice means the whole range. With from 1
            // and to 3 it gets 0..2. With to left at 0 it gets dayCount - 1.
            view.dayFrom = (c.from ? c.from : 1) - 1;
            view.dayTo = (c.to ? c.to : tv_.dayCount) - 1;
        }
        buildTvList(tv_, c.channel, c.day);
        s.DT = 0;
        s.Clock5 = 0;

        QStringList rows;
        CustomListBox& list = *view.listWindow;
        // Each item's data is a pointer. With kDateLineTag set, it is a date line whose Programme
        // (tag masked off) supplies the date. Otherwise a Channel with kind 1 is a header, and
        // anything else is read as a Programme.
        for (int i = 0; i < list.getCount(); ++i) {
            quintptr data = list.getItemData(i);
            if (data & kDateLineTag) {
                DateParts d;
                partsFromOleDate(reinterpret_cast<Programme*>(data & ~kDateLineTag)->start, d);
                // The rows are tab-separated in the shape orbpack query prints: date, channel with
                // index and name, or programme with channel, start, category and escaped text.
                rows << QString::asprintf("date\t%04d-%02d-%02d", d.year, d.month, d.day);
            } else if (reinterpret_cast<Channel*>(data)->kind == 1) {
                auto* ch = reinterpret_cast<Channel*>(data);
                rows << QStringLiteral("channel\t%1\t%2").arg(ch->index).arg(escaped(ch->name, ch->nameLength));
            } else {
                auto* p = reinterpret_cast<Programme*>(data);
                DateParts d;
                partsFromOleDate(p->start, d);
                rows << QString::asprintf("programme\t%d\t%04d-%02d-%02d %02d:%02d\t%d\t", p->channel, d.year, d.month,
                                          d.day, d.hour, d.minute, p->category)
                            + escaped(tv_.textOf(*p), p->textLength);
            }
        }
        return rows;
    }

    // What orbpack query prints for the choice, run as a user runs it.
    QStringList queryRows(const Choice& c, int* exitCode = nullptr)
    {
        // --at is always given, so the query uses the same "now" the fixed clock gives listRows.
        QStringList args{QStringLiteral("query"), dataFile_, QStringLiteral("--at"), c.at};
        if (c.day)
            args << QStringLiteral("--day") << QString::number(c.day);
        if (c.channel)
            args << QStringLiteral("--channel") << QString::number(c.channel);
        if (!c.start.isEmpty())
            args << QStringLiteral("--start") << c.start;
        args << QStringLiteral("--dt") << QString::number(c.dt);
        if (c.five)
            args << QStringLiteral("--five");
        if (c.expand)
            args << QStringLiteral("--expand") << QString::number(c.expand);
        if (!c.search.isEmpty())
            args << QStringLiteral("--search") << c.search;
        if (c.from)
            args << QStringLiteral("--from") << QString::number(c.from);
        if (c.to)
            args << QStringLiteral("--to") << QString::number(c.to);
        return run(args, exitCode);
    }

    // errors gets the standard error when given, and then the dynamic
    // linker's report of the libraries it loads is asked for too.
    QStringList run(const QStringList& args, int* exitCode = nullptr, QByteArray* errors = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child sees the scratch home, and its cache goes to cache_. That is where the caching
        // test looks for orbiscope/query-payload.
        env.insert(QStringLiteral("ORBISCOPE_HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache_.path());
        if (errors)
            env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        p.setProcessEnvironment(env);
        p.start(buildProgramFolder() + QStringLiteral("orbpack"), args);
        // Waits at most 60 seconds. The result of the wait is not checked.
        p.waitForFinished(60000);
        if (errors)
            *errors = p.readAllStandardError();
        // Without exitCode, any non-zero exit fails the test, with the standard error as the
        // message.
        if (exitCode)
            *exitCode = p.exitCode();
        else
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        QString out = QString::fromUtf8(p.readAllStandardOutput());
        // The final newline is chopped before splitting, so there is no trailing empty row. Empty
        // output gives an empty list rather than one empty string.
        return out.isEmpty() ? QStringList() : out.chopped(1).split(u'\n');
    }

    static QString escaped(const char16_t* text, int length)
    {
        QString out = QString::fromUtf16(text, length);
        // Backslashes are doubled first, so the backslashes added for tab, newline and return are
        // not doubled again. "Кино\ночь" becomes "Кино\\ночь".
        out.replace(u'\\', QStringLiteral("\\\\")).replace(u'\t', QStringLiteral("\\t"));
        return out.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
    }

    ScratchHome home_;
    // Each test gets a fresh, empty cache folder.
    QTemporaryDir cache_;
    QString dataFile_;
    QWidget window_;
    Owner owner_;
    TvData tv_;
};

// Each case makes two comparisons: orbpack's printout against the program's own list, and against
// the fixed rows.
TEST_F(Query, PrintsTheRowsOfTheProgrammeList)
{
    const QString evening = QStringLiteral("2026-12-16T20:05");
    struct Case {
        Choice choice;
        QStringList expected;
    };
    // The worked cases are as follows. With a three-hour span from 20:05, 22:10 and 23:00 fall
    // inside 23:05. In the five-o'clock day, 03:00 on the 16th is dropped and 02:30 on the 17th
    // kept. From a 19:30 start with three hours, 18:00 is running and 22:10 is before 22:30. At
    // 01:30, the 20:00 football began five and a half hours earlier and is dropped, while 22:10
    // and 23:00 remain.
    const std::vector<Case> cases = {
        {{"now on all channels: the same start puts the later channel first; the night channel has nothing",
          evening},
         {QStringLiteral("programme\t1\t2026-12-16 20:00\t6\tВечерний футбол"),
          QStringLiteral("programme\t0\t2026-12-16 20:00\t6\tВечерний футбол")}},
        {{"now with a three-hour span", evening, 0, 0, {}, 3},
         {QStringLiteral("programme\t1\t2026-12-16 20:00\t6\tВечерний футбол"),
          QStringLiteral("programme\t0\t2026-12-16 20:00\t6\tВечерний футбол"),
          QStringLiteral("programme\t0\t2026-12-16 22:10\t1\tКино\\\\ночь"),
          QStringLiteral("programme\t1\t2026-12-16 23:00\t5\tМультфильмы")}},
        {{"a day grouped, the second channel expanded", evening, 1, 0, {}, 0, false, 2},
         {QStringLiteral("channel\t0\tПервый"), QStringLiteral("channel\t1\tВторой\\tканал"),
          QStringLiteral("programme\t1\t2026-12-16 05:30\t0\tЗарядка"),
          QStringLiteral("programme\t1\t2026-12-16 19:00\t6\tХоккей. Обзор"),
          QStringLiteral("programme\t1\t2026-12-16 20:00\t6\tВечерний футбол"),
          QStringLiteral("programme\t1\t2026-12-16 23:00\t5\tМультфильмы"), QStringLiteral("channel\t2\tНочной")}},
        {{"the five-o'clock day of one channel", evening, 1, 1, {}, 0, true},
         {QStringLiteral("programme\t0\t2026-12-16 06:00\t0\tУтро"),
          QStringLiteral("programme\t0\t2026-12-16 18:00\t4\tСериал «Дом»"),
          QStringLiteral("programme\t0\t2026-12-16 20:00\t6\tВечерний футбол"),
          QStringLiteral("programme\t0\t2026-12-16 22:10\t1\tКино\\\\ночь"),
          QStringLiteral("programme\t0\t2026-12-17 02:30\t0\tПовтор")}},
        {{"a custom start time with a three-hour span", evening, 1, 1, QStringLiteral("19:30"), 3},
         {QStringLiteral("programme\t0\t2026-12-16 18:00\t4\tСериал «Дом»"),
          QStringLiteral("programme\t0\t2026-12-16 20:00\t6\tВечерний футбол"),
          QStringLiteral("programme\t0\t2026-12-16 22:10\t1\tКино\\\\ночь")}},
        {{"a search over three days with hits on two", evening, 0, 0, {}, 0, false, 0, QStringLiteral("футбол"), 1, 3},
         {QStringLiteral("date\t2026-12-16"), QStringLiteral("programme\t0\t2026-12-16 20:00\t6\tВечерний футбол"),
          QStringLiteral("programme\t1\t2026-12-16 20:00\t6\tВечерний футбол"), QStringLiteral("date\t2026-12-18"),
          QStringLiteral("programme\t0\t2026-12-18 04:45\t6\tРанний футбол")}},
        {{"a search of one channel and one day", evening, 0, 2, {}, 0, false, 0, QStringLiteral("футбол"), 1, 1},
         {QStringLiteral("date\t2026-12-16"), QStringLiteral("programme\t1\t2026-12-16 20:00\t6\tВечерний футбол")}},
        {{"now in the night: a programme that began over five hours ago is not on", QStringLiteral("2026-12-17T01:30")},
         {QStringLiteral("programme\t0\t2026-12-16 22:10\t1\tКино\\\\ночь"),
          QStringLiteral("programme\t1\t2026-12-16 23:00\t5\tМультфильмы")}},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the case's what text.
        SCOPED_TRACE(c.choice.what);
        QStringList printed = queryRows(c.choice);
        EXPECT_EQ(printed, listRows(c.choice));
        EXPECT_EQ(printed, c.expected);
    }
}

TEST_F(Query, RefusesWhatTheTableLacks)
{
    // Each of these arguments must give exit code 2 and print nothing. The listing has only three
    // days and three channels, and --at here has a space where the cases use T.
    for (const QStringList& extra : {QStringList{QStringLiteral("--day"), QStringLiteral("4")},
                                     QStringList{QStringLiteral("--channel"), QStringLiteral("4")},
                                     QStringList{QStringLiteral("--at"), QStringLiteral("2026-12-16 20:05")},
                                     QStringList{QStringLiteral("--dt"), QStringLiteral("5")},
                                     QStringList{QStringLiteral("--from"), QStringLiteral("1")},
                                     QStringList{QStringLiteral("--bogus"), QStringLiteral("1")}}) {
        int exitCode = 0;
        EXPECT_TRUE(run(QStringList{QStringLiteral("query"), dataFile_} + extra, &exitCode).isEmpty());
        EXPECT_EQ(exitCode, 2) << extra.join(u' ').toStdString();
    }
    int exitCode = 0;
    // Argument errors give 2. An unreadable data file gives 1, as below.
    EXPECT_TRUE(run({QStringLiteral("query"), QString()}, &exitCode).isEmpty());
    EXPECT_EQ(exitCode, 2) << "an empty name names no file";
    writeWholeFile(dataFile_, "ORB\x01SOL\x03garbage");
    EXPECT_TRUE(run({QStringLiteral("query"), dataFile_}, &exitCode).isEmpty());
    EXPECT_EQ(exitCode, 1);
}

// A query keeps the inflated listing in the user's cache folder; the next
// answers come from the file's own bytes all the same, whatever replaces it.
TEST_F(Query, AFileQueriedAgainIsAnsweredFromItsOwnBytes)
{
    // The first query fills cache_/orbiscope/query-payload. It adds nothing beside chanels.dat in
    // ORBBase.
    const Choice now{"now", QStringLiteral("2026-12-16T20:05")};
    const QStringList first = queryRows(now);
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(cache_.filePath(QStringLiteral("orbiscope/query-payload"))));
    EXPECT_EQ(QDir(home_.file(QStringLiteral("ORBBase"))).entryList(QDir::Files),
              QStringList{QStringLiteral("chanels.dat")});
    EXPECT_EQ(queryRows(now), first);

    // Another listing under the same name and time: its own answer.
    TvSource changed = listings();
    // items[3] of the first block is channel 7's 20:00 "Вечерний футбол" on day 1. The new title
    // matches no category rule, so the row expects category 0.
    changed.blocks[0].items[3].text = QStringLiteral("Вечерний теннис");
    QByteArray payload;
    ASSERT_TRUE(buildTvPayload(changed, payload, nullptr));
    // The old modification time is put back. The file then matches the cached one by name and
    // time, yet the answer must follow the new bytes.
    const QDateTime modified = QFileInfo(dataFile_).lastModified();
    writeWholeFile(dataFile_, packContainer(payload));
    {
        QFile file(dataFile_);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QStringList second = queryRows(now);
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[1], QStringLiteral("programme\t0\t2026-12-16 20:00\t0\tВечерний теннис"));
    EXPECT_EQ(queryRows(now), second);

    // A damaged file says so, as without a kept copy.
    QByteArray damaged = packContainer(payload);
    // Dropping the last 9 bytes must still end in exit 1, even though a cached payload exists.
    damaged.chop(9);
    writeWholeFile(dataFile_, damaged);
    int exitCode = 0;
    EXPECT_TRUE(run({QStringLiteral("query"), dataFile_}, &exitCode).isEmpty());
    EXPECT_EQ(exitCode, 1);
}

// The inflate libraries are opened only when a file is inflated: a query
// answered from the cache loads neither, a file's first query libdeflate, and
// a file only the streaming reader takes zlib; each still answers.
TEST_F(Query, OpensTheInflateLibrariesOnlyForAFileToInflate)
{
    const Choice now{"now", QStringLiteral("2026-12-16T20:05")};
    // This first run fills the cache for the runs traced below.
    const QStringList expected = queryRows(now);
    ASSERT_EQ(expected.size(), 2);
    const QStringList args{QStringLiteral("query"), dataFile_, QStringLiteral("--at"), now.at};
    QByteArray loads;
    int exitCode = -1;
    EXPECT_EQ(run(args, &exitCode, &loads), expected);
    EXPECT_EQ(exitCode, 0);
    // The linker report has a "file=NAME" entry per library. Checking for libc proves the report
    // is there at all.
    ASSERT_TRUE(loads.contains("file=libc.so.6")) << "the dynamic linker reports what it loads";
    EXPECT_FALSE(loads.contains("file=libz.so.1")) << "answered from the cache";
    EXPECT_FALSE(loads.contains("file=libdeflate.so.0")) << "answered from the cache";

    // A file queried for the first time is inflated in one go: libdeflate
    // is opened for it, zlib is not.
    QDir(cache_.path()).removeRecursively();
    EXPECT_EQ(run(args, &exitCode, &loads), expected);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(loads.contains("file=libdeflate.so.0 [0];  dynamically loaded by")) << loads.constData();
    EXPECT_FALSE(loads.contains("file=libz.so.1"));

    // A wrong CRC in the trailer changes nothing: the stream gives the
    // trailer's length, which the streaming reader would take as well.
    QFile file(dataFile_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray sound = file.readAll();
    file.close();
    QByteArray bytes = sound;
    // bytes.size() - 8 is the first byte of the trailer's CRC. Only its lowest bit is flipped.
    bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 0x01);
    writeWholeFile(dataFile_, bytes);
    QDir(cache_.path()).removeRecursively();
    EXPECT_EQ(run(args, &exitCode, &loads), expected);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(loads.contains("file=libz.so.1")) << loads.constData();

    // Bytes after the member (here its trailer again, so the file still ends
    // in the length): the whole-file inflate refuses it, the streaming reader
    // gives the payload all the same, and nothing is kept.
    writeWholeFile(dataFile_, sound + sound.right(8));
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time);
        EXPECT_EQ(run(args, &exitCode, &loads), expected);
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(loads.contains("file=libz.so.1 [0];  dynamically loaded by")) << loads.constData();
    }
}

}  // namespace
