// "Загрузить данные" and "Проверить обновление ORB" of the main window against
// a real orbserve, and orbpack download for the same folder.
#include "cinema/cinemadata.h"
#include "logopak/logomodule.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "serverfixture.h"
#include "settings/settingsfile.h"
#include "shell/mainwindow.h"
#include "shell/shellstate.h"
#include "shell/updateinstall.h"
#include "testsupport.h"
#include "tvdata/tvdata.h"
#include "tvviews/tvlistview.h"
#include "update/signature.h"
#include "controls/shelldialog.h"
#include "orbpack/cinemawriter.h"
#include "orbpack/containerwriter.h"
#include "orbpack/tvwriter.h"
#include "update/updatedialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the main window's download and update commands against a real OrbServe whose publisher
// folder the tests fill, and checks what lands in the data folder, the view and the captured
// messages.
class Install : public ::testing::Test {
protected:
    // The publisher folder gets one account, 12345, whose password digest matches teleorb.ini, and
    // a versions file saying program 200 and logos 105. The trusted keys are placed beside the
    // program.
    Install() : home_(true)
    {
        QDir().mkpath(data());
        QDir().mkpath(publisher());
        keys_ = makeTestKeys(home_.path(), QStringLiteral("publisher"));
        QFile::copy(keys_.trusted, home_.file(QString::fromLatin1(kTrustedKeysName)));
        writeWholeFile(publisher() + QStringLiteral("/accounts"),
                       "12345:" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n");
        writeWholeFile(publisher() + QStringLiteral("/versions"), "program=200\nlogos=105\n");
        writeWholeFile(home_.file(QStringLiteral("teleorb.ini")),
                       "Login=12345\nPass=" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n");
        // The sink collects every message instead of showing it. Tests compare messages_ with the
        // exact list they expect, and an empty list means the command reported nothing.
        previousSink_ = setMessageSink([this](const QString& text, const QString&, MessageIcon) { messages_ << text; });
        pinned_ = oleDateFromParts(2026, 12, 16, 20, 5);
        // The clock is pinned to 2026-12-16 20:05, so which programme runs now and which
        // screenings are past depend only on the test.
        setClockForTesting([this] { return pinned_; });
    }
    // The window is destroyed first, while the pinned clock and the capturing sink still exist;
    // the sink's lambda refers to this fixture. Then the clock, the sink and ORBISCOPE_SERVER are
    // put back so later tests start clean.
    ~Install() override
    {
        window_.reset();
        setClockForTesting({});
        setMessageSink(previousSink_);
        qunsetenv("ORBISCOPE_SERVER");
    }
    QString data() const { return home_.file(QStringLiteral("ORBBase")); }
    QString dataFile(const char* name) const { return data() + u'/' + QString::fromLatin1(name); }
    // The folder OrbServe serves from. Tests write chanels.dat, cinema.dat, logopak.dll,
    // teleorb.cab and versions into it.
    QString publisher() const { return home_.file(QStringLiteral("publisher")); }

    // Loads settings from the scratch home, writes the TV file and, when given, the cinema file,
    // then builds and shows the window, which reads them; so the data must be on disk before the
    // window exists. The default cinema argument is a null QByteArray and writes nothing, while an
    // empty but non-null one would write an empty file.
    void start(const QByteArray& tv, const QByteArray& cinema = {})
    {
        SettingsFile file;
        loadSettings(file, true);
        writeWholeFile(dataFile("chanels.dat"), tv);
        if (!cinema.isNull())
            writeWholeFile(dataFile("cinema.dat"), cinema);
        window_ = std::make_unique<MainWindow>(QSize(480, 640));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The program takes its server address from ORBISCOPE_SERVER, as makeDownloadJob's check below
    // shows; the destructor removes it again.
    void useServer(const OrbServe& server) { qputenv("ORBISCOPE_SERVER", server.url().toUtf8()); }
    int listCount() { return tvListViewOf(*window_->tvData())->listWindow->getCount(); }
    // Presses "Отмена" on a dialog that stays open with a failure, as a user
    // would, and keeps the failure's text.
    void cancelFailures()
    {
        // The timer is a child of the window and so is destroyed with it. Every 20 milliseconds it
        // looks for the update dialog by object name and acts only while the dialog is visible
        // with a status above 6.
        auto* timer = new QTimer(window_.get());
        QObject::connect(timer, &QTimer::timeout, [this] {
            auto* dialog = window_->findChild<UpdateDialog*>(QStringLiteral("updateDialog"));
            if (dialog && dialog->isVisible() && dialog->status() > 6) {
                failures_ << dialog->statusText();
                dialog->softKeys()->press(32779);
            }
        });
        timer->start(20);
    }

    ScratchHome home_;
    TestKeys keys_;
    QStringList messages_;
    MessageSink previousSink_;
    double pinned_ = 0;
    QStringList failures_;
    std::unique_ptr<MainWindow> window_;
};

// The served file has 7 days and the local one 3 old days, so the day count and a non-empty now
// list show that the view was rebuilt from the new file.
TEST_F(Install, DownloadReplacesTheDataAndRebuildsTheView)
{
    QByteArray served = demoTvFile(14, 7);
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), served);
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    useServer(server);
    start(demoTvFile(1, 3));  // old listings: nothing runs now
    EXPECT_EQ(window_->tvData()->dayCount, 3);
    EXPECT_EQ(listCount(), 0);

    window_->command(kCommandDownload);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), served);
    // No underscore-prefixed copy of the listing may remain after installing.
    EXPECT_FALSE(QFile::exists(dataFile("_chanels.dat")));
    ASSERT_NE(window_->tvData(), nullptr);
    EXPECT_EQ(window_->tvData()->dayCount, 7);
    EXPECT_GT(listCount(), 0) << "the now list of the new data";
    // A successful download leaves updateMode and autoRefresh at 1; the repeat below, answered
    // with the up-to-date message, sets updateMode back to 0.
    EXPECT_EQ(shellState().updateMode, 1);
    EXPECT_EQ(shellState().autoRefresh, 1);
    // The first logged request must carry fd 2026-12-01 and td 2026-12-03, the span of the
    // three-day file start() wrote.
    EXPECT_TRUE(server.loggedTargets().value(0).contains(QStringLiteral("&fd=2026-12-01&td=2026-12-03")));

    // The same data again: nothing to do.
    window_->command(kCommandDownload);
    // The second download gets only the up-to-date message and leaves the file as it was.
    EXPECT_EQ(messages_, QStringList{QStringLiteral("У Вас актуальная версия базы")});
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), served);
    EXPECT_EQ(shellState().updateMode, 0);
}

TEST_F(Install, CinemaDownloadReplacesOnlyTheCinemaFile)
{
    QByteArray served = demoCinemaFile(14, 7);
    writeWholeFile(publisher() + QStringLiteral("/cinema.dat"), served);
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), demoTvFile(14, 7));
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    useServer(server);
    // StartCategory=2 makes the window open on cinemas, so the download asks for the cinema file.
    // The ini is rewritten before start(), because start() loads the settings.
    writeWholeFile(home_.file(QStringLiteral("teleorb.ini")),
                   "StartCategory=2\nLogin=12345\nPass=" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n");
    QByteArray tv = demoTvFile(1, 3);
    start(tv, demoCinemaFile(15, 2));
    ASSERT_NE(window_->cinemaData(), nullptr);
    const CinemaData* before = window_->cinemaData();
    const int daysBefore = before->dayCount;

    window_->command(kCommandDownload);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(readWholeFile(dataFile("cinema.dat")), served);
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), tv) << "the TV file is not touched";
    ASSERT_NE(window_->cinemaData(), nullptr);
    EXPECT_GT(window_->cinemaData()->dayCount, daysBefore) << "the view shows the new data";
    // The request names the cinema category with &cic= and carries no &tvc=, and only cinema.dat
    // changes.
    QString request = server.loggedTargets().value(0);
    EXPECT_TRUE(request.contains(QStringLiteral("&cic="))) << request.toStdString();
    EXPECT_FALSE(request.contains(QStringLiteral("&tvc=")));

    // A second cinema download finds the data current.
    window_->command(kCommandDownload);
    EXPECT_EQ(messages_, QStringList{QStringLiteral("У Вас актуальная версия базы")});
}

// A download must load with the category's own reader before it replaces
// anything: a damaged file, the other category's listings or a sound
// container of something else is deleted and the old listings stay.
TEST_F(Install, ADownloadThatIsNotListingsKeepsTheOldData)
{
    QByteArray damaged = demoTvFile(14, 7);
    // XOR with 0x55 flips bits of one byte in the middle, so the file keeps its length but its
    // content no longer reads.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    struct Case {
        const char* name;
        QByteArray served;
    } cases[] = {{"damaged", damaged},
                 {"the cinema listings", demoCinemaFile(14, 7)},
                 {"a container of random bytes", packContainer(QByteArray(20000, 'r'))}};
    // start runs once. Each case then serves a different bad file from a new server, and
    // afterwards the old three-day file, its view and a folder holding only chanels.dat must
    // remain.
    QByteArray old = demoTvFile(1, 3);
    start(old);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are cleared per case, so each case expects exactly one damaged-download message
        // of its own.
        messages_.clear();
        writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), c.served);
        // The server is built inside the loop after the file is written, and it is destroyed with
        // the iteration.
        OrbServe server(publisher());
        ASSERT_FALSE(server.url().isEmpty());
        useServer(server);
        window_->command(kCommandDownload);
        EXPECT_EQ(messages_, QStringList{QString::fromUtf16(kDamagedDownloadText)});
        EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), old);
        EXPECT_EQ(QDir(data()).entryList(QDir::Files), QStringList{QStringLiteral("chanels.dat")});
        EXPECT_EQ(window_->tvData()->dayCount, 3);
    }
}

// A download that loads but holds no programme (or no screening from today
// on) never replaces listings: the old file and view stay, the user is told.
TEST_F(Install, ADownloadWithoutAProgrammeKeepsTheOldData)
{
    // Packs a TvSource into a container the way the served listings are packed, and fails the test
    // if the payload cannot be built.
    auto tvFile = [](const TvSource& source) {
        QByteArray payload;
        EXPECT_TRUE(buildTvPayload(source, payload, nullptr));
        return packContainer(payload);
    };
    TvSource channelsOnly;
    channelsOnly.days = {QDate(2026, 12, 16)};
    channelsOnly.channels = {{1, 0, QStringLiteral("Первый")}};
    // One cinema whose only screening is dated 2026-12-01, before the pinned date, so nothing is
    // left from today on.
    CinemaSource past;
    past.cinemas = {{1, 0, QStringLiteral("Октябрь")}};
    past.films = {{7, 1997, 194, QStringLiteral("Титаник"), {}, {}, {}, {}}};
    past.screenings = {{1, 7, QDate(2026, 12, 1), 19, 0}};
    QByteArray pastCinema;
    ASSERT_TRUE(buildCinemaPayload(past, pastCinema, nullptr));
    // view picks the category: 1 serves chanels.dat and switches to TV, 2 serves cinema.dat and
    // switches to cinemas. message is the exact text the user must get.
    struct Case {
        const char* name;
        int view;
        QByteArray served;
        const char16_t* message;
    } cases[] = {
        {"no day, channel or programme", 1, tvFile({}), kEmptyDownloadText},
        {"a day and a channel without programmes", 1, tvFile(channelsOnly), kEmptyDownloadText},
        {"cinemas whose screenings are all past", 2, packContainer(pastCinema), kEmptyCinemaDownloadText},
    };
    // Both local files are written once; every case must leave both byte for byte and no third
    // file.
    const QByteArray oldTv = demoTvFile(1, 3);
    const QByteArray oldCinema = demoCinemaFile(14, 7);
    start(oldTv, oldCinema);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        const char* name = c.view == 1 ? "chanels.dat" : "cinema.dat";
        writeWholeFile(publisher() + u'/' + QString::fromLatin1(name), c.served);
        OrbServe server(publisher());
        ASSERT_FALSE(server.url().isEmpty());
        useServer(server);
        if (c.view == 2)
            window_->command(kCommandCinemas);
        else
            window_->command(kCommandTv);
        window_->command(kCommandDownload);
        EXPECT_EQ(messages_, QStringList{QString::fromUtf16(c.message)});
        EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), oldTv);
        EXPECT_EQ(readWholeFile(dataFile("cinema.dat")), oldCinema);
        EXPECT_EQ(QDir(data()).entryList(QDir::Files), (QStringList{QStringLiteral("chanels.dat"), QStringLiteral("cinema.dat")}));
    }
    // After all the cases, the TV view must still show the old three-day listing.
    window_->command(kCommandTv);
    ASSERT_NE(window_->tvData(), nullptr);
    EXPECT_EQ(window_->tvData()->dayCount, 3) << "the old listing is shown";
}

// A data folder reached by a link installs into where it leads; a relative
// DATPath is the program folder's.
TEST_F(Install, ALinkedOrRelativeDataFolderInstalls)
{
    QByteArray served = demoTvFile(14, 7);
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), served);
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    useServer(server);
    // A symbolic link in the scratch home points at the real data folder, and DATPath names it by
    // a relative name. Settings resolve that name to home_/linked, so the scratch home serves as
    // the program folder.
    const QString link = home_.file(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(data(), link));
    writeWholeFile(home_.file(QStringLiteral("teleorb.ini")),
                   "DATPath=linked\nLogin=12345\nPass=" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n");
    start(demoTvFile(1, 3));
    EXPECT_EQ(appSettings().DATPath.toQString(), link) << "taken against the program folder";
    EXPECT_EQ(window_->tvData()->dayCount, 3);

    window_->command(kCommandDownload);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), served);
    // Installing must write through the link into data(), not replace the link with a folder or
    // file.
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    EXPECT_EQ(QDir(data()).entryList(QDir::Files), QStringList{QStringLiteral("chanels.dat")});
    EXPECT_EQ(window_->tvData()->dayCount, 7);
}

// A file replaced behind the program's back (orbpack download from cron) is
// loaded again; the program's own download then finds the data current.
TEST_F(Install, AFileReplacedOnDiskIsLoadedAgain)
{
    start(demoTvFile(1, 3));
    EXPECT_EQ(window_->tvData()->dayCount, 3);
    // The new file is written under another name and renamed into place after the old one is moved
    // away. The window thus sees chanels.dat change on disk without any command, and must reload
    // within 5 seconds, going from 3 days to 5.
    const QString part = dataFile("chanels.new");
    writeWholeFile(part, demoTvFile(10, 5));
    ASSERT_TRUE(QFile::rename(dataFile("chanels.dat"), dataFile("chanels.old")));
    ASSERT_TRUE(QFile::rename(part, dataFile("chanels.dat")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->tvData() && window_->tvData()->dayCount == 5; }, 5000));

    QByteArray served = demoTvFile(14, 7);
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), served);
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    useServer(server);
    // orbpack download runs as a separate process with the same user setup; any status other than
    // 0 stops the test and shows its output.
    QProcess p;
    p.setProcessEnvironment(userEnvironment(home_, server.url()));
    p.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("download"), QStringLiteral("--tv")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->tvData() && window_->tvData()->dayCount == 7; }, 5000));

    // Having reloaded the file orbpack installed, the program's own download is told its data is
    // current.
    window_->command(kCommandDownload);
    EXPECT_EQ(messages_, QStringList{QStringLiteral("У Вас актуальная версия базы")});
    EXPECT_EQ(window_->tvData()->dayCount, 7);
}

// While another download into the folder runs, the program's waits its
// turn: it says so and sends nothing.
TEST_F(Install, ADownloadIntoABusyFolderIsPutOff)
{
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), demoTvFile(14, 7));
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    useServer(server);
    start(demoTvFile(1, 3));
    {
        // While other holds the lock on the data folder, a download gets only the busy message and
        // keeps the old data. An update check is put off too and adds a second message.
        DownloadLock other(data());
        ASSERT_TRUE(other.tryLock());
        window_->command(kCommandDownload);
        EXPECT_EQ(messages_, QStringList{QString::fromUtf16(kDownloadBusyText)});
        EXPECT_EQ(window_->tvData()->dayCount, 3);
        window_->command(kCommandCheckUpdate);
        EXPECT_EQ(messages_.size(), 2);
    }
    // autoRefresh is still 1 after both commands were put off.
    EXPECT_EQ(shellState().autoRefresh, 1);
    messages_.clear();
    // Once other is gone at the end of its block, the download goes through. The server logged one
    // request, so the put-off commands sent nothing.
    window_->command(kCommandDownload);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    EXPECT_EQ(window_->tvData()->dayCount, 7);
    EXPECT_EQ(server.loggedTargets().size(), 1) << "only the download after the other ended was sent";
}

TEST_F(Install, DataFolderThatIsGoneIsRefusedWithBothMessages)
{
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), demoTvFile());
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    start(demoTvFile(1, 3));
    // The download lands; the folder goes before the installation looks.
    useServer(server);
    // makeDownloadJob must take its server from ORBISCOPE_SERVER, which was set just before.
    DownloadJob job = makeDownloadJob(0, 1, nullptr);
    EXPECT_EQ(job.server, server.url());
    // DATPath now names a folder that does not exist, so installDownloadedData(1) fails. It
    // reports two messages in this order: first that the folder cannot be created, then that the
    // bases path is wrong.
    appSettings().DATPath = String::fromQString(home_.file(QStringLiteral("nowhere")));
    EXPECT_FALSE(installDownloadedData(1));
    EXPECT_EQ(messages_, (QStringList{QStringLiteral("Не могу создать ") + home_.file(QStringLiteral("nowhere")),
                                      QStringLiteral("Не найден путь к базам. Проверьте путь, указанный в "
                                                     "настройках программы.")}));
}

TEST_F(Install, NewLogoModuleIsInstalledAndUsedByTheNextLoad)
{
    // The real module built as version 106 is signed as logo module 106 and served with logos=106,
    // one above the 105 the installed module reports.
    ASSERT_TRUE(copySigned(buildProgramFolder() + QStringLiteral("logopak_v106.dll"),
                           publisher() + QStringLiteral("/logopak.dll"), keys_.privateKey, SignedKind::LogoModule,
                           106));
    writeWholeFile(publisher() + QStringLiteral("/versions"), "program=200\nlogos=106\n");
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    useServer(server);
    start(demoTvFile(14, 7));
    QStringList asked;
    // The asker records each question and answers yes. The previous asker is restored right after
    // the command, so later code does not get an automatic yes.
    QuestionAsker previous = setQuestionAsker([&](QWidget*, const QString& text) {
        asked << text;
        return true;
    });
    window_->command(kCommandCheckUpdate);
    setQuestionAsker(previous);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Обновить файл иконок?")});
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'\n').toStdString();
    // After the module is installed, updateMode is 3 and no logopak.new remains.
    EXPECT_EQ(shellState().updateMode, 3);
    EXPECT_FALSE(QFile::exists(dataFile("logopak.new")));
    {
        LogoModule module;
        EXPECT_EQ(module.version, 106);
    }

    // The next check reports the new set and gets nothing more.
    window_->command(kCommandCheckUpdate);
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Обновлений нет")});
    EXPECT_TRUE(server.loggedTargets(3).contains(QStringLiteral("/index.php?do=teleorb&ver=200&type=1056&checkver=1&tv=106")));
}

// A signed module that does not load is the download's fault: the message
// says so and the installed module stays.
TEST_F(Install, ASignedButBrokenModuleIsRefusedAndTheOldOneKept)
{
    // 5000 arbitrary bytes signed as logo module 106 pass verification but cannot load as a
    // module.
    writeWholeFile(home_.file(QStringLiteral("broken.bin")), QByteArray(5000, 'b'));
    ASSERT_TRUE(copySigned(home_.file(QStringLiteral("broken.bin")), publisher() + QStringLiteral("/logopak.dll"),
                           keys_.privateKey, SignedKind::LogoModule, 106));
    writeWholeFile(publisher() + QStringLiteral("/versions"), "program=200\nlogos=106\n");
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    useServer(server);
    start(demoTvFile(14, 7));
    QuestionAsker previous = setQuestionAsker([](QWidget*, const QString&) { return true; });
    window_->command(kCommandCheckUpdate);
    setQuestionAsker(previous);
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Загруженный файл logopak.dll поврежден. Оставлен прежний модуль.")});
    EXPECT_FALSE(QFile::exists(dataFile("logopak.new")));
    // The module that loads after the refusal is still version 105.
    LogoModule module;
    EXPECT_EQ(module.version, 105) << "the old module still loads";
}

TEST_F(Install, InstallerIsOpenedOnlyWhenItsSignatureVerifies)
{
    writeWholeFile(home_.file(QStringLiteral("setup.bin")), QByteArray(4000, 'i'));
    ASSERT_TRUE(copySigned(home_.file(QStringLiteral("setup.bin")), publisher() + QStringLiteral("/teleorb.cab"),
                           keys_.privateKey, SignedKind::Installer, 201));
    QByteArray good = readWholeFile(publisher() + QStringLiteral("/teleorb.cab"));
    // Changing one byte of the signed installer makes its signature fail.
    QByteArray tampered = good;
    tampered[10] = 'X';
    writeWholeFile(publisher() + QStringLiteral("/teleorb.cab"), tampered);
    writeWholeFile(publisher() + QStringLiteral("/versions"), "program=201\nlogos=105\n");
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    useServer(server);
    start(demoTvFile(14, 7));
    QList<QUrl> opened;
    // The opener records each URL instead of opening it, and the asker says yes to the update
    // offer.
    DocumentOpener previousOpener = setDocumentOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    QuestionAsker previous = setQuestionAsker([](QWidget*, const QString&) { return true; });

    // cancelFailures closes the failure dialog and keeps its text, so the check can end and
    // failures_ holds the one failure.
    cancelFailures();
    window_->command(kCommandCheckUpdate);
    EXPECT_EQ(failures_, QStringList{QStringLiteral("Ошибка загрузки данных")});
    EXPECT_TRUE(opened.isEmpty()) << "an installer that does not verify is never opened";
    // After the refused installer, updateMode is 0, nothing was stored in the data folder and the
    // window stays shown.
    EXPECT_EQ(shellState().updateMode, 0);
    EXPECT_FALSE(QFile::exists(dataFile("teleorb.cab")));
    EXPECT_TRUE(window_->isVisible());

    // With the good file served, the same check must open the installer exactly once from the data
    // folder. The stored file must hold the 4000 original bytes without the signature, and then
    // the window hides within 5 seconds.
    writeWholeFile(publisher() + QStringLiteral("/teleorb.cab"), good);
    window_->command(kCommandCheckUpdate);
    setQuestionAsker(previous);
    setDocumentOpener(previousOpener);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(dataFile("teleorb.cab")));
    EXPECT_EQ(readWholeFile(dataFile("teleorb.cab")), QByteArray(4000, 'i'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 5000)) << "the program makes way";
}

// The outcome of one orbpack run: the exit status, or -1 after an abnormal exit, and standard
// output only.
struct ToolRun {
    int exitCode = -1;
    QString out;
};

TEST_F(Install, OrbpackDownloadInstallsForTheProgramFolder)
{
    QByteArray served = demoTvFile(14, 7);
    writeWholeFile(publisher() + QStringLiteral("/chanels.dat"), served);
    writeWholeFile(publisher() + QStringLiteral("/cinema.dat"), demoCinemaFile());
    OrbServe server(publisher());
    ASSERT_FALSE(server.url().isEmpty());
    // Each run is a fresh process with the fixture's user setup, pointed at this server.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(userEnvironment(home_, server.url()));
        p.start(buildProgramFolder() + QStringLiteral("orbpack"), QStringList{QStringLiteral("download")} + args);
        p.waitForFinished(60000);
        return ToolRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                       QString::fromUtf8(p.readAllStandardOutput())};
    };
    // With no argument the tool loads TV data: chanels.dat receives the served file and the output
    // is exactly two lines.
    ToolRun r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Загружаем данные\nДанные успешно загружены\n"));
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), served);

    // --tv right after finds the data current and still exits 0.
    r = run({QStringLiteral("--tv")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("Загружаем данные\nСообщение: У Вас актуальная версия базы\n"));

    // --cinema installs the served cinema.dat.
    r = run({QStringLiteral("--cinema")});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(readWholeFile(dataFile("cinema.dat")), demoCinemaFile());

    // The server now offers program 201 with a teleorb.cab of 100 unsigned bytes.
    writeWholeFile(publisher() + QStringLiteral("/versions"), "program=201\nlogos=105\n");
    writeWholeFile(publisher() + QStringLiteral("/teleorb.cab"), QByteArray(100, 'c'));
    r = run({QStringLiteral("--check")});
    EXPECT_EQ(r.exitCode, 1) << "an offer declined installs nothing";
    EXPECT_EQ(r.out, QStringLiteral("Загружаем данные\nСообщение: Вышла новая версия ORB. Обновить? Нет\n"));
    // Even when accepted with --yes, the unsigned installer ends in a load error and is not
    // written into the data folder.
    r = run({QStringLiteral("--check"), QStringLiteral("--yes")});
    EXPECT_EQ(r.exitCode, 1) << "an unsigned installer is not downloaded";
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("Ошибка загрузки данных\n"))) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(dataFile("teleorb.cab")));

    // Naming both categories is a usage error with status 2.
    EXPECT_EQ(run({QStringLiteral("--tv"), QStringLiteral("--cinema")}).exitCode, 2);
}

}  // namespace
