/*
 * Tests CalendarStore against real .ics files in a scratch home. A missing file opens empty and is
 * written on save, and components another program wrote survive byte for byte around an event we
 * add. Damaged or oversized input makes logOn report Damaged and makes every write call fail
 * without touching the file. Folded lines and blank lines around the calendar still read, and a
 * capped write leaves the old file with the disk-full message. Each test calls logOn before
 * anything else and reopens the path with a second store to check what save wrote.
 */
#include "platform/filewriter.h"
#include "platform/oledate.h"
#include "reminders/calendarstore.h"
#include "testsupport.h"

#include <QDir>

#include <libical/ical.h>

#include <gtest/gtest.h>

namespace {

// A calendar another program wrote: odd spacing, folded lines, a time zone,
// an event of another category with our subject, a to-do.
const char kForeign[] =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//Someone//Other//EN\r\n"
    "X-WR-CALNAME:Личный\r\n"
    "BEGIN:VTIMEZONE\r\n"
    "TZID:Europe/Moscow\r\n"
    "BEGIN:STANDARD\r\n"
    "DTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0300\r\n"
    "TZOFFSETTO:+0300\r\n"
    "TZNAME:MSK\r\n"
    "END:STANDARD\r\n"
    "END:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:dentist-1@example.org\r\n"
    "DTSTAMP:20261201T090000Z\r\n"
    "DTSTART;TZID=Europe/Moscow:20261217T093000\r\n"
    "DTEND;TZID=Europe/Moscow:20261217T100000\r\n"
    "SUMMARY:Новости #Канал Один\r\n"
    "CATEGORIES:WORK\r\n"
    "DESCRIPTION:A long description that is folded over more than one line so \r\n"
    " that the writer's own folding must survive.\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VTODO\r\n"
    "UID:todo-1@example.org\r\n"
    "DTSTAMP:20261201T090000Z\r\n"
    "SUMMARY:Buy milk\r\n"
    "END:VTODO\r\n"
    "END:VCALENDAR\r\n";

// A missing file is Open with no events; after create and save, a second store must read back
// every field unchanged, and libical must parse the text on its own.
TEST(CalendarStore, MissingFileIsAnEmptyCalendarWrittenOnSave)
{
    ScratchHome home;
    CalendarStore store(home.file(QStringLiteral("calendar.ics")));
    ASSERT_EQ(store.logOn(), CalendarStore::Status::Open);
    EXPECT_EQ(store.count(), 0);
    AppointmentFields f;
    // Semicolons and commas are characters iCalendar text must escape, so the exact match on
    // read-back checks the escaping both ways.
    f.subject = QStringLiteral("Концерт; симфония, соль-минор #Культура");
    f.categories = QStringLiteral("ORB");
    f.start = oleDateFromParts(2026, 12, 16, 21, 30);
    f.end = oleDateFromParts(2026, 12, 16, 23, 0);
    // The lead time must come back as 15, and the written event must carry a VALARM with a DISPLAY
    // action.
    f.leadMinutes = 15;
    ASSERT_TRUE(store.create(f));
    ASSERT_TRUE(store.save());

    CalendarStore again(home.file(QStringLiteral("calendar.ics")));
    ASSERT_EQ(again.logOn(), CalendarStore::Status::Open);
    ASSERT_EQ(again.count(), 1);
    AppointmentFields back;
    // Events are numbered from 1 in these tests: the only event is read as 1.
    ASSERT_TRUE(again.read(1, back));
    EXPECT_EQ(back.subject, f.subject);
    EXPECT_EQ(back.categories, QStringLiteral("ORB"));
    EXPECT_EQ(back.start, f.start);
    EXPECT_EQ(back.end, f.end);
    EXPECT_EQ(back.leadMinutes, 15);

    QByteArray text = readWholeFile(home.file(QStringLiteral("calendar.ics")));
    // A successful parse alone is not enough, because libical records problems inside the tree, so
    // the error count must also be zero.
    icalcomponent* root = icalparser_parse_string(text.constData());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(icalcomponent_count_errors(root), 0);
    icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
    ASSERT_NE(event, nullptr);
    EXPECT_NE(icalcomponent_get_uid(event), nullptr);
    EXPECT_EQ(icalproperty_get_transp(icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY)),
              ICAL_TRANSP_TRANSPARENT);
    icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(icalproperty_get_action(icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY)),
              ICAL_ACTION_DISPLAY);
    // Freeing the root releases the event and alarm taken from it too.
    icalcomponent_free(root);
}

// kForeign has one VEVENT, one VTODO and a VTIMEZONE. Only the event counts, and its category and
// subject are read as written. Adding ours with the same subject creates a second event. Removing
// it must restore the exact bytes.
TEST(CalendarStore, ForeignComponentsStayByteForByte)
{
    ScratchHome home;
    const QString path = home.file(QStringLiteral("calendar.ics"));
    writeWholeFile(path, kForeign);
    CalendarStore store(path);
    ASSERT_EQ(store.logOn(), CalendarStore::Status::Open);
    ASSERT_EQ(store.count(), 1);
    AppointmentFields foreign;
    ASSERT_TRUE(store.read(1, foreign));
    EXPECT_EQ(foreign.categories, QStringLiteral("WORK"));
    EXPECT_EQ(foreign.subject, QStringLiteral("Новости #Канал Один"));

    AppointmentFields ours;
    ours.subject = QStringLiteral("Новости #Канал Один");
    ours.categories = QStringLiteral("ORB");
    ours.start = ours.end = oleDateFromParts(2026, 12, 18, 7, 0);
    ASSERT_TRUE(store.create(ours));
    ASSERT_TRUE(store.save());
    QByteArray written = readWholeFile(path);
    QByteArray original(kForeign);
    // Everything up to END:VCALENDAR, including the folded DESCRIPTION and the time zone, must
    // open the new file unchanged, so ours can only follow it.
    QByteArray withoutEnd = original.left(original.indexOf("END:VCALENDAR"));
    EXPECT_TRUE(written.startsWith(withoutEnd)) << "everything before our event is as it was";

    CalendarStore again(path);
    ASSERT_EQ(again.logOn(), CalendarStore::Status::Open);
    ASSERT_EQ(again.count(), 2);
    // Ours is number 2, after the foreign event.
    ASSERT_TRUE(again.remove(2));
    ASSERT_TRUE(again.save());
    // Exact equality means save rewrote nothing else in the file, not even its own header lines.
    EXPECT_EQ(readWholeFile(path), original) << "removing ours gives back the file";
}

TEST(CalendarStore, DamagedFilesAreNeverWritten)
{
    ScratchHome home;
    const QString path = home.file(QStringLiteral("calendar.ics"));
    // The cases are text that is no calendar, unclosed components, a bad date value, and embedded
    // NUL bytes. The NUL case gets its size of 34 passed explicitly so the zeros stay in the
    // array. There is also kForeign cut mid-event and a stray or mismatched END. For the limit
    // cases, the folded line's physical lines are each about half of kMaxCalendarLine, so only its
    // unfolded length passes it. The last case repeats a 62-byte chunk kMaxCalendarBytes/62+1
    // times, which always comes to more than kMaxCalendarBytes.
    const QByteArray cases[] = {
        "not a calendar at all",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART:garbage\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        QByteArray("BEGIN:VCALENDAR\r\n\0\0\0END:VCALENDAR\r\n", 34),
        QByteArray(kForeign).left(400),
        // An END that closes nothing: libical ends the calendar there with a
        // mere warning, so what follows would be lost on the next write.
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:1\r\nEND:VTODO\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        // An END naming another component than the one it closes.
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nBEGIN:VALARM\r\nEND:VEVENT\r\nEND:VALARM\r\nEND:VCALENDAR\r\n",
        // Text outside the calendar, which libical skips.
        "X-NOTE:before\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n",
        // Too long a line for libical's reader (it takes seconds per few
        // megabytes), whole or folded, and too large a file.
        "BEGIN:VCALENDAR\r\nX-LONG:" + QByteArray(kMaxCalendarLine, 'x') + "\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nX-LONG:" + QByteArray(kMaxCalendarLine / 2, 'x') + "\r\n " +
            QByteArray(kMaxCalendarLine / 2, 'x') + "\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\n" + QByteArray("X-NOTE:") + QByteArray(60, 'y').append("\r\n").repeated(
            kMaxCalendarBytes / 62 + 1) + "END:VCALENDAR\r\n",
    };
    for (const QByteArray& bytes : cases) {
        // The first 40 bytes name the failing case in the output.
        SCOPED_TRACE(bytes.left(40).toStdString());
        writeWholeFile(path, bytes);
        CalendarStore store(path);
        EXPECT_EQ(store.logOn(), CalendarStore::Status::Damaged);
        AppointmentFields f;
        EXPECT_FALSE(store.create(f));
        EXPECT_FALSE(store.remove(1));
        EXPECT_FALSE(store.save());
        // After the refused create, remove and save, the file must hold exactly the damaged bytes.
        EXPECT_EQ(readWholeFile(path), bytes);
    }
}

TEST(CalendarStore, FoldedLinesAndBlankLinesAroundTheCalendarRead)
{
    ScratchHome home;
    const QString path = home.file(QStringLiteral("calendar.ics"));
    // Blank lines surround the calendar, and BEGIN:VEVENT itself is folded mid-word, so it only
    // reads if lines are unfolded before they are matched.
    const QByteArray text = "\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEV\r\n ENT\r\nUID:a\r\nSUMMARY:x\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR\r\n\r\n";
    writeWholeFile(path, text);
    CalendarStore store(path);
    ASSERT_EQ(store.logOn(), CalendarStore::Status::Open);
    EXPECT_EQ(store.count(), 1);
    AppointmentFields f;
    // This subject contains a backslash, a semicolon, a comma and a newline, all of which need
    // escaping in iCalendar text.
    f.subject = QStringLiteral("Новости \\ итоги; спорт, погода\nдалее #Канал");
    f.categories = QStringLiteral("ORB");
    f.start = f.end = oleDateFromParts(2026, 12, 18, 7, 0);
    ASSERT_TRUE(store.create(f));
    // On failure the store's error text is shown.
    ASSERT_TRUE(store.save()) << qPrintable(store.error());
    CalendarStore again(path);
    ASSERT_EQ(again.logOn(), CalendarStore::Status::Open);
    ASSERT_EQ(again.count(), 2);
    AppointmentFields back;
    ASSERT_TRUE(again.read(2, back));
    EXPECT_EQ(back.subject, f.subject);
}

// Caps of 0, 10 and 700 bytes make the write fail at its start, early, or well into the file.
TEST(CalendarStore, FullDiskKeepsTheOldFile)
{
    ScratchHome home;
    const QString path = home.file(QStringLiteral("calendar.ics"));
    writeWholeFile(path, kForeign);
    for (qint64 limit : {0, 10, 700}) {
        CalendarStore store(path);
        ASSERT_EQ(store.logOn(), CalendarStore::Status::Open);
        AppointmentFields f;
        f.subject = QStringLiteral("Новости #Канал Один");
        f.categories = QStringLiteral("ORB");
        f.start = f.end = oleDateFromParts(2026, 12, 18, 7, 0);
        ASSERT_TRUE(store.create(f));
        // The cap is lifted right after save, so no later write in the test runs under it.
        setWriteLimitForTesting(limit);
        EXPECT_FALSE(store.save()) << limit;
        setWriteLimitForTesting(-1);
        EXPECT_EQ(store.error(), QStringLiteral("на диске нет места"));
        // The original must be intact whatever the cap. The directory must hold only it and its
        // lock file.
        EXPECT_EQ(readWholeFile(path), QByteArray(kForeign)) << limit;
        // The calendar and its lock file.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral(".calendar.ics.lock"), QStringLiteral("calendar.ics")}))
            << "no half-written file is left";
    }
}

}  // namespace
