// A real full disk: a tiny memory file system, filled up, under the settings
// file and the calendar. Mounting needs root, so the test skips otherwise.
#include "platform/messages.h"
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "reminders/calendarstore.h"
#include "settings/settingsfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Mounts a 64 KiB tmpfs over a temporary folder when run as root, and unmounts it on destruction.
// fill() uses up the space so later writes fail.
class TinyDisk {
public:
    TinyDisk()
    {
        // Without root nothing is mounted, mounted() stays false and the test skips.
        if (::geteuid() != 0)
            return;
        mounted_ = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                               QStringLiteral("-o"), QStringLiteral("size=64k"),
                                                               QStringLiteral("tmpfs"), dir_.path()}) == 0;
    }
    ~TinyDisk()
    {
        // The destructor body runs before dir_ is destroyed, so the mount is gone before the
        // folder is removed.
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {dir_.path()});
    }
    bool mounted() const { return mounted_; }
    QString file(const QString& name) const { return dir_.path() + u'/' + name; }
    // Takes every free byte.
    void fill()
    {
        QFile filler(file(QStringLiteral("filler")));
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(512, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // What the page cache still lets through, byte by byte.
        while (filler.write("f", 1) == 1 && filler.flush()) {
        }
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

TEST(FullDisk, SettingsAndCalendarKeepTheirFilesAndTellWhy)
{
    ScratchHome home;  // the password key stays on the ordinary disk
    TinyDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "needs root and a tmpfs mount";
    // The disk folder with a trailing slash becomes the program folder, so the settings file and
    // ORBBase are looked for on the tiny disk.
    setProgramFolderForTesting(disk.file(QString()));

    const QByteArray ini = "DT=2\nLogin=старый\n";
    const QByteArray calendar =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Me//EN\r\nBEGIN:VEVENT\r\nUID:a@example.org\r\n"
        "DTSTAMP:20261201T000000Z\r\nDTSTART:20261216T210000\r\nSUMMARY:Ужин\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_TRUE(writeWholeFile(disk.file(QStringLiteral("teleorb.ini")), ini));
    ASSERT_TRUE(writeWholeFile(disk.file(QStringLiteral("calendar.ics")), calendar));
    QDir().mkpath(disk.file(QStringLiteral("ORBBase")));
    SettingsFile file;
    Settings s;
    loadSettings(file, true, s);
    // A 3000-character login and the 2000-character subject below make both new files larger than
    // the old ones, so they cannot fit once the disk is full.
    s.Login = String::fromQString(QString(3000, u'н'));
    CalendarStore store(disk.file(QStringLiteral("calendar.ics")));
    ASSERT_EQ(store.logOn(), CalendarStore::Status::Open);
    AppointmentFields f;
    f.subject = QString(2000, u'ы');
    f.categories = QStringLiteral("ORB");
    f.start = f.end = oleDateFromParts(2026, 12, 18, 7, 0);
    ASSERT_TRUE(store.create(f));
    // The disk is filled only after loading and create, so only the two saves meet the full disk.
    disk.fill();

    QStringList shown;
    // Exactly one message must be shown, and it must name the disk-full cause. The previous sink
    // is put back afterwards.
    MessageSink previous = setMessageSink(
        [&shown](const QString& text, const QString&, MessageIcon) { shown << text; });
    EXPECT_FALSE(saveSettings(file, s));
    setMessageSink(previous);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("на диске нет места"))) << qPrintable(shown[0]);
    EXPECT_EQ(readWholeFile(disk.file(QStringLiteral("teleorb.ini"))), ini);

    EXPECT_FALSE(store.save());
    EXPECT_EQ(store.error(), QStringLiteral("на диске нет места"));
    EXPECT_EQ(readWholeFile(disk.file(QStringLiteral("calendar.ics"))), calendar);

    // With the lock file set aside, the folder must hold exactly the ini file, the calendar and
    // the filler.
    QStringList left = QDir(disk.file(QString())).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral(".calendar.ics.lock"));
    EXPECT_EQ(left.size(), 3) << "no half-written file is left";
    // The program folder is pointed back at the scratch home before the tiny disk is unmounted.
    setProgramFolderForTesting(home.path());
}

}  // namespace
