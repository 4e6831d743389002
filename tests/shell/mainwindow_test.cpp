/*
 * Tests of the TV listings main window, driven through its widgets. Each test writes settings and
 * a packed listings file into a scratch home, then builds a MainWindow at a device screen size. It
 * checks header captions, list rows, menus, key handling and the pixels of grabbed images. The
 * Shell fixture collects every message text into messages_ and pins the clock through the global
 * pinned, and its destructor undoes both. start must run before tv(), list() or bar() are used.
 * Tests that start more than once reset window_ between runs.
 */
#include "controls/devicescreen.h"
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "orbpack/containerwriter.h"
#include "orbpack/demodata.h"
#include "orbpack/tvwriter.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "shell/shellstate.h"
#include "testsupport.h"
#include "../tools/samplelistings.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvviews/headerbar.h"
#include "tvviews/tvlistview.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Global rather than captured, because the clock hook installed by pinClock is a captureless
// lambda that reads it on every call. Assigning pinned directly, as the sample test does, moves
// the clock without installing the hook again.
double pinned = 0;

// Only the day, hour and minute vary; year and month are fixed, so every test's clock falls in the
// same month as the demo week.
void pinClock(int day, int hour, int minute)
{
    pinned = oleDateFromParts(2026, 12, day, hour, minute);
    setClockForTesting([] { return pinned; });
}

// Demo listings for the given number of days, wrapped by packContainer as a whole chanels.dat.
// Callers pass it to start, or cut it with left(500) to get a damaged file.
QByteArray demoFile(int days = 7)
{
    QByteArray payload;
    buildTvPayload(makeDemoTv(QDate(2026, 12, 14), days), payload, nullptr);
    return packContainer(payload);
}

class Shell : public ::testing::Test {
protected:
    // ORBBase must exist before start writes chanels.dat into it. From here on, messages land in
    // messages_ instead of reaching the user, and the clock reads day 16 at 20:05 unless a test
    // pins it again.
    Shell() : home_(true)
    {
        QDir().mkpath(home_.file(QStringLiteral("ORBBase")));
        previousSink_ = setMessageSink([this](const QString& text, const QString&, MessageIcon) { messages_ << text; });
        pinClock(16, 20, 5);
    }
    // The window is destroyed first, while the test clock and message sink are still installed;
    // only then are the real ones put back.
    ~Shell() override
    {
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
    }
    // Settings as the program reads them at start, with the data file.
    void start(QSize screen = QSize(480, 640), const QByteArray& data = demoFile(), const QByteArray& ini = {})
    {
        // An empty ini leaves teleorb.ini as it is, so the default start runs on whatever settings
        // file is already in the home.
        if (!ini.isEmpty())
            writeWholeFile(home_.file(QStringLiteral("teleorb.ini")), ini);
        // Settings are loaded before the data file is written and before the window is built, so
        // the window sees this run's ini.
        SettingsFile file;
        loadSettings(file, true);
        // A null QByteArray skips the write, so no chanels.dat exists and the window starts with
        // no data. A cut but non-null array is still written and gives a damaged file.
        if (!data.isNull())
            writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), data);
        window_ = std::make_unique<MainWindow>(screen);
        window_->show();
        // An ASSERT inside this helper returns only from start, not from the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    TvData& tv() { return *window_->tvData(); }
    CustomListBox& list() { return *tvListViewOf(tv())->listWindow; }
    HeaderBar& bar() { return *headerBarOf(tv()); }
    // In the list modes these tests read, each row's item data is a pointer to its Programme; the
    // cast has no meaning for rows that carry anything else.
    Programme* entry(int i) { return reinterpret_cast<Programme*>(list().getItemData(i)); }
    // Grabs the whole window, not just the list, into the artifacts folder, creating the folder
    // first.
    void saveArtefact(const QString& name)
    {
        QDir().mkpath(artifactsFolder());
        window_->grab().save((artifactsFolder() + QStringLiteral("/")) + name);
    }

    ScratchHome home_;
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<MainWindow> window_;
};

// Default start: 480 x 640 at scale 2, with no DT setting, so the list shows the programmes
// running now.
TEST_F(Shell, NowListOfAllChannelsSortedByStartWithLogos)
{
    start();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Сейчас(+0)"));
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Все каналы"));
    EXPECT_EQ(tvListViewOf(tv())->mode, 2);
    // With a span of 0, each channel contributes exactly the programme running at the pinned time,
    // so the row count equals the channel count.
    ASSERT_EQ(list().getCount(), tv().channelCount()) << "span 0: one running programme a channel";
    // compareTimes returning at most 0 for every neighbouring pair means start times never
    // decrease down the list.
    for (int i = 1; i < list().getCount(); ++i)
        EXPECT_LE(compareTimes(entry(i - 1)->start, entry(i)->start), 0);
    for (int i = 0; i < list().getCount(); ++i)
        EXPECT_LE(compareTimes(entry(i)->start, pinned), 0);

    // Each row starts with its channel's logo, framed.
    QImage image = list().viewport()->grab().toImage();
    // s is the scale at 480 x 640. The logo is sampled at its centre, 12 pixels into the 24-pixel
    // cell. For s = 2 the centre is at x = 16 and y = row top + 6 + 12.
    const ItemRect first = list().findItem(0)->rect;
    const int s = 2, logo = 24, top = first.top + 3 * s;
    // The logo strip holds one 24 x 24 cell per channel side by side, so the cell of channel c
    // starts at x = 24 * c.
    QImage cell = tv().logoStrip.image().copy(24 * entry(0)->channel, 0, 24, 24).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.pixel(2 * s + 12, top + 12), cell.pixel(12, 12));
    // x = 2 * s is the logo's left edge, where the frame is drawn in the shadeChanel colour.
    EXPECT_EQ(image.pixel(2 * s, top + 10), toQColor(appSettings().shadeChanel).rgb()) << "the logo's frame";
    (void)logo;
    saveArtefact(QStringLiteral("now-scale2.png"));
}

// With DT=4 the now list spans more than the running programme, so the list holds well over one
// row per channel.
TEST_F(Shell, DtSpanWidensTheNowList)
{
    start(QSize(480, 640), demoFile(), "DT=4\n");
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), QStringLiteral("Сейчас(+6)"));
    EXPECT_GT(list().getCount(), 3 * tv().channelCount());
}

TEST_F(Shell, ChoosingAChannelShowsItsProgrammesAndLogo)
{
    start();
    window_->command(kButtonChannel);
    QListWidget* channels = window_->channelList();
    ASSERT_TRUE(channels->isVisible());
    // Row 0 of the pop-up is the all-channels entry, so each channel sits one row below its index.
    EXPECT_EQ(channels->count(), tv().channelCount() + 1);
    EXPECT_EQ(channels->item(0)->text(), QStringLiteral("Все каналы"));
    // Row 4 is therefore channel index 3. selectedChannel keeps the row number, 4, while every
    // programme row reports channel 3.
    channels->setCurrentRow(4);
    QTest::mouseClick(channels->viewport(), Qt::LeftButton, {}, channels->visualItemRect(channels->item(4)).center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(channels->isVisible());
    EXPECT_EQ(bar().selectedChannel, 4);
    EXPECT_EQ(tvListViewOf(tv())->mode, 0);
    EXPECT_EQ(bar().barWindow->caption(kButtonChannel), QStringLiteral("Культура"));
    ASSERT_GT(list().getCount(), 0);
    for (int i = 0; i < list().getCount(); ++i)
        EXPECT_EQ(entry(i)->channel, 3);

    // The selector button shows the channel's logo instead of the TV picture.
    QImage header = bar().barWindow->grab().toImage();
    const int s = 2, size = 24, h = bar().barWindow->height();
    // Channel 3's cell starts at x = 24 * 3 = 72 in the strip. On the button the logo is centred
    // vertically, so its centre is at y = (h - 24) / 2 + 12.
    QImage logo = tv().logoStrip.image().copy(24 * 3, 0, 24, 24).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(header.pixel(2 * s + 12, (h - size) / 2 + 12), logo.pixel(12, 12));
    EXPECT_EQ(header.pixel(2 * s, (h - size) / 2 + 5), qRgb(50, 55, 50)) << "the logo's outline";
}

TEST_F(Shell, DayMenuListsNowAndTheDays)
{
    start();
    QMenu* menu = bar().dayMenu;
    QList<QAction*> days = menu->actions();
    // One action for "Сейчас" plus one per day of the 7-day demo, so day action k shows
    // tv().days[k - 1].
    ASSERT_EQ(days.size(), 8);
    EXPECT_EQ(days[0]->text(), QStringLiteral("Сейчас"));
    EXPECT_TRUE(days[0]->isChecked());
    String label;
    dayLabel(tv().days[2], label);
    EXPECT_EQ(days[3]->text(), label.toQString());

    // command(kButtonDay) runs the menu modally and returns only after a choice. The timer fires
    // inside that loop: three Downs from "Сейчас" reach action 3, and Return picks it.
    QTimer::singleShot(50, menu, [menu] {
        // The menu opens on the day shown, "Сейчас".
        EXPECT_EQ(menu->activeAction(), menu->actions().value(0));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    window_->command(kButtonDay);
    EXPECT_EQ(bar().selectedDay, 3);
    EXPECT_TRUE(days[3]->isChecked());
    EXPECT_FALSE(days[0]->isChecked());
    EXPECT_EQ(bar().barWindow->caption(kButtonDay), label.toQString());
    EXPECT_EQ(tvListViewOf(tv())->mode, 1);
}

TEST_F(Shell, GroupedDayExpandsOneChannelAtATime)
{
    start();
    // Choosing day 3 with channel 0 gives the grouped view: one collapsed line per channel.
    showDay(tv(), 3);
    buildTvList(tv(), 0, 3);
    ASSERT_EQ(list().getCount(), tv().channelCount()) << "one line per channel";
    // Scrolling to the top and repainting first makes findItem's rect current. x = 6 lies in the
    // arrow column, 4 pixels below the row's top.
    auto tapArrow = [&](int row) {
        list().setTopIndex(0);
        list().viewport()->repaint();
        const ItemRect r = list().findItem(row)->rect;
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(6, r.top + 4));
    };
    tapArrow(2);
    int expanded = list().getCount() - tv().channelCount();
    // The channel's programmes are inserted below its line. The selection stays on that line, and
    // the list scrolls so the line is at the top.
    EXPECT_GT(expanded, 10) << "channel 2's day of programmes";
    EXPECT_EQ(tv().channels[2].expansion, 1);
    EXPECT_EQ(list().getCurSel(), 2);
    EXPECT_EQ(list().topIndex(), 2);

    // Channel 2's programmes still sit above channel 5's line, so its row is 5 + expanded. For
    // example, with 30 programmes it is row 35. Once channel 2 collapses, channel 5 is back at row
    // 5.
    tapArrow(5 + expanded);  // channel 5's line, below channel 2's programmes
    EXPECT_EQ(tv().channels[2].expansion, 0) << "the channel expanded before collapses";
    EXPECT_EQ(tv().channels[5].expansion, 1);
    tapArrow(5);
    EXPECT_EQ(tv().channels[5].expansion, 0) << "tapping the expanded one collapses it";
    EXPECT_EQ(list().getCount(), tv().channelCount());

    // A tap in the title column selects but does not expand.
    list().setTopIndex(0);
    list().viewport()->repaint();
    // x = 400 is well right of the arrow column, in the title text.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(400, list().findItem(1)->rect.top + 4));
    EXPECT_EQ(list().getCurSel(), 1);
    EXPECT_EQ(tv().channels[1].expansion, 0);
    saveArtefact(QStringLiteral("grouped-scale2.png"));
}

TEST_F(Shell, CategoryPrefixFontsAndColoursFollowTheSettings)
{
    // Sets a prefix, size, bold flag and colour for category 1, and a face and colour for ordinary
    // titles. The checks below show which fields reach the view.
    QByteArray ini = "ChanelType1=Кино: ,10,1,0,255\nChanelFont=Tahoma,8,0,0,0,16711680\n";
    start(QSize(480, 640), demoFile(), ini);
    TvListView& view = *tvListViewOf(tv());
    Programme* film = nullptr;
    for (Programme& p : tv().programmes)
        if (p.category == 1 && !film)
            film = &p;
    ASSERT_NE(film, nullptr);
    EXPECT_TRUE(programmeTitle(view, *film).startsWith(QStringLiteral("Кино:  ")));
    // categoryFonts[0] belongs to category 1. 10 points at 192 dpi is 10 * 192 / 72 = 26.7 pixels,
    // which rounds to 27.
    EXPECT_EQ(view.categoryFonts[0].pixelSize(), 27) << "10 points at 192 dpi";
    EXPECT_TRUE(view.categoryFonts[0].bold());

    // Draw both kinds of line and look for the colours.
    Programme plain = *film;
    plain.category = 0;
    // Draws one row into a white 480 x 120 image and counts strongly red and strongly blue pixels.
    // Columns left of x = 100 are not counted.
    auto drawn = [&](Programme& p) {
        QImage image(480, 120, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawItemRequest request;
        request.painter = &painter;
        request.rect = QRect(0, 0, 480, 120);
        request.itemData = reinterpret_cast<quintptr>(&p);
        drawTvItem(tv(), request);
        painter.end();
        int red = 0, blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 100; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
            }
        return std::make_pair(red, blue);
    };
    auto [filmRed, filmBlue] = drawn(*film);
    auto [plainRed, plainBlue] = drawn(plain);
    EXPECT_GT(filmRed, 50) << "category 1 in its own colour";
    EXPECT_EQ(filmBlue, 0);
    EXPECT_GT(plainBlue, 50) << "category 0 in the ChanelFont colour";
    EXPECT_EQ(plainRed, 0);
}

TEST_F(Shell, JoystickArrowsOpenTheSelectors)
{
    start(QSize(480, 640), demoFile(), "UseJoystick=1\n");
    list().setFocus();
    // With UseJoystick=1, Left leaves the list and opens the channel pop-up.
    QTest::keyClick(&list(), Qt::Key_Left);
    EXPECT_TRUE(window_->channelList()->isVisible());
    window_->channelList()->hide();
    bool opened = false;
    // Right opens the day menu modally, so keyClick does not return until the menu closes. The
    // timer records that it was visible and closes it with Escape, making no choice.
    QTimer::singleShot(50, [&] {
        opened = bar().dayMenu->isVisible();
        QTest::keyClick(bar().dayMenu, Qt::Key_Escape);
    });
    QTest::keyClick(&list(), Qt::Key_Right);
    EXPECT_TRUE(opened);
    EXPECT_EQ(bar().selectedDay, 0) << "no choice changes nothing";
}

TEST_F(Shell, JoystickOffLeavesArrowsToTheList)
{
    start();
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_Left);
    EXPECT_FALSE(window_->channelList()->isVisible());
}

TEST_F(Shell, ClockShowsThePinnedTimeAndMovesTheNowList)
{
    // Pinned before start, so the first screen already shows 09:05.
    pinClock(16, 9, 5);
    start();
    ShellState& shell = shellState();
    EXPECT_EQ(shell.clockHour, 9);
    EXPECT_EQ(shell.clockMinute, 5);

    // The glyphs 0, 9, colon, 0, 5 at their places.
    QImage header = bar().barWindow->grab().toImage();
    QRect clock = bar().barWindow->buttonRect(kButtonClock);
    const int s = 2, h = bar().barWindow->height();
    // The digit strip has glyphs 6 pixels wide and 10 high, with index 10 as the colon. Each strip
    // pixel is drawn as a 2 x 2 block at scale 2, so strip pixel (x, y) is compared with header
    // pixel (x0 + 2x, top + 2y).
    QImage digits = QImage(QStringLiteral(":/pictures/bitmap142.png"));
    const int glyphs[5] = {0, 9, 10, 0, 5};
    for (int g = 0; g < 5; ++g) {
        // The five glyphs are 7 * s apart, starting 18 * s left of the button's centre. At s = 2
        // the first starts at centre - 36 and the fifth at centre + 20.
        int x0 = clock.left() + clock.width() / 2 - 18 * s + 7 * s * g;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 6; ++x) {
                // Any non-white strip pixel counts as ink; the header pixel counts as dark below
                // gray 100, and the two must agree.
                bool ink = digits.pixel(6 * glyphs[g] + x, y) != qRgb(255, 255, 255);
                bool dark = qGray(header.pixel(x0 + 2 * x, h / 2 - 5 * s + 2 * y)) < 100;
                ASSERT_EQ(ink, dark) << "glyph " << g << " at " << x << "," << y;
            }
    }

    double built = tv().windowStart;
    // windowStart marks when the shown list was built. The test expects a rebuild when the minute
    // reaches 10 but not at 11, while the shown minute still follows the clock.
    pinClock(16, 9, 10);
    window_->clockTick();
    EXPECT_NE(tv().windowStart, built) << "rebuilt when the minute turns to 10";
    built = tv().windowStart;
    pinClock(16, 9, 11);
    window_->clockTick();
    EXPECT_EQ(tv().windowStart, built) << "not at 11";
    EXPECT_EQ(shell.clockMinute, 11);

    // The first command opens the channel pop-up; ticks while it is open leave the shown minute at
    // 11. The second command closes it.
    window_->command(kButtonChannel);
    pinClock(16, 9, 12);
    window_->clockTick();
    EXPECT_EQ(shell.clockMinute, 11) << "the clock waits while channelList is open";
    window_->command(kButtonChannel);

    // Once a day is chosen, the timer does not rebuild the list.
    showDay(tv(), 2);
    buildTvList(tv(), 0, 2);
    built = tv().windowStart;
    pinClock(16, 9, 15);
    window_->clockTick();
    EXPECT_EQ(tv().windowStart, built) << "a chosen day is never rebuilt by the timer";

    // The clock button toggles clockVisible. While it is off, no dark pixel lies along the
    // button's middle row.
    window_->command(kButtonClock);
    EXPECT_EQ(shell.clockVisible, 0);
    QImage blank = bar().barWindow->grab().toImage();
    int dark = 0;
    for (int x = clock.left(); x < clock.right(); ++x)
        dark += qGray(blank.pixel(x, h / 2)) < 100;
    EXPECT_EQ(dark, 0) << "the clock button is blank";
    window_->command(kButtonClock);
    EXPECT_EQ(shell.clockVisible, 1);
}

TEST_F(Shell, FullScreenHidesTheTaskBarAndKeepsTheSetting)
{
    start();
    // The ini written at start is kept byte for byte, to show afterwards that toggling full screen
    // never saves.
    QByteArray ini = readWholeFile(home_.file(QStringLiteral("teleorb.ini")));
    ASSERT_FALSE(ini.isEmpty());
    EXPECT_TRUE(window_->taskBar()->isVisible());
    QAction* item = window_->action(kCommandFullScreen);
    EXPECT_FALSE(item->isChecked());
    int normalTop = window_->clientArea()->y();
    // In full screen the task bar hides and the client area moves to the top of the 640-pixel
    // screen.
    window_->command(kCommandFullScreen);
    EXPECT_FALSE(window_->taskBar()->isVisible());
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(window_->clientArea()->y(), 0);
    EXPECT_EQ(window_->clientArea()->height(), 640 - 52);
    window_->command(kCommandFullScreen);
    EXPECT_EQ(window_->clientArea()->y(), normalTop);
    // The toggle changes the window only; FullScreen stays 0 in memory and on disk.
    EXPECT_EQ(appSettings().FullScreen, 0);
    EXPECT_EQ(readWholeFile(home_.file(QStringLiteral("teleorb.ini"))), ini);
}

TEST_F(Shell, FullScreenSettingStartsInFullScreen)
{
    // FullScreen=1 read at start opens in full screen, with the menu item already checked.
    start(QSize(480, 640), demoFile(), "FullScreen=1\n");
    EXPECT_FALSE(window_->taskBar()->isVisible());
    EXPECT_TRUE(window_->action(kCommandFullScreen)->isChecked());
}

TEST_F(Shell, MenusHoldTheirItemsInOrder)
{
    start();
    QStringList view;
    // Separators are written as "-" so the whole menu, gaps included, compares as one list.
    for (QAction* a : window_->viewMenu()->actions())
        view << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(view, (QStringList{QStringLiteral("Весь экран"), QStringLiteral("На время"), QStringLiteral("-"),
                                 QStringLiteral("Поиск"), QStringLiteral("-"), QStringLiteral("Телепередачи"),
                                 QStringLiteral("Кинотеатры")}));
    // Exactly one of the two views is checked, and it is the TV view.
    EXPECT_TRUE(window_->action(kCommandTv)->isChecked());
    EXPECT_FALSE(window_->action(kCommandCinemas)->isChecked());
    QStringList menu;
    for (QAction* a : window_->mainMenu()->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, (QStringList{QStringLiteral("Интернет"), QStringLiteral("Настройки"), QStringLiteral("-"),
                                 QStringLiteral("О программе"), QStringLiteral("-"), QStringLiteral("Выход")}));
    EXPECT_EQ(window_->action(kCommandCheckUpdate)->text(), QStringLiteral("Проверить обновление ORB"));
    EXPECT_EQ(window_->action(kCommandDownload)->text(), QStringLiteral("Загрузить данные"));
}

TEST_F(Shell, MissingOrDamagedDataGivesAnEmptyViewThatWorks)
{
    // Null data, so no chanels.dat. The empty list must still take a tap, a key and the channel
    // command, and the pop-up holds only its all-channels entry.
    start(QSize(480, 640), QByteArray());
    EXPECT_TRUE(messages_.isEmpty()) << "a missing chanels.dat is silent";
    EXPECT_EQ(list().getCount(), 0);
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::keyClick(&list(), Qt::Key_Down);
    window_->command(kButtonChannel);
    EXPECT_EQ(window_->channelList()->count(), 1);
    window_.reset();

    // The first 500 bytes of a valid file give exactly one damaged-data message. messages_ is not
    // cleared here, which works only because the missing-file run produced none.
    start(QSize(480, 640), demoFile().left(500));
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Файл с данными поврежден. Обновите базу!")});
    EXPECT_EQ(list().getCount(), 0);
    window_.reset();

    messages_.clear();
    // Without logopak.dll, the load reports it. The day menu then holds a single action.
    QFile::remove(home_.file(QStringLiteral("logopak.dll")));
    start();
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Файл logopak.dll поврежден или не найден.!")});
    EXPECT_EQ(bar().dayMenu->actions().size(), 1);
}

TEST_F(Shell, ScaleOneScreen)
{
    // 240 x 320 runs at scale 1: 16-pixel logos and a 26-pixel header bar.
    start(QSize(240, 320));
    EXPECT_EQ(shellState().scale, 1);
    EXPECT_EQ(tvListViewOf(tv())->logoSize, 16);
    EXPECT_EQ(bar().barWindow->height(), 26);
    saveArtefact(QStringLiteral("now-scale1.png"));
    showDay(tv(), 3);
    buildTvList(tv(), 0, 3);
    saveArtefact(QStringLiteral("grouped-scale1.png"));
}

// The demo week with one channel name far too long for the pop-up.
QByteArray longNameFile()
{
    TvSource source = makeDemoTv(QDate(2026, 12, 14), 7);
    source.channels[2].name = QStringLiteral("Первый познавательный спутниковый канал для всей семьи");
    QByteArray payload;
    buildTvPayload(source, payload, nullptr);
    return packContainer(payload);
}

// Ink: pixels darker than the light backgrounds.
int inkIn(const QImage& image, const QRect& rect)
{
    int ink = 0;
    for (int y = std::max(rect.top(), 0); y <= std::min(rect.bottom(), image.height() - 1); ++y)
        for (int x = std::max(rect.left(), 0); x <= std::min(rect.right(), image.width() - 1); ++x)
            ink += qGray(image.pixel(x, y)) < 160;
    return ink;
}

TEST_F(Shell, MainScreenAtBothScalesUsesTheDeviceFaceAndAWholeScrollBar)
{
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        // DT=4 makes the list long enough to need its vertical scroll bar at both sizes.
        start(size, demoFile(), "DT=4\n");
        TvListView& view = *tvListViewOf(tv());
        EXPECT_EQ(view.titleFont.family(), resolveFontFace(QStringLiteral("Tahoma")));
        EXPECT_EQ(QFontInfo(view.titleFont).family(), QFontInfo(deviceFont()).family()) << "drawn in the device face";
        EXPECT_EQ(view.timeFont.family(), view.titleFont.family());

        QScrollBar* bar = list().verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->width(), deviceScrollBarWidth());
        EXPECT_EQ(list().scrollBarWidth(), bar->width());
        const QRect inWindow(bar->mapTo(window_.get(), QPoint(0, 0)), bar->size());
        EXPECT_TRUE(window_->rect().contains(inWindow));
        EXPECT_EQ(inWindow.right(), window_->width() - 1) << "the bar ends at the screen's edge";
        // Row width equals the scroll bar's x inside the list, so rows stop where the bar starts.
        EXPECT_EQ(list().findItem(0)->width, bar->mapTo(&list(), QPoint(0, 0)).x()) << "rows end where the bar begins";
        // Drawn whole: its arrows at both ends, across its full width.
        const QImage shot = window_->grab().toImage();
        const int w = bar->width();
        // The arrows are w x w squares at the bar's top and bottom. For w = 20, the left probe
        // covers columns 5..9 and the right probe columns 10..14, both inset 5 rows top and
        // bottom. Ink in each half shows the arrow drawn across the full width.
        for (QRect arrow : {QRect(inWindow.left(), inWindow.top(), w, w),
                            QRect(inWindow.left(), inWindow.bottom() + 1 - w, w, w)}) {
            EXPECT_GT(inkIn(shot, arrow.adjusted(w / 4, w / 4, -w / 2, -w / 4)), 0) << "arrow, left half";
            EXPECT_GT(inkIn(shot, arrow.adjusted(w / 2, w / 4, -w / 4, -w / 4)), 0) << "arrow, right half";
        }
        saveArtefact(QStringLiteral("main-%1.png").arg(size.width()));
        window_.reset();
    }
}

TEST_F(Shell, FullScreenHidesTheInputPanelButtonToo)
{
    start();
    // Counts light pixels in a 24 * s wide strip at the middle of the menu bar, with s = 2 for the
    // default 480 x 640 screen.
    auto panel = [this] {
        const QImage bar = window_->menuBar()->grab().toImage();
        const int s = 2;
        QRect middle(bar.width() / 2 - 12 * s, 0, 24 * s, bar.height());
        int light = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                light += qGray(bar.pixel(x, y)) > 150;
        return light;
    };
    EXPECT_GT(panel(), 20);
    window_->command(kCommandFullScreen);
    EXPECT_FALSE(window_->taskBar()->isVisible());
    EXPECT_EQ(panel(), 0);
    window_->command(kCommandFullScreen);
    EXPECT_GT(panel(), 20);
}

// The hidden channel list is measured once the first screen is up, or as
// soon as it shows: its long names are cut and it fits under the bar
// without having been opened by its button first.
TEST_F(Shell, HiddenChannelPopupIsFittedOnceTheFirstScreenIsUp)
{
    // Each pass starts a new window at 240 x 320. Hidden, the pop-up is cut only after the first
    // screen is up, so the test polls for up to 5 seconds. Shown at once, show() fits it straight
    // away.
    for (bool shownAtOnce : {false, true}) {
        start(QSize(240, 320), longNameFile());
        QListWidget* channels = window_->channelList();
        ASSERT_GT(channels->count(), 3);
        QListWidgetItem* longOne = channels->item(3);
        if (shownAtOnce)
            channels->show();
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return longOne->text().endsWith(u".."); }, 5000));
        EXPECT_EQ(channels->isVisible(), shownAtOnce);
        EXPECT_TRUE(longOne->text().endsWith(QStringLiteral(".."))) << longOne->text().toStdString();
        // The entry's shown text ends in "..", while popupEntryText still gives the full name.
        EXPECT_EQ(popupEntryText(longOne), QStringLiteral("Первый познавательный спутниковый канал для всей семьи"));
        EXPECT_EQ(channels->y(), bar().barWindow->height());
        EXPECT_TRUE(window_->clientArea()->rect().contains(channels->geometry()));
        EXPECT_EQ(channels->currentRow(), 0);
        window_.reset();
    }
}

TEST_F(Shell, ChannelPopupShowsWholeRowsAndCutsLongNames)
{
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        start(size, longNameFile());
        window_->command(kButtonChannel);
        QListWidget* channels = window_->channelList();
        ASSERT_TRUE(channels->isVisible());
        ASSERT_GT(channels->count(), 12);
        // Rows 0 to 11 must each lie wholly inside the viewport, with no row cut at the bottom, at
        // both sizes.
        for (int row = 0; row < 12; ++row)
            EXPECT_TRUE(channels->viewport()->rect().contains(channels->visualItemRect(channels->item(row))))
                << "row " << row + 1 << " at " << size.width();
        EXPECT_TRUE(window_->clientArea()->rect().contains(channels->geometry()));
        EXPECT_LE(channels->width(), window_->clientArea()->width()) << "at most the screen's width";
        QListWidgetItem* longOne = channels->item(3);
        EXPECT_TRUE(longOne->text().endsWith(QStringLiteral(".."))) << longOne->text().toStdString();
        // The cut text must fit the viewport width in the pop-up's own font.
        EXPECT_LE(QFontMetrics(channels->font()).horizontalAdvance(longOne->text()), channels->viewport()->width());
        saveArtefact(QStringLiteral("channel-popup-%1.png").arg(size.width()));

        // Choosing the cut entry still chooses its channel.
        channels->setCurrentRow(3);
        QTest::mouseClick(channels->viewport(), Qt::LeftButton, {}, channels->visualItemRect(longOne).center());
        QCoreApplication::processEvents();
        EXPECT_EQ(bar().selectedChannel, 3);
        window_.reset();
    }
}

TEST_F(Shell, MenusMarkOnlyCheckedItemsAndOpenInsideTheScreen)
{
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        start(size);
        const QRect screen = deviceScreenRect();
        QMenu* view = window_->viewMenu();
        window_->menuBar()->press(5);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        EXPECT_TRUE(screen.contains(view->geometry())) << size.width();
        const QImage shot = view->grab().toImage();
        view->grab().save((artifactsFolder() + QStringLiteral("/view-menu-%1.png")).arg(size.width()));
        // The mark column: left of where the item texts begin.
        auto markInk = [&](int id) {
            const QRect row = view->actionGeometry(window_->action(id));
            return inkIn(shot, QRect(row.left() + 1, row.top() + 1, row.height(), row.height() - 2));
        };
        EXPECT_EQ(markInk(kCommandFullScreen), 0) << "unchecked: no box";
        EXPECT_EQ(markInk(kCommandSearch), 0);
        EXPECT_EQ(markInk(kCommandCinemas), 0);
        EXPECT_GT(markInk(kCommandTv), 0) << "checked: a mark";
        view->close();

        // The main menu and its "Интернет" submenu stay on the device screen.
        QMenu* menu = window_->mainMenu();
        window_->menuBar()->press(6);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        EXPECT_TRUE(screen.contains(menu->geometry()));
        // The first main-menu action carries the "Интернет" submenu; making it active and pressing
        // Right opens it, and the 50 ms wait lets it show.
        QMenu* internet = menu->actions().first()->menu();
        menu->setActiveAction(internet->menuAction());
        QTest::keyClick(menu, Qt::Key_Right);
        QTest::qWait(50);
        ASSERT_TRUE(internet->isVisible());
        EXPECT_TRUE(screen.contains(internet->geometry()))
            << internet->geometry().x() << ".." << internet->geometry().right() << " on " << size.width();
        const QRect item = menu->actionGeometry(internet->menuAction());
        // The submenu's geometry is global, so the item's rect is mapped to global coordinates
        // before the two are tested for overlap.
        EXPECT_FALSE(internet->geometry().intersects(QRect(menu->mapToGlobal(item.topLeft()), item.size())))
            << "the item it opened from stays visible";
        internet->close();
        menu->close();
        window_.reset();
    }
}

TEST_F(Shell, EmptyListSaysHowToGetListings)
{
    const struct {
        QSize size;
        QByteArray data;
        // The number of messages the load itself should give: none for missing data, one for a
        // damaged file.
        int messages;
    } cases[] = {{QSize(240, 320), QByteArray(), 0},
                 {QSize(480, 640), QByteArray(), 0},
                 {QSize(240, 320), demoFile().left(500), 1}};
    for (const auto& c : cases) {
        messages_.clear();
        start(c.size, c.data);
        EXPECT_EQ(messages_.size(), c.messages) << "the load's own messages stay as they are";
        ASSERT_EQ(list().getCount(), 0);
        EXPECT_TRUE(list().emptyText().contains(QStringLiteral("«Загрузить данные»")));
        EXPECT_EQ(list().font().family(), tvListViewOf(tv())->titleFont.family()) << "in the list's font";
        const QRect hint = list().emptyTextRect();
        // The hint must lie inside the viewport with ink in it. Nothing may be drawn from 2 pixels
        // below its bottom edge down to the end.
        EXPECT_TRUE(list().viewport()->rect().contains(hint));
        const QImage shot = list().viewport()->grab().toImage();
        EXPECT_GT(inkIn(shot, hint), 50);
        EXPECT_EQ(inkIn(shot, QRect(0, hint.bottom() + 2, shot.width(), shot.height())), 0);
        saveArtefact(QStringLiteral("empty-%1-%2.png").arg(c.size.width()).arg(c.messages));
        window_.reset();
    }
    start();
    EXPECT_GT(list().getCount(), 0) << "with rows the hint goes";
    // With rows present, nothing is drawn below the last row's content.
    EXPECT_EQ(inkIn(list().viewport()->grab().toImage(), QRect(0, list().contentHeight() + 1, 480, 640)), 0);
}

// A 40-day menu is taller than the device: it shows as a scrolling list
// inside the device screen, and its last day is reached and chosen by keys.
TEST_F(Shell, FortyDayMenuScrollsInsideTheScreenToItsLastDay)
{
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        SCOPED_TRACE(size.width());
        // Drops the window from the previous size; on the first pass there is none.
        window_.reset();
        start(size, demoFile(40));
        // Forty days of demo data give a day menu of 41 entries, "Сейчас" first.
        ASSERT_EQ(tv().dayCount, 40);
        const QRect screen = deviceScreenRect();
        bool inside = false, lastShown = false, sawList = false;
        // F4 opens the day menu and keyClick returns only after it closes, so the timer does the
        // checks and the choosing inside the popup. If no list is found the lambda returns early
        // and the flags stay false, which fails the checks below.
        QTimer::singleShot(50, [&] {
            auto* popup = openDeviceMenuList();
            auto* days = popup ? popup->findChild<QListWidget*>() : nullptr;
            if (!days)
                return;
            sawList = true;
            inside = screen.contains(popup->geometry());
            QTest::keyClick(days, Qt::Key_End);
            QListWidgetItem* last = days->item(days->count() - 1);
            lastShown = days->viewport()->rect().contains(days->visualItemRect(last));
            QDir().mkpath(artifactsFolder());
            window_->grab().save((artifactsFolder() + QStringLiteral("/day-menu-40-%1.png")).arg(size.width()));
            popup->grab().save((artifactsFolder() + QStringLiteral("/day-menu-40-list-%1.png")).arg(size.width()));
            // End then Return picks entry 40, the last day, which becomes selectedDay 40.
            QTest::keyClick(days, Qt::Key_Return);
        });
        QTest::keyClick(window_.get(), Qt::Key_F4);
        EXPECT_TRUE(sawList) << "the long menu scrolls as a list";
        EXPECT_TRUE(inside) << "inside the device screen";
        EXPECT_TRUE(lastShown) << "the last day scrolled into view";
        EXPECT_EQ(bar().selectedDay, 40);
        EXPECT_TRUE(bar().dayMenu->actions().last()->isChecked());

        // Opened again, the list starts at the marked day; the wheel and a
        // tap choose as well.
        QTimer::singleShot(50, [&] {
            auto* popup = openDeviceMenuList();
            auto* days = popup ? popup->findChild<QListWidget*>() : nullptr;
            if (!days)
                return;
            EXPECT_EQ(days->currentRow(), 40);
            // A vertical angle delta of 1200 is ten notches of 120 upward. itemAt(5, 5) is then
            // the row at the viewport's top, and tapping it picks a day before 40.
            QWheelEvent up(QPointF(10, 10), days->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 1200),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(days->viewport(), &up);
            QListWidgetItem* first = days->itemAt(5, 5);
            ASSERT_NE(first, nullptr);
            QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualItemRect(first).center());
        });
        window_->command(kButtonDay);
        EXPECT_LT(bar().selectedDay, 40) << "the wheel scrolled up and a tap chose";
    }
}

// The soft keys from the keyboard: F1, F10 and a lone Alt open "Вид", F2
// "Меню"; F3 the channel list (Escape closes it), F4 the day menu.
TEST_F(Shell, KeyboardReachesBothMenusAndTheHeaderBar)
{
    start(QSize(240, 320));
    const QRect screen = deviceScreenRect();
    const struct {
        Qt::Key key;
        const char* menu;
    } keys[] = {{Qt::Key_F1, "viewMenu"}, {Qt::Key_F10, "viewMenu"}, {Qt::Key_Alt, "viewMenu"}, {Qt::Key_F2, "mainMenu"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.menu);
        list().setFocus();
        QTest::keyClick(&list(), k.key);
        // The 20 ms wait lets the menu show before the active popup widget is read.
        QTest::qWait(20);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QString::fromLatin1(k.menu));
        EXPECT_EQ(menu->activeAction(), menu->actions().value(0)) << "Enter chooses at once";
        EXPECT_TRUE(screen.contains(menu->geometry()));
        menu->close();
    }
    // "Вид" is worked by keys alone: Down to "Поиск" and Enter would open a
    // dialog; Escape leaves it.
    list().setFocus();
    // F3 opens the channel pop-up; Escape closes it and gives focus back to the list.
    QTest::keyClick(&list(), Qt::Key_F3);
    EXPECT_TRUE(window_->channelList()->isVisible());
    QTest::keyClick(window_->channelList(), Qt::Key_Escape);
    EXPECT_FALSE(window_->channelList()->isVisible());
    EXPECT_TRUE(list().hasFocus());
    bool opened = false;
    // The day menu runs modally after F4, so the timer checks that it is visible and closes it
    // without a choice.
    QTimer::singleShot(50, [&] {
        opened = bar().dayMenu->isVisible();
        QTest::keyClick(bar().dayMenu, Qt::Key_Escape);
    });
    QTest::keyClick(&list(), Qt::Key_F4);
    EXPECT_TRUE(opened) << "F4 opens the day menu with UseJoystick off";
}

// The real XMLTV sample, imported by orbpack (times as the file gives them):
// at 07:30 on 13 June 2022 the «Морские дьяволы» row is taller than the list
// at 240 x 320; Down walks its lines until its last one shows. Skipped where
// the samples are absent.
TEST_F(Shell, RealSampleTallRowReadsToItsLastLine)
{
    const QString folder = sampleListingsFolder(sourceFolder());
    const QString sample = folder + QStringLiteral("ru_grom1975_kit_yandex_20220613.xml");
    const QString orbpack = QCoreApplication::applicationDirPath() + QStringLiteral("/orbpack");
    // The test needs the sample folder, the sample file and the orbpack tool beside the test
    // binary; if any is missing it is skipped.
    if (folder.isEmpty() || !QFileInfo::exists(sample) || !QFileInfo::exists(orbpack))
        GTEST_SKIP() << "no sample listings or no orbpack";
    QProcess import;
    import.start(orbpack, {QStringLiteral("xmltv"), sample, home_.file(QStringLiteral("ORBBase/chanels.dat"))});
    ASSERT_TRUE(import.waitForFinished(60000));
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    // Set directly: the installed clock hook reads pinned, so the new time holds from here on.
    pinned = oleDateFromParts(2022, 6, 13, 7, 30);
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        SCOPED_TRACE(size.width());
        window_.reset();
        start(size, QByteArray());
        int row = -1;
        for (int i = 0; i < list().getCount() && row < 0; ++i)
            if (QString::fromUtf16(tv().textOf(*entry(i))).contains(QStringLiteral("Морские дьяволы")))
                row = i;
        ASSERT_GE(row, 0);
        const int height = list().findItem(row)->height;
        if (size.width() == 240) {
            // Only the 240 x 320 list is checked for being shorter than the row.
            EXPECT_GT(height, list().clientHeight()) << "the row is taller than the list";
        }
        list().setFocus();
        list().setCurSel(row);
        // Down moves within the tall row until its last line is in view, at most 200 presses. The
        // loop ends when the row sits at the top with topInset = height - clientHeight, or if the
        // selection leaves the row. For example, height 500 in a 280-pixel list ends at inset 220.
        for (int i = 0; i < 200 && list().getCurSel() == row; ++i) {
            if (list().topIndex() == row && list().topInset() == std::max(0, height - list().clientHeight()))
                break;
            QTest::keyClick(&list(), Qt::Key_Down);
        }
        ASSERT_EQ(list().getCurSel(), row);
        list().viewport()->repaint();
        // After a repaint the row's rect is current, and its bottom must not pass the list's
        // client height.
        EXPECT_LE(list().findItem(row)->rect.bottom, list().clientHeight()) << "its last line is in view";
        saveArtefact(QStringLiteral("real-tall-row-%1.png").arg(size.width()));
    }
}

}  // namespace
