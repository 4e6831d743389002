/*
 * Tests setting and removing programme reminders from the TV listing, with the appointments kept
 * in calendar.ics. The fixture builds a scratch home with a channel listing and pins the clock to
 * 20:05 on 16 December 2026. It also sends every message box into messages_ as "caption: text".
 * Each test calls start() first to write the settings and open the main window. It then uses
 * showChannelDay() to find a row and tapTime() to click it. Results are checked on the row's
 * reminder mark, the captured messages and the calendar, which appointments() reads back through a
 * fresh CalendarStore.
 */
#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "controls/textwrap.h"
#include "platform/clock.h"
#include "platform/filewriter.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "reminders/calendarstore.h"
#include "reminderlisting.h"
#include "reminders/reminderdialog.h"
#include "reminders/reminders.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "testsupport.h"
#include "tvdata/dates.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "tvviews/tvlistview.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <libical/ical.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

// Kept at namespace scope so the captureless clock lambda can read it; every "now" the window asks
// for is this value.
double pinned = 0;

// Builds one VEVENT with CRLF line ends, a fixed DTSTAMP and DTEND equal to DTSTART. Tests seed
// calendars with it and later search the written file for these exact bytes.
QByteArray eventText(const char* uid, const char* summary, const char* categories, const char* start)
{
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20261201T000000Z\r\nDTSTART:" + start +
        "\r\nDTEND:" + start + "\r\nSUMMARY:" + summary + "\r\nCATEGORIES:" + categories + "\r\nEND:VEVENT\r\n";
}

class Reminder : public ::testing::Test {
protected:
    Reminder() : home_(true)
    {
        // The data folder and its channel listing must exist before start(), because the window
        // loads its TV data from there.
        QDir().mkpath(home_.file(QStringLiteral("ORBBase")));
        writeWholeFile(home_.file(QStringLiteral("ORBBase/chanels.dat")), listing());
        // The previous sink is saved so the destructor can put it back.
        previousSink_ = setMessageSink([this](const QString& text, const QString& caption, MessageIcon) {
            messages_ << caption + QStringLiteral(": ") + text;
        });
        // Programmes starting at or before 20:05 count as already begun, so the 21:00 film can be
        // reminded but the 19:00 one cannot.
        pinned = oleDateFromParts(2026, 12, 16, 20, 5);
        setClockForTesting([] { return pinned; });
    }
    ~Reminder() override
    {
        // The window goes first, so anything it does while closing still sees the pinned clock and
        // this fixture's sink.
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
    }
    // By default the reminder dialog stays hidden (ShowPOOM=0) and the lead time is 10 minutes.
    // The settings must be written and loaded before the window is built, since the window reads
    // them.
    void start(const QByteArray& ini = "ShowPOOM=0\nDelayPOOM=10\n", QSize screen = QSize(480, 640))
    {
        writeWholeFile(home_.file(QStringLiteral("teleorb.ini")), ini);
        SettingsFile file;
        loadSettings(file, true);
        window_ = std::make_unique<MainWindow>(screen);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Shows channel k's second day and returns the row of the programme
    // starting at hh:mm.
    int showChannelDay(int channel, int hour, int minute)
    {
        TvData& tv = *window_->tvData();
        showChannel(tv, channel);
        showDay(tv, 2);
        buildTvList(tv, channel, 2);
        for (int i = 0; i < list().getCount(); ++i) {
            // Each list item's data is a pointer to its Programme.
            auto* p = reinterpret_cast<Programme*>(list().getItemData(i));
            if (compareTimes(p->start, oleDateFromParts(2026, 12, 16, hour, minute)) == 0)
                return i;
        }
        // -1 means no programme on that channel starts at that time; callers ASSERT on it or use
        // it directly.
        return -1;
    }
    CustomListBox& list() { return *tvListViewOf(*window_->tvData())->listWindow; }
    Programme& row(int i) { return *reinterpret_cast<Programme*>(list().getItemData(i)); }
    void tapTime(int i, int x = 10)
    {
        // Repaints first so the item rectangles are current. The click is then placed 6 pixels
        // below the row's top, and x=10 falls in the time column.
        list().viewport()->repaint();
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(x, list().findItem(i)->rect.top + 6));
    }
    QString calendarPath() { return home_.file(QStringLiteral("calendar.ics")); }
    std::vector<AppointmentFields> appointments()
    {
        CalendarStore store(calendarPath());
        std::vector<AppointmentFields> all;
        // A missing or damaged file gives no appointments rather than failing the test.
        if (store.logOn() != CalendarStore::Status::Open)
            return all;
        // Store indices run from 1 to count().
        for (int i = 1; i <= store.count(); ++i) {
            AppointmentFields f;
            store.read(i, f);
            all.push_back(f);
        }
        return all;
    }

    ScratchHome home_;
    QStringList messages_;
    MessageSink previousSink_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Reminder, TapSetsAndRemovesAnAppointment)
{
    start();
    int film = showChannelDay(1, 21, 0);
    ASSERT_GE(film, 0);
    tapTime(film);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(row(film).reminder, 1) << "the mark shows at once";
    auto all = appointments();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].subject, QStringLiteral("«Летний ветер». Мелодрама. #Канал Один"));
    EXPECT_EQ(all[0].categories, QStringLiteral("ORB"));
    EXPECT_EQ(all[0].start, oleDateFromParts(2026, 12, 16, 21, 0));
    // The next programme on channel 1 starts at 23:30.
    EXPECT_EQ(all[0].end, oleDateFromParts(2026, 12, 16, 23, 30)) << "ends where the next programme starts";
    EXPECT_EQ(all[0].leadMinutes, 10);

    // The mark is drawn: reddish pixels left of the title.
    QImage image = list().viewport()->grab().toImage();
    const ItemRect r = list().findItem(film)->rect;
    int red = 0;
    // Counts strongly red pixels in the first 200×40 pixels of the row; more than 20 means the
    // mark was painted.
    for (int y = r.top; y < r.top + 40; ++y)
        for (int x = 0; x < 200; ++x) {
            QColor c = image.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 20);

    // A second tap on a marked row removes both the mark and the appointment.
    tapTime(film);
    EXPECT_EQ(row(film).reminder, 0);
    EXPECT_TRUE(appointments().empty());

    // The last programme of a channel ends where it starts.
    int last = showChannelDay(1, 23, 30);
    tapTime(last);
    all = appointments();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].end, all[0].start);

    // A tap on the title does nothing to reminders.
    int news = showChannelDay(2, 22, 15);
    // x=400 lands on the title, away from the time column.
    tapTime(news, 400);
    EXPECT_EQ(row(news).reminder, 0);
    EXPECT_EQ(appointments().size(), 1u);
}

TEST_F(Reminder, StartedProgrammesAreRefused)
{
    start();
    int running = showChannelDay(1, 19, 0);
    // 19:00 is before the pinned 20:05, so the tap is refused and no calendar file is even
    // created.
    tapTime(running);
    EXPECT_EQ(messages_, QStringList{QStringLiteral(
                             "Сообщение: Напоминание можно установить на передачу, время которой еще не наступило.")});
    EXPECT_EQ(row(running).reminder, 0);
    EXPECT_FALSE(QFile::exists(calendarPath()));
}

TEST_F(Reminder, WrittenCalendarIsValidAndKeepsOtherEvents)
{
    // This event has the same subject and start as the film but a different category, so the store
    // must not take it for its own.
    QByteArray other = eventText("mine@example.org", "«Летний ветер». Мелодрама. #Канал Один", "PERSONAL",
                                 "20261216T210000");
    QByteArray file = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Me//EN\r\n" + other + "END:VCALENDAR\r\n";
    writeWholeFile(calendarPath(), file);
    start();
    int film = showChannelDay(1, 21, 0);
    // Set, remove, set: the file is rewritten three times, yet the foreign event must survive byte
    // for byte.
    tapTime(film);
    tapTime(film);
    tapTime(film);
    QByteArray written = readWholeFile(calendarPath());
    EXPECT_TRUE(written.contains(other)) << "the other category's event is kept as it was";
    icalcomponent* root = icalparser_parse_string(written.constData());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(icalcomponent_count_errors(root), 0);
    EXPECT_EQ(icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT), 2);
    icalcomponent_free(root);
    auto all = appointments();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].categories, QStringLiteral("PERSONAL"));
    EXPECT_EQ(all[1].categories, QStringLiteral("ORB"));
}

TEST_F(Reminder, ScanAfterLoadKeepsOnlyFutureRemindersInTheData)
{
    // The four events are an ORB one in the past, a future ORB one matching the 22:15 programme on
    // channel 2, a future ORB one naming no programme, and one in another category. Loading keeps
    // only the second and the WORK event.
    QByteArray file = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Me//EN\r\n" +
        eventText("old@orbiscope", "Вечерние новости #Канал Один", "ORB", "20261215T190000") +
        eventText("future@orbiscope", "«Тайны Байкала» #Культура", "ORB", "20261216T221500") +
        eventText("gone@orbiscope", "Снятая передача #Культура", "ORB", "20261216T230000") +
        eventText("other@example.org", "Снятая передача #Культура", "WORK", "20261216T230000") +
        "END:VCALENDAR\r\n";
    writeWholeFile(calendarPath(), file);
    start();
    auto all = appointments();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].subject, QStringLiteral("«Тайны Байкала» #Культура"));
    EXPECT_EQ(all[1].categories, QStringLiteral("WORK"));
    int marked = 0;
    for (const Programme& p : window_->tvData()->programmes)
        marked += p.reminder;
    EXPECT_EQ(marked, 1);
    int docs = showChannelDay(2, 22, 15);
    EXPECT_EQ(row(docs).reminder, 1);

    // The user deleted it in the calendar: removing gives 0 and the mark stays.
    writeWholeFile(calendarPath(), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Me//EN\r\nEND:VCALENDAR\r\n");
    tapTime(docs);
    EXPECT_EQ(row(docs).reminder, 1);
}

TEST_F(Reminder, DamagedCalendarStaysAsItWas)
{
    // No END lines, so the file cannot be parsed.
    const QByteArray damaged = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:half a file";
    writeWholeFile(calendarPath(), damaged);
    start();
    int film = showChannelDay(1, 21, 0);
    EXPECT_EQ(messages_.size(), 1) << "the damage is told once at start: " << messages_.join(u'\n').toStdString();
    EXPECT_TRUE(messages_.value(0).contains(QStringLiteral("calendar.ics")));
    tapTime(film);
    tapTime(film);
    EXPECT_EQ(row(film).reminder, 0) << "no appointment, no mark";
    // Neither tap rewrote the damaged file.
    EXPECT_EQ(readWholeFile(calendarPath()), damaged);
    const QString off = QStringLiteral(
        "Сообщение: Файл календаря calendar.ics поврежден. Напоминания отключены, пока файл не будет исправлен.");
    EXPECT_EQ(messages_.mid(1), (QStringList{off, off})) << "each tap is answered";
}

TEST_F(Reminder, DamagedCalendarOpensNoDialog)
{
    writeWholeFile(calendarPath(), "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n");
    start("ShowPOOM=1\nDelayPOOM=5\n");
    // Drops the warning start() gave about the damaged file, so only the tap's answer is counted.
    messages_.clear();
    int film = showChannelDay(1, 21, 0);
    bool opened = false;
    // The timer fires inside any modal loop the tap opens; a dialog found there is accepted so the
    // test cannot hang.
    QTimer::singleShot(50, [&] {
        if (auto* dialog = qobject_cast<ReminderDialog*>(activeShellDialog())) {
            opened = true;
            dialog->accept();
        }
    });
    tapTime(film);
    QTest::qWait(100);
    EXPECT_FALSE(opened) << "no dialog whose OK does nothing";
    EXPECT_EQ(row(film).reminder, 0);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains(QStringLiteral("Напоминания отключены")));
}

// Writes fail while it lives: files may grow to a few bytes only, which
// holds for root as well.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that going past the limit fails the write instead of killing the
    // process. Only the soft limit is lowered, to 16 bytes, and the earlier limit and handler are
    // kept for the destructor.
    FileSizeLimit()
    {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit small = previous_;
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        // Restores the limit before the handler, the reverse of the constructor's order.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = nullptr;
};

TEST_F(Reminder, UnwritableCalendarSaysWhyAndLeavesNoMark)
{
    start();
    int film = showChannelDay(1, 21, 0);
    {
        FileSizeLimit limit;
        tapTime(film);
    }
    EXPECT_EQ(row(film).reminder, 0) << "no appointment, no mark";
    // A failed first save leaves no file behind, not even a partial one.
    EXPECT_FALSE(QFile::exists(calendarPath()));
    ASSERT_EQ(messages_.size(), 1) << messages_.join(u'\n').toStdString();
    EXPECT_TRUE(messages_[0].startsWith(
        QStringLiteral("Ошибка: Напоминание не сохранено: не удалось записать файл календаря calendar.ics")))
        << messages_[0].toStdString();

    // Set while the file can be written, then kept when it can't be removed.
    tapTime(film);
    ASSERT_EQ(row(film).reminder, 1);
    messages_.clear();
    {
        FileSizeLimit limit;
        tapTime(film);
    }
    EXPECT_EQ(row(film).reminder, 1) << "the appointment is still there, and so is the mark";
    EXPECT_EQ(appointments().size(), 1u);
    ASSERT_EQ(messages_.size(), 1) << messages_.join(u'\n').toStdString();
    EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Ошибка: Напоминание не удалено: ")));
}

TEST_F(Reminder, ReadOnlyFolderOrFileIsNamedAsTheReason)
{
    // Permission bits do not stop root, so the test would see a successful write.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    start();
    int film = showChannelDay(1, 21, 0);
    const QFile::Permissions folder = QFile::permissions(home_.path());
    // Read and search only: the calendar cannot be created in the folder.
    QFile::setPermissions(home_.path(), QFile::ReadOwner | QFile::ExeOwner);
    tapTime(film);
    // The folder's permissions are restored before the checks, so a failing ASSERT cannot leave it
    // locked.
    QFile::setPermissions(home_.path(), folder);
    EXPECT_EQ(row(film).reminder, 0);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains(QStringLiteral("нет права записи в папку программы")));

    writeWholeFile(calendarPath(), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    // Now the folder is writable but the file itself is read-only, which is reported with a
    // different reason.
    QFile::setPermissions(calendarPath(), QFile::ReadOwner);
    tapTime(film);
    EXPECT_EQ(row(film).reminder, 0);
    ASSERT_EQ(messages_.size(), 2);
    EXPECT_TRUE(messages_[1].contains(QStringLiteral("защищен от записи")));
}

TEST_F(Reminder, FullDiskLeavesTheCalendarAndTellsTheUser)
{
    QByteArray file = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Me//EN\r\n" +
        eventText("mine@example.org", "Ужин", "PERSONAL", "20261216T210000") + "END:VCALENDAR\r\n";
    writeWholeFile(calendarPath(), file);
    start();
    int film = showChannelDay(1, 21, 0);
    // Lets only 40 bytes be written, which the store reports as a full disk; -1 removes the limit
    // again.
    setWriteLimitForTesting(40);
    tapTime(film);
    setWriteLimitForTesting(-1);
    EXPECT_EQ(row(film).reminder, 0) << "no appointment, no mark";
    EXPECT_EQ(readWholeFile(calendarPath()), file);
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Ошибка: Напоминание не сохранено: не удалось записать файл календаря "
                                                    "calendar.ics: на диске нет места. Файл не изменен.")});
    tapTime(film);
    EXPECT_EQ(row(film).reminder, 1) << "with room again the reminder is set";
}

TEST_F(Reminder, DialogAsksFirstWhenShowPoomIsOn)
{
    start("ShowPOOM=1\nDelayPOOM=5\n");
    int film = showChannelDay(1, 21, 0);
    // The dialog is modal, so the tap blocks until this callback closes it; ASSERT_NE here returns
    // only from the lambda.
    QTimer::singleShot(50, [] {
        auto* dialog = qobject_cast<ReminderDialog*>(activeShellDialog());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    tapTime(film);
    EXPECT_EQ(row(film).reminder, 0);
    EXPECT_FALSE(QFile::exists(calendarPath()));

    QTimer::singleShot(50, [] {
        auto* dialog = qobject_cast<ReminderDialog*>(activeShellDialog());
        ASSERT_NE(dialog, nullptr);
        // 500 is above the 180-minute ceiling, so both the setting and the appointment's lead
        // become 180.
        dialog->minutesField()->setText(QStringLiteral("500"));
        dialog->accept();
    });
    tapTime(film);
    EXPECT_EQ(row(film).reminder, 1);
    EXPECT_EQ(appSettings().DelayPOOM.toQString(), QStringLiteral("180"));
    ASSERT_EQ(appointments().size(), 1u);
    EXPECT_EQ(appointments()[0].leadMinutes, 180);
}

TEST_F(Reminder, DialogLinesTimeRangeAndMinutes)
{
    start("ShowPOOM=1\nDelayPOOM=25\n");
    TvData& tv = *window_->tvData();
    int last = showChannelDay(1, 23, 30);
    ReminderDialog dialog(tv, row(last));
    // The last programme has no successor, so the range is taken as one hour from its start.
    EXPECT_EQ(dialog.timeRange(), QStringLiteral("23:30 - 24:30")) << "no next programme: an hour on";
    int film = showChannelDay(1, 21, 0);
    ReminderDialog filmDialog(tv, row(film));
    EXPECT_EQ(filmDialog.timeRange(), QStringLiteral("21:00 - 23:30"));
    EXPECT_EQ(filmDialog.minutesField()->text(), QStringLiteral("25"));

    filmDialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&filmDialog));
    filmDialog.grab().save((artifactsFolder() + QStringLiteral("/reminder-dialog.png")));
    EXPECT_TRUE(filmDialog.minutesField()->isVisible()) << "placed once the text is laid out";
    // The field is placed only once the dialog has been shown and laid out, and then sits right of
    // the prompt.
    EXPECT_GE(filmDialog.minutesField()->x(), 220);

    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"500", "180"}, {"", "0"}, {"15", "15"}, {"0000000042", "4"}};
    for (const auto& c : cases) {
        filmDialog.minutesField()->setText(QString::fromLatin1(c.typed));
        filmDialog.accept();
        EXPECT_EQ(appSettings().DelayPOOM.toQString(), QString::fromLatin1(c.stored)) << c.typed;
    }
    filmDialog.close();
}

TEST_F(Reminder, DialogAtBothScalesKeepsTheFieldClearOfThePrompt)
{
    QDir().mkpath(artifactsFolder());
    for (QSize size : {QSize(240, 320), QSize(480, 640)}) {
        start("ShowPOOM=1\nDelayPOOM=25\n", size);
        // Scale factor: 2 on the 480-wide screen, 1 on the 240-wide one.
        const int s = size.width() == 480 ? 2 : 1;
        int film = showChannelDay(1, 21, 0);
        ReminderDialog dialog(*window_->tvData(), row(film));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* field = dialog.minutesField();
        ASSERT_TRUE(QTest::qWaitFor([field] { return field->isVisible(); }, 2000)) << "placed on the first paint";
        // Measures the prompt in the font the dialog uses (8 points, weight 400) to find where its
        // text ends.
        const TextWrapper wrap(makeWindowFont(&dialog, 8, 400, true, false));
        const QString text = QStringLiteral("Напомнить за (мин):");
        const int prompt = wrap.width(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
        // The field must start at least 6·s past the 4·s margin plus the prompt; at s=2 that is x
        // ≥ 20 + prompt width.
        EXPECT_GE(field->x() - (4 * s + prompt), 6 * s) << "gap at " << size.width();
        EXPECT_TRUE(dialog.rect().contains(field->geometry()));
        // The dialog must lie wholly inside the main window on screen.
        EXPECT_TRUE(QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()).contains(globalGeometry(&dialog)));
        dialog.grab().save((artifactsFolder() + QStringLiteral("/reminder-dialog-%1.png")).arg(size.width()));
        dialog.close();
        // Closes this size's window so the next start() builds a fresh one.
        window_.reset();
    }
}

}  // namespace
