// teleorb's and orbpack's command lines by the GNU conventions: an unknown
// option named as given with a pointer to --help (exit 2), --version with the
// copyright and licence, and every command that writes to standard output
// failing with a message (exit 1) when that output can't be written.
#include "orbiscope_version.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// A command of the build, as a user without a display runs it; its
// standard output into output when that is given.
Result runCommand(const QString& command, const QStringList& args, const QString& home, const QString& output = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"ORBISCOPE_HOME"_s, home);
    env.insert(u"HOME"_s, home);
    env.insert(u"ORBISCOPE_NOW"_s, u"2026-12-16T20:05"_s);
    env.insert(u"TZ"_s, u"UTC"_s);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    if (!output.isEmpty())
        p.setStandardOutputFile(output);
    p.start(buildProgramFolder() + command, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

const char kXmltv[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"one\"><display-name>Первый канал</display-name></channel>\n"
    "<programme start=\"20261216200000 +0000\" stop=\"20261216210000 +0000\" channel=\"one\">"
    "<title>Новости</title></programme>\n</tv>\n";

const char kCalendar[] =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orbiscope test//EN\r\n"
    "BEGIN:VEVENT\r\nUID:news@orbiscope\r\nDTSTAMP:20261201T000000Z\r\nDTSTART:20261216T210000\r\n"
    "DTEND:20261216T220000\r\nSUMMARY:Новости #Первый канал\r\nCATEGORIES:ORB\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// A program folder with listings, a reminder and an XMLTV file to import.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.path() + u'/';
        ASSERT_TRUE(QDir().mkpath(home_ + u"ORBBase"_s));
        ASSERT_TRUE(QFile::copy(buildProgramFolder() + u"logopak.dll"_s, home_ + u"logopak.dll"_s));
        Result demo = runCommand(u"orbpack"_s, {u"demo"_s, home_ + u"ORBBase"_s, u"--from"_s, u"2026-12-16"_s}, home_);
        ASSERT_EQ(demo.code, 0) << demo.err.constData();
        ASSERT_TRUE(writeWholeFile(home_ + u"calendar.ics"_s, kCalendar));
        ASSERT_TRUE(writeWholeFile(home_ + u"listing.xml"_s, kXmltv));
        ASSERT_TRUE(writeWholeFile(home_ + u"logomap.txt"_s, "Первый канал = 0\n"));
    }
    QString file(const char* name) const { return home_ + QString::fromUtf8(name); }

    QTemporaryDir dir_;
    QString home_;
};

TEST_F(CommandLine, EveryCommandThatWritesToStandardOutputFailsWhenItCannot)
{
    if (!QFileInfo::exists(u"/dev/full"_s))
        GTEST_SKIP() << "/dev/full is missing";
    struct Case {
        const char* command;
        QStringList args;
    };
    const Case cases[] = {
        {"teleorb", {u"--help"_s}},
        {"teleorb", {u"--version"_s}},
        {"orbpack", {u"--help"_s}},
        {"orbpack", {u"--version"_s}},
        {"orbpack", {u"help"_s, u"dump"_s}},
        {"orbpack", {u"query"_s, u"--help"_s}},
        {"orbpack", {u"download"_s, u"--help"_s}},
        {"orbpack", {u"dump"_s, file("ORBBase/chanels.dat")}},
        {"orbpack", {u"dump"_s, file("ORBBase/cinema.dat")}},
        {"orbpack", {u"query"_s, file("ORBBase/chanels.dat"), u"--at"_s, u"2026-12-16T20:05"_s}},
        {"orbpack", {u"unpack"_s, file("ORBBase/chanels.dat")}},
        {"orbpack", {u"reminders"_s}},
        {"orbpack", {u"xmltv"_s, file("listing.xml"), file("imported.dat")}},
    };
    for (const Case& c : cases) {
        const QString where = QString::fromLatin1(c.command) + u' ' + c.args.join(u' ');
        SCOPED_TRACE(qPrintable(where));
        // The command works, and says something...
        Result fine = runCommand(QString::fromLatin1(c.command), c.args, home_);
        ASSERT_EQ(fine.code, 0) << fine.err.constData();
        ASSERT_FALSE(fine.out.isEmpty());
        // ...which a full disk doesn't take: exit 1 and the reason.
        Result full = runCommand(QString::fromLatin1(c.command), c.args, home_, u"/dev/full"_s);
        EXPECT_EQ(full.code, 1) << full.err.constData();
        EXPECT_TRUE(full.err.startsWith(QByteArray(c.command) + ": ")) << full.err.constData();
        EXPECT_TRUE(full.err.contains("write")) << full.err.constData();
        EXPECT_TRUE(full.err.contains("No space left on device")) << full.err.constData();
        EXPECT_EQ(full.err.count('\n'), 1) << "one message: " << full.err.constData();
    }
}

TEST_F(CommandLine, AnUnknownOptionIsNamedAsGivenWithAPointerToHelp)
{
    struct Case {
        const char* command;
        QStringList args;
        const char* named;  // the option as the message names it
        const char* help;   // the --help it points to
    };
    const Case cases[] = {
        {"teleorb", {u"--bogus"_s}, "--bogus", "teleorb --help"},
        {"teleorb", {u"--bogus=1"_s}, "--bogus", "teleorb --help"},
        {"teleorb", {u"-bogus"_s}, "-bogus", "teleorb --help"},
        {"orbpack", {u"xmltv"_s, u"a"_s, u"b"_s, u"--bogus"_s}, "--bogus", "orbpack xmltv --help"},
        {"orbpack", {u"xmltv"_s, u"a"_s, u"b"_s, u"--tz"_s, u"UTC"_s, u"--search"_s, u"x"_s}, "--search", "orbpack xmltv --help"},
        {"orbpack", {u"jtv"_s, u"a"_s, u"b"_s, u"--tz"_s, u"UTC"_s}, "--tz", "orbpack jtv --help"},
        {"orbpack", {u"dump"_s, file("ORBBase/chanels.dat"), u"--bogus"_s}, "--bogus", "orbpack dump --help"},
        {"orbpack", {u"demo"_s, file("d"), u"--bogus"_s, u"1"_s}, "--bogus", "orbpack demo --help"},
        {"orbpack", {u"reminders"_s, u"--bogus"_s}, "--bogus", "orbpack reminders --help"},
        {"orbpack", {u"download"_s, u"--bogus"_s}, "--bogus", "orbpack download --help"},
        {"orbpack", {u"query"_s, file("ORBBase/chanels.dat"), u"--bogus"_s}, "--bogus", "orbpack query --help"},
    };
    for (const Case& c : cases) {
        const QString where = QString::fromLatin1(c.command) + u' ' + c.args.join(u' ');
        SCOPED_TRACE(qPrintable(where));
        Result r = runCommand(QString::fromLatin1(c.command), c.args, home_);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
        const QList<QByteArray> lines = r.err.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2) << r.err.constData();
        EXPECT_TRUE(lines[0].endsWith(QByteArray("unknown option '") + c.named + "'")) << r.err.constData();
        EXPECT_EQ(lines[1], QByteArray("Try '") + c.help + "' for more information.");
        EXPECT_FALSE(r.err.contains("needs a value")) << r.err.constData();
    }
    // An option the usage names, without its value, is told so.
    Result lacking = runCommand(u"orbpack"_s, {u"query"_s, file("ORBBase/chanels.dat"), u"--at"_s}, home_);
    EXPECT_EQ(lacking.code, 2);
    EXPECT_TRUE(lacking.err.contains("--at needs a value")) << lacking.err.constData();
    // Options the usage names pass, values that look like options included.
    Result sign = runCommand(u"orbpack"_s, {u"sign"_s, u"--installer"_s, u"--version"_s, u"5"_s, file("no.pem"), file("no")}, home_);
    EXPECT_FALSE(sign.err.contains("unknown option")) << sign.err.constData();
    Result search = runCommand(u"orbpack"_s, {u"query"_s, file("ORBBase/chanels.dat"), u"--search"_s, u"--x"_s}, home_);
    EXPECT_EQ(search.code, 0) << search.err.constData();
}

TEST_F(CommandLine, VersionNamesTheCopyrightAndTheLicence)
{
    for (const char* command : {"teleorb", "orbpack"}) {
        Result r = runCommand(QString::fromLatin1(command), {u"--version"_s}, home_);
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_EQ(r.out, QByteArray(command) + " (Orbiscope) " + kOrbiscopeVersion + "\n"
                             "Copyright (C) 2026 Orbiscope developers\nLicense: GPL-3.0-or-later\n");
    }
    // The package's copyright file states the same licence.
    const QByteArray copyright = readWholeFile(sourceFolder() + u"/resources/debian/copyright"_s);
    EXPECT_TRUE(copyright.contains("\nLicense: GPL-3.0-or-later\n"));
    EXPECT_TRUE(copyright.contains("\nCopyright: 2026 Orbiscope developers\n"));
}

}  // namespace
