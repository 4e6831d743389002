// The installed program: `cmake --install` into a scratch prefix, the
// commands' command lines, manual pages and version, the reminder watcher
// started at login and by the program, an install into a home's ~/.local
// removed again, and the Debian package installed and removed.
#include "dialogs/aboutdialog.h"
#include "orbiscope_version.h"
#include "reminders/privatebus.h"
#include "testsupport.h"
#include "update/protocol.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDirIterator>
#include <QImage>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

// The result of one finished command. code stays -1 unless the process ended normally, so a
// timeout, a failed start or a crash never reads as exit code 0. out and err are decoded as UTF-8,
// so the Russian texts the commands print compare as written.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Waits up to timeoutMs, five minutes by default. A program that hangs or cannot be started lands
// in the timeout branch and is reported with code -1 and the program's name in err. Any output it
// wrote is dropped there.
Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    // After kill the process is still waited on for up to 2 s, so it is reaped before the QProcess
    // on the stack is destroyed.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        r.err = QStringLiteral("timed out: ") + program;
        return r;
    }
    // Only a normal exit reports its exit code. A process ended by a signal gets -1, while its
    // output is still kept for the failure message.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// `cmake --install` of the build into prefix, with the list of the files it
// put in place. Test processes run side by side and every install rewrites
// the build's one manifest, so they take turns.
bool installInto(const QString& prefix, QStringList* manifest = nullptr)
{
    // The lock file lies in the build folder, which every test process shares. lock() blocks until
    // no other process holds it and returns false only when it cannot lock at all.
    QLockFile turn((buildFolder() + QStringLiteral("/install-test.lock")));
    // A stale time of 0 means the lock is never taken over because of its age. An install that
    // runs past the default 30 seconds therefore keeps its turn.
    turn.setStaleLockTime(0);
    if (!turn.lock())
        return false;
    // ORBISCOPE_CMAKE names the cmake binary the build was made with. The build folder is
    // installed as it stands, with only the prefix given on the command line.
    Outcome r = run(QStringLiteral(ORBISCOPE_CMAKE),
                    {QStringLiteral("--install"), buildFolder(), QStringLiteral("--prefix"), prefix});
    // On failure cmake's own output goes to stderr, because gtest shows only false from here.
    if (r.code != 0) {
        std::fprintf(stderr, "%s%s", qPrintable(r.out), qPrintable(r.err));
        return false;
    }
    // The manifest is read while the lock is still held. The next installInto in another process
    // rewrites install_manifest.txt as soon as this one releases its turn. Empty lines, such as
    // the one after a final newline, are skipped.
    if (manifest)
        *manifest = QString::fromUtf8(readWholeFile((buildFolder() + QStringLiteral("/install_manifest.txt"))))
                        .split(u'\n', Qt::SkipEmptyParts);
    return true;
}

// A user with nothing yet: a fresh HOME, the XDG folders unset, headless.
QProcessEnvironment cleanUser(const QString& home)
{
    // Starts from the test's own environment and drops the variables listed, so none of the
    // caller's settings leaks into the child. Without DBUS_SESSION_BUS_ADDRESS the child has no
    // session bus unless a test adds one back, as the reminder test does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ORBISCOPE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "ORBISCOPE_NOW", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    // The offscreen platform lets teleorb open its window with no display.
    // ORBISCOPE_EXIT_AFTER_PAINT makes it end by itself after painting, as firstStart relies on.
    // Remove it to keep the program running.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORBISCOPE_EXIT_AFTER_PAINT"), QStringLiteral("1"));
    return env;
}

// Starts teleorb and lets it run until it has painted (and ended by itself)
// or, at most, until its folder is made; then ends it.
void firstStart(const QString& teleorb, const QProcessEnvironment& env, const QString& folder)
{
    // folder must end with a slash, because teleorb.ini is appended to it directly.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(teleorb, {});
    // An ASSERT in a void helper returns only from firstStart, not from the calling test. The
    // caller's own checks then run and fail on the missing folder.
    ASSERT_TRUE(p.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    const QString ini = folder + QStringLiteral("teleorb.ini");
    // Polls in steps of 100 ms for at most 30 s. The loop ends early when the process leaves the
    // Running state, whether it painted and ended or failed.
    while (p.state() == QProcess::Running && waited.elapsed() < 30000) {
        // Once the settings file exists, the program gets 3 s more to paint and end. If it is
        // still running after that, it is ended below.
        if (QFileInfo::exists(ini)) {
            p.waitForFinished(3000);  // the window comes up after the settings
            break;
        }
        p.waitForFinished(100);
    }
    // A program ended here by terminate or kill is not reported as a failure. Only a program that
    // ended by itself has its exit status and code checked.
    if (p.state() == QProcess::Running) {
        p.terminate();
        if (!p.waitForFinished(5000))
            p.kill();
        // The extra wait reaps the process after kill, which sends no SIGTERM the program could
        // answer.
        p.waitForFinished(2000);
    } else {
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().constData();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
}

// Checks the folder a first start leaves. The settings file has exactly 30 newline characters, so
// one line more or fewer fails. ORBBase is a folder. logopak.dll is byte-for-byte the installed
// module, and no logopak.dll.part remains beside it. folder must end with a slash.
void expectUserFolder(const QString& folder, const QString& installedModule)
{
    EXPECT_TRUE(QFileInfo(folder).isDir()) << qPrintable(folder);
    EXPECT_EQ(readWholeFile(folder + QStringLiteral("teleorb.ini")).count('\n'), 30);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("ORBBase")).isDir());
    const QByteArray module = readWholeFile(folder + QStringLiteral("logopak.dll"));
    EXPECT_FALSE(module.isEmpty());
    EXPECT_EQ(module, readWholeFile(installedModule));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("logopak.dll.part")));
}

// One install serves every test of the suite. SetUpTestSuite runs once before the first test and
// installs into a scratch prefix. prefix_ ends with a slash, so the tests append relative paths to
// it directly.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = new QTemporaryDir;
        prefix_ = scratch_->path() + QStringLiteral("/prefix/");
        // A failed install is only remembered here. SetUp then fails each test in turn instead of
        // the whole suite failing in its setup.
        installed_ = installInto(prefix_);
    }
    // Deleting the QTemporaryDir removes the scratch folder and the prefix with everything
    // installed in it.
    static void TearDownTestSuite()
    {
        delete scratch_;
        scratch_ = nullptr;
    }
    // ASSERT in SetUp stops the test before its body runs, so no test looks at a prefix that was
    // never filled.
    void SetUp() override { ASSERT_TRUE(installed_); }

    static QTemporaryDir* scratch_;
    static QString prefix_;
    static bool installed_;
};

QTemporaryDir* Installed::scratch_ = nullptr;
QString Installed::prefix_;
bool Installed::installed_ = false;

TEST_F(Installed, LaysOutCommandsModuleMenuEntryIconsAndManualPages)
{
    for (const char* file : {"bin/teleorb", "bin/orbpack", "lib/orbiscope/logopak.dll", "lib/orbiscope/orbpack-extra.so",
                             "share/applications/orbiscope.desktop", "share/man/man1/teleorb.1.gz",
                             "share/man/man1/orbpack.1.gz", "etc/xdg/autostart/orbiscope-reminders.desktop",
                             "lib/orbiscope/logomap.txt", "share/metainfo/org.orbiscope.orbiscope.metainfo.xml",
                             "share/doc/orbiscope/copyright"})
        EXPECT_TRUE(QFileInfo::exists(prefix_ + QLatin1String(file))) << file;
    // A missing or unreadable icon loads as a null image whose size is not size by size, so each
    // absent size fails with its number.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage icon(prefix_ + QStringLiteral("share/icons/hicolor/%1x%1/apps/orbiscope.png").arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }
    // orbserve and trusted.pem exist only in some builds. They are required in the prefix exactly
    // when the build folder has them.
    if (QFileInfo::exists((buildFolder() + QStringLiteral("/bin/orbserve")))) {
        EXPECT_TRUE(QFileInfo::exists(prefix_ + QStringLiteral("bin/orbserve")));
    }
    if (QFileInfo::exists((buildFolder() + QStringLiteral("/bin/trusted.pem")))) {
        EXPECT_TRUE(QFileInfo::exists(prefix_ + QStringLiteral("lib/orbiscope/trusted.pem")));
    }
    // Nothing of the program folder sits beside the installed commands, and
    // nothing at all where a user's folder would be under ~/.local.
    EXPECT_FALSE(QFileInfo::exists(prefix_ + QStringLiteral("bin/logopak.dll")));
    EXPECT_FALSE(QFileInfo::exists(prefix_ + QStringLiteral("share/orbiscope")));
}

TEST_F(Installed, MenuEntryValidates)
{
    // The tool is looked up on PATH. Without it the test is skipped, not failed.
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    const QString entry = prefix_ + QStringLiteral("share/applications/orbiscope.desktop");
    Outcome r = run(validate, {entry});
    EXPECT_EQ(r.code, 0) << qPrintable(r.out + r.err);
    // The validator may exit 0 while still printing errors, so its output is searched for the word
    // as well.
    EXPECT_FALSE(r.out.contains(QStringLiteral("error"))) << qPrintable(r.out);
    const QByteArray text = readWholeFile(entry);
    EXPECT_TRUE(text.contains("\nName=Orbiscope\n"));
    EXPECT_TRUE(text.contains("\nName[ru]=Орбископ\n"));
    // The installed teleorb, which need not be on PATH.
    EXPECT_TRUE(text.contains("\nExec=" + QFile::encodeName(QDir::cleanPath(prefix_)) + "/bin/teleorb\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nIcon=orbiscope\n"));
    // [^\n]* keeps the match on the Categories line. AudioVideo; must come before TV; on that
    // line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nCategories=[^\n]*AudioVideo;[^\n]*TV;"))
                    .match(QString::fromUtf8(text))
                    .hasMatch());
}

// The software centres' entry and both desktop entries pass the
// freedesktop.org validators, pedantic included, and name each other.
TEST_F(Installed, MetainfoAndDesktopEntriesValidate)
{
    const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    const QString desktop = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (appstream.isEmpty() || desktop.isEmpty())
        GTEST_SKIP() << "appstreamcli (appstream) and desktop-file-validate (desktop-file-utils) are needed";
    const QString metainfo = prefix_ + QStringLiteral("share/metainfo/org.orbiscope.orbiscope.metainfo.xml");
    Outcome r = run(appstream, {QStringLiteral("validate"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"),
                                QStringLiteral("--no-color"), metainfo});
    EXPECT_EQ(r.code, 0) << qPrintable(r.out + r.err);
    // Any line starting with a one-letter severity and ": " counts as an issue. Even an
    // informational or pedantic note fails the test, not only errors.
    static const QRegularExpression issue(QStringLiteral("^[EWIP]: "), QRegularExpression::MultilineOption);
    EXPECT_FALSE(issue.match(r.out + r.err).hasMatch()) << qPrintable(r.out + r.err);

    const QString text = QString::fromUtf8(readWholeFile(metainfo));
    for (const char* part : {"<id>org.orbiscope.orbiscope</id>", "<name>Orbiscope</name>", "<name xml:lang=\"ru\">Орбископ</name>",
                             "<summary xml:lang=\"ru\">", "<content_rating type=\"oars-1.1\"", "<release version=\"2.0.0\"",
                             "<metadata_license>", "<category>TV</category>"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    // The release it lists first is this build's version.
    EXPECT_TRUE(text.contains(QStringLiteral("<release version=\"%1\"").arg(QLatin1String(kOrbiscopeVersion))));
    // The desktop id the metainfo names must be a file in share/applications of the same prefix,
    // so the software centre entry and the menu entry name each other.
    static const QRegularExpression launchable(QStringLiteral("<launchable type=\"desktop-id\">([^<]+)</launchable>"));
    const QString id = launchable.match(text).captured(1);
    EXPECT_TRUE(QFileInfo::exists(prefix_ + QStringLiteral("share/applications/") + id)) << qPrintable(id);

    // Both entries must pass with no output at all, not only with exit code 0.
    for (const char* entry : {"share/applications/orbiscope.desktop", "etc/xdg/autostart/orbiscope-reminders.desktop"}) {
        Outcome d = run(desktop, {prefix_ + QLatin1String(entry)});
        EXPECT_EQ(d.code, 0) << entry << qPrintable(d.out + d.err);
        EXPECT_TRUE(d.out.trimmed().isEmpty()) << entry << qPrintable(d.out);
    }
}

// Installations into two prefixes each get entries naming their own
// commands, and an installation writes nothing into the build.
TEST(InstalledTwice, EachPrefixHasItsOwnEntriesAndTheBuildStaysAsItWas)
{
    // Only the top-level names of the build folder are recorded, hidden ones included. Files that
    // change inside existing subfolders are not compared.
    const QStringList before = QDir(buildFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QTemporaryDir scratch;
    // The second prefix holds a space, so the quoting of Exec is exercised.
    const QString first = scratch.path() + QStringLiteral("/one/"), second = scratch.path() + QStringLiteral("/two words/");
    ASSERT_TRUE(installInto(first));
    ASSERT_TRUE(installInto(second));
    EXPECT_TRUE(readWholeFile(first + QStringLiteral("share/applications/orbiscope.desktop"))
                    .contains("\nExec=" + QFile::encodeName(first) + "bin/teleorb\n"));
    EXPECT_TRUE(readWholeFile(first + QStringLiteral("etc/xdg/autostart/orbiscope-reminders.desktop"))
                    .contains("\nExec=" + QFile::encodeName(first) + "bin/orbpack remind --watch\n"));
    // A path with a space is quoted, as desktop entries want.
    EXPECT_TRUE(readWholeFile(second + QStringLiteral("share/applications/orbiscope.desktop"))
                    .contains("\nExec=\"" + QFile::encodeName(second) + "bin/teleorb\"\n"));
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validate.isEmpty()) {
        Outcome r = run(validate, {second + QStringLiteral("share/applications/orbiscope.desktop")});
        EXPECT_EQ(r.code, 0) << qPrintable(r.out + r.err);
    }
    // These staged names must not be left in the build folder by either install.
    for (const char* staged : {"autostart", "man/installed"})
        EXPECT_FALSE(QFileInfo::exists(buildFolder() + u'/' + QLatin1String(staged))) << staged;
    QStringList after = QDir(buildFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // What remains after taking away the old names and the names listed below is new. Any such
    // name fails the test, and the names are printed.
    for (const QString& name : before)
        after.removeAll(name);
    // cmake's own list of what it installed, and the tests' turn-taking lock.
    after.removeAll(QStringLiteral("install_manifest.txt"));
    after.removeAll(QStringLiteral("install-test.lock"));
    // What other tests running beside this one leave: their grabs, ctest's
    // records, the package the package tests share.
    for (const char* other : {"artifacts", "Testing", "package-test", "package-test.lock"})
        after.removeAll(QLatin1String(other));
    EXPECT_TRUE(after.isEmpty()) << qPrintable(after.join(u' '));
}

// Checks the installed autostart entry. Then, with a private bus as the session bus, it checks
// three cases: a login start that does nothing for a new user, a painting run that starts no
// watcher, and a run with a reminder due that starts the installed orbpack as watcher.
TEST_F(Installed, ReminderWatcherStartsAtLoginAndWithTheProgram)
{
    const QString entry = prefix_ + QStringLiteral("etc/xdg/autostart/orbiscope-reminders.desktop");
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validate.isEmpty()) {
        Outcome r = run(validate, {entry});
        EXPECT_EQ(r.code, 0) << qPrintable(r.out + r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }
    // The installed orbpack, which need not be on PATH.
    EXPECT_TRUE(readWholeFile(entry).contains("\nExec=" + QFile::encodeName(prefix_) + "bin/orbpack remind --watch\n"));

    // PrivateBus::instance() supplies the bus. Its address is passed to the children below.
    // Without it the test is skipped.
    if (!PrivateBus::instance().running())
        GTEST_SKIP() << "dbus-daemon could not be started";
    QTemporaryDir home;
    QProcessEnvironment env = cleanUser(home.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(PrivateBus::instance().address()));
    const QString folder = home.path() + QStringLiteral("/.local/share/orbiscope/");

    // Started by the session for a user who never used the program: it
    // leaves at once and makes nothing.
    Outcome login = run(prefix_ + QStringLiteral("bin/orbpack"), {QStringLiteral("remind"), QStringLiteral("--watch")},
                        env);
    EXPECT_EQ(login.code, 0) << qPrintable(login.err);
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/orbiscope")));

    // A timing run starts none, and no reminder waits anyway.
    firstStart(prefix_ + QStringLiteral("bin/teleorb"), env, folder);
    // The watcher is looked for on the test's own session bus connection. It is found only when
    // that is the bus whose address the children were given.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    // Returns the first registered name starting with the watcher prefix, or an empty string when
    // there is none.
    auto watcherName = [&] {
        for (const QString& name : bus->registeredServiceNames().value()) {
            if (name.startsWith(QStringLiteral("org.orbiscope.Reminders.")))
                return name;
        }
        return QString();
    };
    // Waits 1.5 s so that a watcher started by mistake has time to register before the check that
    // none exists.
    QTest::qWait(1500);
    EXPECT_TRUE(watcherName().isEmpty());

    // With a reminder waiting, the program starts the installed watcher after its first paint.
    writeWholeFile(folder + QStringLiteral("calendar.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:w@test\r\n"
                   "DTSTAMP:20261201T000000Z\r\nDTSTART:20300101T210000\r\nDTEND:20300101T230000\r\n"
                   "SUMMARY:Фильм #Канал\r\nCATEGORIES:ORB\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                   "TRIGGER:-PT1M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // Without this variable the program keeps running, so the test can watch for the watcher it
    // starts.
    env.remove(QStringLiteral("ORBISCOPE_EXIT_AFTER_PAINT"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(prefix_ + QStringLiteral("bin/teleorb"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString watcher;
    // qWaitFor polls the bus for up to 20 s. The name found is stored in watcher as a side effect
    // of the condition.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(watcher = watcherName()).isEmpty(); }, 20000))
        << "the program starts the watcher";
    // The PID comes from the bus daemon. Its /proc exe link must end in /bin/orbpack, which shows
    // the installed command was started and not some other process. An empty name gives PID 0 and
    // skips the block.
    if (const uint pid = watcher.isEmpty() ? 0 : bus->servicePid(watcher).value()) {
        EXPECT_TRUE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).endsWith(QStringLiteral("/bin/orbpack")));
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    // The program gets 5 s to end on SIGTERM before it is killed.
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
}

TEST_F(Installed, FirstStartMakesTheUsersFolderWithTheModule)
{
    QTemporaryDir home;
    QProcessEnvironment env = cleanUser(home.path());
    const QString folder = home.path() + QStringLiteral("/.local/share/orbiscope/");
    firstStart(prefix_ + QStringLiteral("bin/teleorb"), env, folder);
    expectUserFolder(folder, prefix_ + QStringLiteral("lib/orbiscope/logopak.dll"));
    // The installed program writes nothing beside its binary. The settings and the ORBBase folder
    // belong in the user's folder only.
    EXPECT_FALSE(QFileInfo::exists(prefix_ + QStringLiteral("bin/teleorb.ini")));
    EXPECT_FALSE(QFileInfo::exists(prefix_ + QStringLiteral("bin/ORBBase")));

    // A second start keeps what the user has: a module update stays.
    writeWholeFile(folder + QStringLiteral("logopak.dll"), "updated module");
    firstStart(prefix_ + QStringLiteral("bin/teleorb"), env, folder);
    EXPECT_EQ(readWholeFile(folder + QStringLiteral("logopak.dll")), QByteArray("updated module"));
}

TEST_F(Installed, UserFolderFollowsXdgDataHomeAndOrbiscopeHomeOverrides)
{
    QTemporaryDir home;
    QProcessEnvironment env = cleanUser(home.path());
    // With XDG_DATA_HOME set, the folder is $XDG_DATA_HOME/orbiscope/.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    firstStart(prefix_ + QStringLiteral("bin/teleorb"), env, home.path() + QStringLiteral("/data/orbiscope/"));
    expectUserFolder(home.path() + QStringLiteral("/data/orbiscope/"),
                     prefix_ + QStringLiteral("lib/orbiscope/logopak.dll"));

    // XDG_DATA_HOME is still set, so ORBISCOPE_HOME must win over it. Neither run may fall back to
    // ~/.local/share/orbiscope.
    env.insert(QStringLiteral("ORBISCOPE_HOME"), home.path() + QStringLiteral("/own"));
    firstStart(prefix_ + QStringLiteral("bin/teleorb"), env, home.path() + QStringLiteral("/own/"));
    expectUserFolder(home.path() + QStringLiteral("/own/"), prefix_ + QStringLiteral("lib/orbiscope/logopak.dll"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/orbiscope")));
}

// The installed importers give channels their logos from the installed
// map, and from the user's own map in the program folder when there is one.
TEST_F(Installed, ImportersTakeTheUsersLogoMapElseTheInstalledOne)
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/folder/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The copied module and ORBISCOPE_HOME pointing at this folder make it the program folder. Any
    // logomap.txt written into it later is the user's own map.
    ASSERT_TRUE(QFile::copy(prefix_ + QStringLiteral("lib/orbiscope/logopak.dll"), folder + QStringLiteral("logopak.dll")));
    QProcessEnvironment env = cleanUser(home.path());
    env.insert(QStringLiteral("ORBISCOPE_HOME"), folder);
    // With a fixed time zone the listing's start time converts the same way on every machine.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    const QString xml = home.path() + QStringLiteral("/listing.xml");
    ASSERT_TRUE(writeWholeFile(xml, "<tv><channel id=\"r\"><display-name>РЕН ТВ</display-name></channel>"
                                    "<programme start=\"20261216200000 +0000\" channel=\"r\"><title>Новости</title>"
                                    "</programme></tv>\n"));
    const QString out = folder + QStringLiteral("chanels.dat");
    // Imports the listing into chanels.dat and dumps it. Then it takes the number after
    // "channel\t0\t" on the first matching line. No matching line yields an empty string, which
    // fails the comparison.
    auto logoOfTheChannel = [&] {
        Outcome imported = run(prefix_ + QStringLiteral("bin/orbpack"), {QStringLiteral("xmltv"), xml, out}, env, 30000);
        EXPECT_EQ(imported.code, 0) << qPrintable(imported.err);
        // An import that finds no map may still exit 0, so its warning is checked for separately.
        EXPECT_FALSE(imported.err.contains(QStringLiteral("no logo map"))) << qPrintable(imported.err);
        Outcome dumped = run(prefix_ + QStringLiteral("bin/orbpack"), {QStringLiteral("dump"), out}, env, 30000);
        EXPECT_EQ(dumped.code, 0) << qPrintable(dumped.err);
        static const QRegularExpression channel(QStringLiteral("^channel\t0\t(\\d+)\t"), QRegularExpression::MultilineOption);
        return channel.match(dumped.out).captured(1);
    };
    // The installed map lists РЕН ТВ as logo 7.
    EXPECT_EQ(logoOfTheChannel(), QStringLiteral("7"));
    // Written after the first import, so the same listing now takes its logo from the user's map
    // and gets 42.
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("logomap.txt"), "РЕН ТВ = 42\n"));
    EXPECT_EQ(logoOfTheChannel(), QStringLiteral("42"));
}

// What each command line gives: exit code, and a text the output must hold.
struct CommandLineCase {
    const char* command;
    QStringList args;
    int code;
    const char* out;
    const char* err;
};

TEST_F(Installed, CommandLines)
{
    // Exit code 0 is for help and version, 2 for an unknown option, command or missing argument,
    // and 1 for an input that cannot be read.
    const CommandLineCase cases[] = {
        {"teleorb", {QStringLiteral("--help")}, 0, "Usage: teleorb [OPTION]", ""},
        {"teleorb", {QStringLiteral("-h")}, 0, "--version", ""},
        {"teleorb", {QStringLiteral("--version")}, 0, "teleorb (Orbiscope) ", ""},
        {"teleorb", {QStringLiteral("--frobnicate")}, 2, "", "unknown option '--frobnicate'"},
        {"teleorb", {QStringLiteral("chanels.dat")}, 2, "", "unexpected argument 'chanels.dat'"},
        {"orbpack", {QStringLiteral("--help")}, 0, "orbpack tv-build SOURCE.json OUT.dat", ""},
        {"orbpack", {QStringLiteral("--version")}, 0, "orbpack (Orbiscope) ", ""},
        {"orbpack", {QStringLiteral("demo"), QStringLiteral("--help")}, 0, "orbpack demo DIR [--from YYYY-MM-DD]", ""},
        {"orbpack", {QStringLiteral("help"), QStringLiteral("dump")}, 0, "orbpack dump FILE", ""},
        {"orbpack", {QStringLiteral("pack"), QStringLiteral("-h")}, 0, "orbpack pack PAYLOAD OUT", ""},
        {"orbpack", {QStringLiteral("frobnicate")}, 2, "", "unknown command 'frobnicate'"},
        {"orbpack", {QStringLiteral("pack"), QStringLiteral("a")}, 2, "", "usage:"},
        {"orbpack", {}, 2, "", "usage:"},
        // Commands of the module beside the installed library.
        {"orbpack", {QStringLiteral("keygen")}, 2, "", "usage: orbpack keygen PRIVATE.pem PUBLIC.pem"},
        {"orbpack", {QStringLiteral("xmltv"), QStringLiteral("/nonexistent.xml"), QStringLiteral("/nonexistent.dat")},
         1, "", "can't read /nonexistent.xml"},
    };
    QTemporaryDir home;
    QProcessEnvironment env = cleanUser(home.path());
    // Every case runs without any display variable, so none of the command lines may need a
    // display to answer.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // --help needs no display
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const CommandLineCase& c : cases) {
        // where names the case in a failure, for example "orbpack pack a".
        const QString where = QString::fromLatin1(c.command) + u' ' + c.args.join(u' ');
        Outcome r = run(prefix_ + QStringLiteral("bin/") + QLatin1String(c.command), c.args, env, 30000);
        EXPECT_EQ(r.code, c.code) << qPrintable(where) << qPrintable(r.err);
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.out))) << qPrintable(where) << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << qPrintable(where) << qPrintable(r.err);
    }
    // Every command the usage lists has its own help.
    Outcome list = run(prefix_ + QStringLiteral("bin/orbpack"), {QStringLiteral("--help")}, env, 30000);
    static const QRegularExpression command(QStringLiteral("^  orbpack ([a-z-]+)"), QRegularExpression::MultilineOption);
    int commands = 0;
    for (auto it = command.globalMatch(list.out); it.hasNext(); ++commands) {
        const QString name = it.next().captured(1);
        Outcome help = run(prefix_ + QStringLiteral("bin/orbpack"), {name, QStringLiteral("--help")}, env, 30000);
        EXPECT_EQ(help.code, 0) << qPrintable(name);
        EXPECT_TRUE(help.out.contains(QStringLiteral("orbpack ") + name)) << qPrintable(name);
    }
    // At least five commands must be found, so a usage layout the pattern no longer matches fails
    // instead of checking nothing.
    EXPECT_GE(commands, 5);
}

// An installed manual page as its reader sees the words: decompressed, the
// font changes and the escapes of dashes gone.
QString manualPage(const QString& prefix, const char* page)
{
    Outcome r = run(QStringLiteral("gzip"),
                    {QStringLiteral("-dc"), prefix + QStringLiteral("share/man/man1/") + QLatin1String(page) + QStringLiteral(".1.gz")});
    // An EXPECT in a helper that returns a value only records the failure. The caller then
    // searches whatever text came back.
    EXPECT_EQ(r.code, 0) << page << qPrintable(r.err);
    static const QRegularExpression fonts(QStringLiteral("\\\\f[BIRP]"));
    return r.out.replace(fonts, QString()).replace(QStringLiteral("\\-"), QStringLiteral("-")).replace(QStringLiteral("\\e"), QStringLiteral("\\"));
}

// Turns every run of whitespace, line breaks included, into one space, without trimming the ends.
// Text wrapped across lines in a page then matches the one-line text of --help.
QString simplified(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// cleanUser with every display variable removed, so the commands run with no display at all.
QProcessEnvironment noDisplay(const QString& home)
{
    QProcessEnvironment env = cleanUser(home);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Whatever a command's --help lists (commands, their arguments, options, as
// they are spelt there) its installed page lists too; the pages name the
// installation's own prefix and version, and groff reads them without a
// warning.
TEST_F(Installed, ManualPagesHoldEveryCommandOfTheHelpWithThePrefixFilledIn)
{
    QTemporaryDir home;
    const QProcessEnvironment env = noDisplay(home.path());
    struct Page {
        const char* command;
        const char* entry;  // a line of --help that names a command or option
        int least;          // entries the help lists at least
    };
    // orbpack: group 1 is the synopsis up to the two spaces before its description or the end of
    // the line, and group 2 holds the following lines indented by 16 spaces or more. teleorb: "-x,
    // --name" followed by two spaces.
    const Page pages[] = {
        {"orbpack", "^  (orbpack [a-z-]+.*?)(?:  |$)((?:\\n {16,}.*)*)", 13},
        {"teleorb", "^  (-[a-z], --[a-z-]+)  ", 2},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.command);
        Outcome help = run(prefix_ + QStringLiteral("bin/") + QLatin1String(page.command), {QStringLiteral("--help")}, env, 30000);
        ASSERT_EQ(help.code, 0);
        const QString text = manualPage(prefix_, page.command);
        const QString words = simplified(text);
        int entries = 0;
        const QRegularExpression entry(QString::fromLatin1(page.entry), QRegularExpression::MultilineOption);
        for (auto it = entry.globalMatch(help.out); it.hasNext(); ++entries) {
            const QRegularExpressionMatch m = it.next();
            // The synopsis with its continuation lines, spelt as --help has it.
            QString synopsis = m.captured(1);
            // indexOf gives the column of the first non-space character. Lines starting before
            // column 30 continue the synopsis, and deeper ones are description. For example, 18
            // spaces then "[--from DATE]" gives 18, so that text is appended.
            for (const QString& more : m.captured(2).split(u'\n', Qt::SkipEmptyParts)) {
                if (more.indexOf(QRegularExpression(QStringLiteral("\\S"))) < 30)
                    synopsis += u' ' + more.trimmed();
            }
            // Both sides are simplified, so line breaks and the page's wrapping do not matter,
            // only the words and their order.
            EXPECT_TRUE(words.contains(simplified(synopsis.trimmed()))) << qPrintable(synopsis);
        }
        // Counting entries guards against a help layout the pattern stops matching, which would
        // otherwise check nothing.
        EXPECT_GE(entries, page.least);
        static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
        // Beyond the entries, every --name anywhere in the help text must appear in the page as
        // well.
        for (auto it = option.globalMatch(help.out); it.hasNext();) {
            const QString name = it.next().captured(0);
            EXPECT_TRUE(words.contains(name)) << qPrintable(name);
        }
        // Any @ORB_ left in the page is a placeholder that was never filled when the page was
        // made.
        EXPECT_FALSE(text.contains(QStringLiteral("@ORB_"))) << qPrintable(text);
        EXPECT_TRUE(text.startsWith(QStringLiteral(".TH ")));
        // The first line is the .TH header. It must carry the build's version in the quoted
        // "Orbiscope <version>" field.
        EXPECT_TRUE(text.section(u'\n', 0, 0).contains(QStringLiteral("\"Orbiscope %1\"").arg(QLatin1String(kOrbiscopeVersion))))
            << qPrintable(text.section(u'\n', 0, 0));
    }
    // cleanPath drops the trailing slash, so prefix + "/lib/..." gives a path with single slashes,
    // as the page prints it.
    const QString prefix = QDir::cleanPath(prefix_);
    const QString teleorb = simplified(manualPage(prefix_, "teleorb"));
    EXPECT_TRUE(teleorb.contains(prefix + QStringLiteral("/lib/orbiscope/logopak.dll"))) << qPrintable(teleorb);
    // The page must name only this prefix. A fixed /usr path in a page installed elsewhere fails.
    EXPECT_FALSE(teleorb.contains(QStringLiteral(" /usr/")));
    EXPECT_TRUE(simplified(manualPage(prefix_, "orbpack")).contains(prefix + QStringLiteral("/lib/orbiscope/orbpack-extra.so")));

    // orbserve's usage is free text: every option it names is in its page.
    if (QFileInfo::exists(prefix_ + QStringLiteral("bin/orbserve"))) {
        Outcome help = run(prefix_ + QStringLiteral("bin/orbserve"), {QStringLiteral("--help")}, env, 30000);
        const QString orbserve = simplified(manualPage(prefix_, "orbserve"));
        static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
        int options = 0;
        // Its usage may go to either stream, so both are searched. At least five options must be
        // found.
        for (auto it = option.globalMatch(help.out + help.err); it.hasNext(); ++options) {
            const QString name = it.next().captured(0);
            EXPECT_TRUE(orbserve.contains(name)) << qPrintable(name);
        }
        EXPECT_GE(options, 5);
        EXPECT_FALSE(orbserve.contains(QStringLiteral("@ORB_")));
    }

    // Each option of teleorb is a tag of its own with its description below
    // it; the synopsis and the environment name what the program takes.
    const QString teleorbPage = manualPage(prefix_, "teleorb");
    EXPECT_TRUE(teleorbPage.contains(QStringLiteral(".TP\n--reminder UID\nshow the programme of the reminder")))
        << qPrintable(teleorbPage);
    // The text between ".SH SYNOPSIS" and the next ".SH ". It is empty when the heading is
    // missing, and then the check fails.
    const QString synopsis = teleorbPage.section(QStringLiteral(".SH SYNOPSIS"), 1).section(QStringLiteral(".SH "), 0, 0);
    EXPECT_TRUE(synopsis.contains(QStringLiteral("--reminder"))) << qPrintable(synopsis);
    const QString environment = teleorbPage.section(QStringLiteral(".SH ENVIRONMENT"), 1).section(QStringLiteral(".SH "), 0, 0);
    for (const char* variable : {"ORBISCOPE_HOME", "ORBISCOPE_SERVER", "ORBISCOPE_NOW", "ORBISCOPE_SCREEN"})
        EXPECT_TRUE(environment.contains(QLatin1String(variable))) << variable;
    const QString orbpackPage = manualPage(prefix_, "orbpack");
    const QString orbpackEnvironment = orbpackPage.section(QStringLiteral(".SH ENVIRONMENT"), 1).section(QStringLiteral(".SH "), 0, 0);
    for (const char* variable : {"ORBISCOPE_HOME", "ORBISCOPE_SERVER", "ORBISCOPE_NOW", "TZ"})
        EXPECT_TRUE(orbpackEnvironment.contains(QLatin1String(variable))) << variable;
    EXPECT_TRUE(orbpackPage.contains(prefix + QStringLiteral("/lib/orbiscope/logomap.txt"))) << "where the installed logo map is";

    // groff is optional. Without it the remaining checks of the test are skipped, and the earlier
    // ones stand.
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        return;
    for (const char* page : {"teleorb", "orbpack", "orbserve"}) {
        const QString file = prefix_ + QStringLiteral("share/man/man1/") + QLatin1String(page) + QStringLiteral(".1.gz");
        // orbserve's page exists only in builds that have orbserve.
        if (!QFileInfo::exists(file))
            continue;
        QTemporaryDir scratch;
        const QString plain = scratch.path() + QStringLiteral("/page.1");
        writeWholeFile(plain, run(QStringLiteral("gzip"), {QStringLiteral("-dc"), file}).out.toUtf8());
        // The pages hold Russian texts: read as UTF-8 for a terminal, as man does.
        Outcome r = run(groff, {QStringLiteral("-k"), QStringLiteral("-Tutf8"), QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"), plain});
        EXPECT_EQ(r.code, 0) << page;
        EXPECT_TRUE(r.err.isEmpty()) << page << qPrintable(r.err);
    }
}

// teleorb --version, orbpack --version (and orbserve's), the About box, the
// ver= of every request, the manual pages and the package all carry the one
// version of the build.
TEST_F(Installed, OneVersionEverywhere)
{
    // The version must be three dotted numbers. Only major and minor feed the forms derived below.
    static const QRegularExpression dotted(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)$"));
    const QRegularExpressionMatch version = dotted.match(QLatin1String(kOrbiscopeVersion));
    ASSERT_TRUE(version.hasMatch()) << kOrbiscopeVersion;
    const int major = version.captured(1).toInt(), minor = version.captured(2).toInt();

    QTemporaryDir home;
    const QProcessEnvironment env = noDisplay(home.path());
    for (const char* command : {"teleorb", "orbpack"}) {
        Outcome r = run(prefix_ + QStringLiteral("bin/") + QLatin1String(command), {QStringLiteral("--version")}, env, 30000);
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_EQ(r.out, QStringLiteral("%1 (Orbiscope) %2\n%3\n%4\n")
                             .arg(QLatin1String(command), QLatin1String(kOrbiscopeVersion),
                                  QLatin1String(kOrbiscopeCopyright), QLatin1String(kOrbiscopeLicense)));
    }
    // orbserve's own command line answers --version once it has one.
    if (QFileInfo::exists(prefix_ + QStringLiteral("bin/orbserve"))) {
        Outcome r = run(prefix_ + QStringLiteral("bin/orbserve"), {QStringLiteral("--version")}, env, 30000);
        // An orbserve that does not accept --version yet is not counted as a failure. Only a
        // successful answer must carry the version.
        if (r.code == 0) {
            EXPECT_TRUE(r.out.contains(QLatin1String(kOrbiscopeVersion))) << qPrintable(r.out);
        }
    }

    // The minor number is padded to two digits. A version 2.5.1 would read "Version 2.05".
    EXPECT_EQ(AboutDialog::versionText(), QStringLiteral("Version %1.%2").arg(major).arg(minor, 2, 10, QLatin1Char('0')));

    // Major times 100 plus minor, with an & on both sides so it must be a whole parameter. 2.5.1
    // gives "&ver=205&", and a value such as 2051 does not match.
    const QString ver = QStringLiteral("&ver=%1&").arg(major * 100 + minor);
    EXPECT_TRUE(QString::fromLatin1(checkRequestPath(106)).contains(ver));
    EXPECT_TRUE(QString::fromLatin1(fileRequestPath(1)).contains(ver));
    EXPECT_TRUE(QString::fromLatin1(dataRequestPath(DataRequest{})).contains(ver));

    for (const char* page : {"teleorb", "orbpack"})
        EXPECT_TRUE(manualPage(prefix_, page).section(u'\n', 0, 0).contains(QLatin1String(kOrbiscopeVersion))) << page;
    // The package version comes from the CPack configuration the build generated.
    const QByteArray package = readWholeFile((buildFolder() + QStringLiteral("/CPackConfig.cmake")));
    EXPECT_TRUE(package.contains(QByteArray("set(CPACK_PACKAGE_VERSION \"") + kOrbiscopeVersion + "\")")) << package.constData();
}

// Every file under folder, relative to it, with its bytes.
QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    // Maps each file's path relative to folder to its bytes, searching subfolders and including
    // hidden and system files. The QMap keeps its keys sorted, so two maps compare equal exactly
    // when the same files have the same bytes. A missing folder gives an empty map.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readWholeFile(path));
    }
    return files;
}

// The README's install: into ~/.local, where the user's own folder
// ~/.local/share/orbiscope lies too. The first start fills that folder;
// removing the installation takes away all it put there and leaves the
// user's folder as it was.
TEST(InstalledIntoHome, UninstallLeavesTheUsersDataAndNothingElse)
{
    QTemporaryDir home;
    // The prefix is the home's .local, so the user's folder share/orbiscope lies inside the
    // installation prefix.
    const QString prefix = home.path() + QStringLiteral("/.local/");
    QStringList manifest;
    ASSERT_TRUE(installInto(prefix, &manifest));
    // Any install of this build lays down at least ten files. A manifest shorter than that means
    // it was read wrong.
    ASSERT_GE(manifest.size(), 10);
    const QString folder = prefix + QStringLiteral("share/orbiscope/");
    for (const QString& installed : manifest) {
        // Every installed file lies under the prefix and none lies in the user's folder. Removing
        // what the manifest lists can therefore never touch the user's data.
        EXPECT_TRUE(installed.startsWith(QDir::cleanPath(prefix) + u'/')) << qPrintable(installed);
        EXPECT_FALSE(installed.startsWith(folder)) << qPrintable(installed);
    }

    firstStart(prefix + QStringLiteral("bin/teleorb"), cleanUser(home.path()), folder);
    expectUserFolder(folder, prefix + QStringLiteral("lib/orbiscope/logopak.dll"));
    // A snapshot of the user's folder after the first start, compared byte for byte after the
    // removal.
    const QMap<QString, QByteArray> users = filesUnder(folder);
    EXPECT_TRUE(users.contains(QStringLiteral("teleorb.ini")));

    const QString kept = home.path() + QStringLiteral("/manifest.txt");
    // The manifest is written to a file of its own. The build's install_manifest.txt may already
    // have been rewritten by another test process once installInto released its lock.
    writeWholeFile(kept, manifest.join(u'\n').toUtf8() + '\n');
    Outcome removed = run(QStringLiteral(ORBISCOPE_CMAKE), {QStringLiteral("-DMANIFEST=") + kept, QStringLiteral("-P"),
                                                            (sourceFolder() + QStringLiteral("/cmake/Uninstall.cmake"))});
    ASSERT_EQ(removed.code, 0) << qPrintable(removed.out + removed.err);
    QFile::remove(kept);

    // Left: the user's folder, byte for byte, and folders nothing of
    // Orbiscope is in.
    EXPECT_EQ(filesUnder(folder), users);
    // filesUnder lists files only, so folders that are left behind but empty pass this loop. The
    // two folders of the installation are checked by name below.
    const QMap<QString, QByteArray> left = filesUnder(prefix);
    for (auto it = left.begin(); it != left.end(); ++it)
        EXPECT_TRUE(it.key().startsWith(QStringLiteral("share/orbiscope/"))) << qPrintable(it.key());
    for (const char* own : {"lib/orbiscope", "share/doc/orbiscope"})
        EXPECT_FALSE(QFileInfo::exists(prefix + QLatin1String(own))) << own;
}

// The newest change among the files a package is made of.
QDateTime newestInput()
{
    QDateTime newest;
    auto consider = [&](const QString& path) {
        const QFileInfo info(path);
        if (info.exists() && (!newest.isValid() || info.lastModified() > newest))
            newest = info.lastModified();
    };
    for (const char* built : {"/bin/teleorb", "/bin/orbpack", "/bin/orbpack-extra.so", "/bin/logopak.dll", "/bin/orbserve",
                              "/bin/trusted.pem", "/CPackConfig.cmake", "/cmake_install.cmake", "/man/teleorb.1",
                              "/man/orbpack.1", "/man/orbserve.1"})
        consider(buildFolder() + QLatin1String(built));
    for (const char* folder : {"/cmake", "/resources/debian", "/resources/desktop", "/resources/metainfo", "/resources/man"}) {
        QDirIterator it(sourceFolder() + QLatin1String(folder), QDir::Files);
        while (it.hasNext())
            consider(it.next());
    }
    return newest;
}

// The .deb of this build, made by CPack as scripts/package makes it (there
// from a release build with Debian's hardening flags). The package tests
// share one: it is made again only when the build or the packaging changed.
QString packageOfBuild()
{
    // The lock serializes the package tests of all test processes. A process that waits here
    // afterwards finds the package the first one made and reuses it.
    const QString folder = buildFolder() + QStringLiteral("/package-test");
    QLockFile turn(folder + QStringLiteral(".lock"));
    turn.setStaleLockTime(0);
    if (!turn.lock())
        return {};
    const QStringList made = QDir(folder).entryList({QStringLiteral("orbiscope_*.deb")});
    // The package is reused only when it is the one .deb in the folder and newer than every input.
    // Otherwise the folder is wiped and the package made again.
    if (made.size() == 1) {
        const QString deb = folder + u'/' + made.constFirst();
        if (QFileInfo(deb).lastModified() > newestInput())
            return deb;
    }
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Outcome r = run(QStringLiteral(ORBISCOPE_CPACK),
                    {QStringLiteral("--config"), (buildFolder() + QStringLiteral("/CPackConfig.cmake")),
                     QStringLiteral("-B"), folder});
    // CPack's staging tree is removed and only the package is kept in the shared folder.
    QDir(folder + QStringLiteral("/_CPack_Packages")).removeRecursively();
    const QStringList debs = QDir(folder).entryList({QStringLiteral("orbiscope_*.deb")});
    // An empty string signals failure, with CPack's output on stderr. The callers assert that the
    // path is not empty.
    if (r.code != 0 || debs.size() != 1) {
        std::fprintf(stderr, "%s%s", qPrintable(r.out), qPrintable(r.err));
        return {};
    }
    return folder + u'/' + debs.constFirst();
}

// lintian, pedantic: no error, warning or pedantic tag but those the
// package's overrides file keeps, each with its reason. Hardening is checked
// by scripts/package, whose release build has Debian's flags.
TEST(DebianPackage, LintianFindsNothingAtPedantic)
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    // The test is skipped unless both lintian and dpkg-shlibdeps are on PATH.
    if (lintian.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        GTEST_SKIP() << "lintian and dpkg-dev are needed";
    const QString deb = packageOfBuild();
    ASSERT_FALSE(deb.isEmpty());
    // --tag-display-limit 0 shows every instance of a tag instead of a capped number of them.
    Outcome r = run(lintian, {QStringLiteral("--pedantic"), QStringLiteral("--display-info"), QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
    // Errors, warnings and pedantic tags count. Informational lines starting with I: are allowed.
    static const QRegularExpression tag(QStringLiteral("^[EWP]: .*$"), QRegularExpression::MultilineOption);
    QStringList found;
    for (auto it = tag.globalMatch(r.out + r.err); it.hasNext();)
        found << it.next().captured(0);
    EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join(u'\n'));
    EXPECT_FALSE(r.err.contains(QStringLiteral("internal error"))) << qPrintable(r.err);

    // Every override says why.
    const QStringList overrides = QString::fromUtf8(readWholeFile(sourceFolder() + QStringLiteral("/resources/debian/orbiscope.lintian-overrides")))
                                      .split(u'\n');
    // Each override line must directly follow a comment line. An override on the first line fails,
    // since there is no line above it.
    for (qsizetype i = 0; i < overrides.size(); ++i) {
        if (overrides[i].isEmpty() || overrides[i].startsWith(u'#'))
            continue;
        EXPECT_TRUE(i > 0 && overrides[i - 1].startsWith(u'#')) << "no reason above: " << qPrintable(overrides[i]);
    }

    // The package's own documents: copyright in the machine-readable form,
    // the changelog of this version, a real address.
    Outcome contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    for (const char* file : {"./usr/share/doc/orbiscope/copyright", "./usr/share/doc/orbiscope/changelog.Debian.gz",
                             "./usr/share/metainfo/org.orbiscope.orbiscope.metainfo.xml", "./usr/lib/orbiscope/logomap.txt"})
        EXPECT_TRUE(contents.out.contains(QLatin1String(file))) << file;
    Outcome control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb});
    EXPECT_FALSE(control.out.contains(QStringLiteral("localhost"))) << qPrintable(control.out);
    // The Depends field is split at commas and the first word of each part is kept, which drops
    // version bounds. For example, "zlib1g (>= 1:1.2), libcurl4" gives zlib1g and libcurl4. A name
    // listed twice makes the set smaller than the list.
    const QString depends = control.out.section(QStringLiteral("Depends: "), 1).section(u'\n', 0, 0);
    QStringList names;
    for (const QString& part : depends.split(u',', Qt::SkipEmptyParts))
        names << part.trimmed().section(u' ', 0, 0);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << qPrintable(depends);
    for (const char* library : {"zlib1g", "libdeflate0", "libcurl4"})
        EXPECT_TRUE(names.contains(QLatin1String(library))) << library << " in " << qPrintable(depends);
    // dpkg-deb -I lists the control members, so the names of any maintainer scripts would appear
    // in its output.
    Outcome scripts = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb});
    EXPECT_FALSE(scripts.out.contains(QStringLiteral("postinst"))) << "no maintainer script calls ldconfig";
    EXPECT_FALSE(scripts.out.contains(QStringLiteral("postrm")));
}

// The Debian package, installed and removed through apt as an administrator
// would. It changes the machine, so it runs only as root.
TEST(DebianPackage, InstallsRunsAndRemovesLeavingTheUsersFolder)
{
    // The test installs into /usr for real, so without root it is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    if (QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        GTEST_SKIP() << "apt-get and dpkg-dev are needed";
    // An existing installation would be overwritten and then purged by this test, so the test is
    // skipped instead.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/teleorb")))
        GTEST_SKIP() << "Orbiscope is installed on this machine already";

    const QString deb = packageOfBuild();
    ASSERT_FALSE(deb.isEmpty());

    // The program's version and the package's first revision.
    Outcome version = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Version")});
    EXPECT_EQ(version.out.trimmed(), QLatin1String(kOrbiscopeVersion) + QStringLiteral("-1"));

    // Its dependencies name the package of every library the commands link.
    Outcome depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    ASSERT_EQ(depends.code, 0);
    // Each library the two commands link against directly, as readelf reports it, is resolved to a
    // path through ldd. Its owning package must appear in Depends.
    for (const char* command : {"teleorb", "orbpack"}) {
        const QString binary = (buildFolder() + QStringLiteral("/bin/")) + QLatin1String(command);
        Outcome needed = run(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
        Outcome libs = run(QStringLiteral("ldd"), {binary});
        static const QRegularExpression neededLine(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
        for (auto it = neededLine.globalMatch(needed.out); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (name.startsWith(QLatin1String("ld-linux")))
                continue;  // the dynamic loader, part of the C library
            const QRegularExpression where(QStringLiteral("^\\s*") + QRegularExpression::escape(name)
                                           + QStringLiteral(" => (/\\S+)"), QRegularExpression::MultilineOption);
            const QString lib = where.match(libs.out).captured(1);
            ASSERT_FALSE(lib.isEmpty()) << qPrintable(name);
            // The path is tried first with links resolved, then as ldd printed it. Only a path
            // dpkg knows no package for at all is skipped.
            Outcome owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), QFileInfo(lib).canonicalFilePath()});
            if (owner.code != 0)
                owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), lib});
            if (owner.code != 0)
                continue;  // not from a package (a sanitizer runtime, say)
            // dpkg -S prints "package:arch: path", so the text before the first colon is the
            // package. For example, "zlib1g:amd64: /lib/..." gives zlib1g. The check against
            // Depends is a substring search.
            const QString package = owner.out.section(u':', 0, 0).trimmed();
            EXPECT_TRUE(depends.out.contains(package)) << qPrintable(package) << " for " << qPrintable(name);
        }
    }
    for (const char* package : {"libqt6widgets6", "libical3", "zlib1g", "libssl3", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.out.contains(QLatin1String(package))) << package << " in " << qPrintable(depends.out);

    // The options answer yes, keep the output quiet, wait up to 300 s for the dpkg lock and leave
    // out recommended packages. With DEBIAN_FRONTEND noninteractive, nothing stops to ask
    // questions.
    const QStringList apt = {QStringLiteral("-y"), QStringLiteral("-q"), QStringLiteral("-o"),
                             QStringLiteral("DPkg::Lock::Timeout=300"), QStringLiteral("--no-install-recommends")};
    QProcessEnvironment aptEnv = QProcessEnvironment::systemEnvironment();
    aptEnv.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    Outcome install = run(QStringLiteral("apt-get"), apt + QStringList{QStringLiteral("install"), deb}, aptEnv);
    ASSERT_EQ(install.code, 0) << qPrintable(install.out + install.err);
    // The destructor purges the package when the test leaves by any path, including a failed
    // ASSERT. It also runs after the explicit purge at the end.
    struct Remover {
        QStringList apt;
        QProcessEnvironment env;
        ~Remover() { run(QStringLiteral("apt-get"), apt + QStringList{QStringLiteral("purge"), QStringLiteral("orbiscope")}, env); }
    } remover{apt, aptEnv};

    for (const char* file : {"/usr/bin/teleorb", "/usr/bin/orbpack", "/usr/lib/orbiscope/logopak.dll",
                             "/usr/share/applications/orbiscope.desktop", "/usr/share/man/man1/teleorb.1.gz",
                             "/usr/share/man/man1/orbpack.1.gz", "/etc/xdg/autostart/orbiscope-reminders.desktop"})
        EXPECT_TRUE(QFileInfo::exists(QLatin1String(file))) << file;
    version = run(QStringLiteral("/usr/bin/teleorb"), {QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("teleorb (Orbiscope) %1\n").arg(QLatin1String(kOrbiscopeVersion))));
    // The page installed under /usr must name the module's /usr path, filled in for this prefix.
    EXPECT_TRUE(manualPage(QStringLiteral("/usr/"), "teleorb").contains(QStringLiteral("/usr/lib/orbiscope/logopak.dll")));

    // Outcome as root too, the installed copy writes only into the user's folder.
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/.local/share/orbiscope/");
    // Even as root, the program's first start writes only into the temporary home's folder.
    firstStart(QStringLiteral("/usr/bin/teleorb"), cleanUser(home.path()), folder);
    expectUserFolder(folder, QStringLiteral("/usr/lib/orbiscope/logopak.dll"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/usr/bin/teleorb.ini")));

    // Purged, so the autostart entry (a configuration file) goes too and no
    // later session starts a watcher of a removed program.
    Outcome removed = run(QStringLiteral("apt-get"), apt + QStringList{QStringLiteral("purge"), QStringLiteral("orbiscope")}, aptEnv);
    EXPECT_EQ(removed.code, 0) << qPrintable(removed.out + removed.err);
    for (const char* file : {"/usr/bin/teleorb", "/usr/bin/orbpack", "/usr/lib/orbiscope/logopak.dll",
                             "/etc/xdg/autostart/orbiscope-reminders.desktop"})
        EXPECT_FALSE(QFileInfo::exists(QLatin1String(file))) << file;
    // The user's folder lies outside the package, so its files stay after the purge.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("teleorb.ini")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("logopak.dll")));
}

}  // namespace
