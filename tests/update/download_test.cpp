// orbpack download as a cron job sees it: the exit status and the last line
// for every answer type and code of the protocol, the transport's failures,
// a missing program folder and a wrong command line.
#include "orbpack/containerwriter.h"
#include "orbpack/tvwriter.h"
#include "scriptedserver.h"
#include "serverfixture.h"
#include "shell/updateinstall.h"
#include "testsupport.h"
#include "update/protocol.h"
#include "update/signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a type-3 answer from a packed listings file: the file's first 7 bytes are dropped, the
// rest follows the header, and the header's length field counts 4 bytes fewer than follow it. For
// a 1000-byte file the field is 989 and 993 bytes follow. The same 4-byte gap holds in codeAnswer
// and bare.
QByteArray dataAnswer(const QByteArray& file, int code)
{
    return answerHeader(3, code, std::uint32_t(file.size() - 7 - 4)) + file.mid(7);
}

// Builds a type-2 answer that carries the whole file after the header; a 4000-byte signed file
// gives a length field of 3996. In the cases below, codes 0 and 1 carry the installer and the logo
// module, and code 2 ends in a load error.
QByteArray codeAnswer(int code, const QByteArray& file)
{
    return answerHeader(2, code, std::uint32_t(file.size() - 4)) + file;
}

// Builds an answer with no payload: a zero length field followed by four zero bytes. The cases use
// it for message answers (type 0), offers (type 1) and the unknown type 4.
QByteArray bare(int type, int code)
{
    return answerHeader(type, code, 0) + QByteArray(4, '\0');
}

// What one orbpack run printed. exitCode stays -1 when the process did not exit normally, so a
// crash never matches an expected status.
struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
    // Trims before splitting so a trailing newline does not make the last line empty; with no
    // output at all the result is an empty string.
    QString lastLine() const { return out.trimmed().split(u'\n').last(); }
};

// Each test gets a fresh scratch home holding the ORBBase data folder, test keys whose trusted
// half is installed under kTrustedKeysName, and a teleorb.ini with account 12345 and its password
// digest, so orbpack download finds a complete user setup.
class OrbpackDownload : public ::testing::Test {
protected:
    OrbpackDownload() : home_(true)
    {
        QDir().mkpath(data());
        keys_ = makeTestKeys(home_.path(), QStringLiteral("publisher"));
        QFile::copy(keys_.trusted, home_.file(QString::fromLatin1(kTrustedKeysName)));
        writeWholeFile(home_.file(QStringLiteral("teleorb.ini")),
                       "Login=12345\nPass=" + accountDigest(QStringLiteral("secret")).toLatin1() + "\n");
    }
    // The data folder every check looks into; it lies inside the scratch home and the constructor
    // creates it.
    QString data() const { return home_.file(QStringLiteral("ORBBase")); }
    QString dataFile(const char* name) const { return data() + u'/' + QString::fromLatin1(name); }

    // Runs orbpack download with args against server and waits up to 60 seconds before reading
    // both streams. A non-empty home replaces any ORBISCOPE_HOME in the environment
    // userEnvironment built; the missing-folder case uses this to point the tool somewhere that
    // does not exist.
    ToolResult run(const QStringList& args, const QString& server, const QString& home = {})
    {
        QProcess p;
        QProcessEnvironment env = userEnvironment(home_, server);
        if (!home.isEmpty())
            env.insert(QStringLiteral("ORBISCOPE_HOME"), home);
        p.setProcessEnvironment(env);
        p.start(buildProgramFolder() + QStringLiteral("orbpack"), QStringList{QStringLiteral("download")} + args);
        p.waitForFinished(60000);
        return ToolResult{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // Signs from with the test private key as kind and version into signed.bin and returns its
    // bytes. Every call overwrites the same file, so the bytes are read at once and the installer,
    // module and broken module of the first test stay distinct.
    QByteArray signedCode(const QString& from, SignedKind kind, std::uint32_t version)
    {
        const QString to = home_.file(QStringLiteral("signed.bin"));
        EXPECT_TRUE(copySigned(from, to, keys_.privateKey, kind, version));
        return readWholeFile(to);
    }

    ScratchHome home_;
    TestKeys keys_;
};

TEST_F(OrbpackDownload, EveryOutcomeHasItsExitStatusAndLastLine)
{
    const QByteArray tv = demoTvFile();
    const QByteArray cinema = demoCinemaFile();
    // setup.bin holds 4000 arbitrary bytes. Signed as an installer one version above
    // kProgramVersion, it is an installer the tool should accept; signed as logo module 107, it
    // verifies but cannot load as a module.
    writeWholeFile(home_.file(QStringLiteral("setup.bin")), QByteArray(4000, 'i'));
    const QByteArray installer =
        signedCode(home_.file(QStringLiteral("setup.bin")), SignedKind::Installer, kProgramVersion + 1);
    // The real logopak_v106.dll from the build folder, signed as version 106, both verifies and
    // loads.
    const QByteArray module =
        signedCode(buildProgramFolder() + QStringLiteral("logopak_v106.dll"), SignedKind::LogoModule, 106);
    const QByteArray brokenModule = signedCode(home_.file(QStringLiteral("setup.bin")), SignedKind::LogoModule, 107);
    const QString succeeded = QStringLiteral("Данные успешно загружены");
    const QString loadError = QStringLiteral("Ошибка загрузки данных");
    const QString none;
    const QStringList check{QStringLiteral("--check")};
    const QStringList checkYes{QStringLiteral("--check"), QStringLiteral("--yes")};
    // One run of the tool: the arguments after download, the server's replies in order, and the
    // expected exit status and final output line. A message answer gives status 0 only where it
    // fits the request (0/2 for data, 0/1 for a check). An offer is taken only with --check --yes.
    // Any code or data answer nobody asked for is a load error.
    struct Case {
        const char* name;
        QStringList args;
        QList<QByteArray> replies;
        int exitCode;
        QString lastLine;
    } cases[] = {
        {"0/0 to data", {}, {bare(0, 0)}, 1, QStringLiteral("Сайт временно недоступен")},
        {"0/0 to a check", check, {bare(0, 0)}, 1, QStringLiteral("Сайт временно недоступен")},
        {"0/1 to data", {}, {bare(0, 1)}, 1, QStringLiteral("Сообщение: Обновлений нет")},
        {"0/1 to a check", check, {bare(0, 1)}, 0, QStringLiteral("Сообщение: Обновлений нет")},
        {"0/2 to data", {}, {bare(0, 2)}, 0, QStringLiteral("Сообщение: У Вас актуальная версия базы")},
        {"0/2 to a check", check, {bare(0, 2)}, 1, QStringLiteral("Сообщение: У Вас актуальная версия базы")},
        {"0/3 to data", {}, {bare(0, 3)}, 1, QStringLiteral("Сообщение: Данные для Вашей подписки отсутствуют")},
        {"0/4", {}, {bare(0, 4)}, 1, loadError},
        {"1/0 declined", check, {bare(1, 0)}, 1, QStringLiteral("Сообщение: Вышла новая версия ORB. Обновить? Нет")},
        {"1/0 accepted", checkYes, {bare(1, 0), codeAnswer(0, installer)}, 0,
         QStringLiteral("Установочный файл: ") + dataFile("teleorb.cab")},
        {"1/0 accepted, then 0/0", checkYes, {bare(1, 0), bare(0, 0)}, 1, QStringLiteral("Сайт временно недоступен")},
        {"1/1 declined", check, {bare(1, 1)}, 1, QStringLiteral("Сообщение: Обновить файл иконок? Нет")},
        {"1/1 accepted", checkYes, {bare(1, 1), codeAnswer(1, module)}, 0, succeeded},
        {"1/1 accepted, a signed module that does not load", checkYes, {bare(1, 1), codeAnswer(1, brokenModule)}, 1,
         QStringLiteral("Ошибка: Загруженный файл logopak.dll поврежден. Оставлен прежний модуль.")},
        {"1/2", checkYes, {bare(1, 2)}, 1, loadError},
        {"1/0 to data", {QStringLiteral("--yes")}, {bare(1, 0), codeAnswer(0, installer)}, 1, loadError},
        {"2/0 unasked", {}, {codeAnswer(0, installer)}, 1, loadError},
        {"2/1 unasked", check, {codeAnswer(1, module)}, 1, loadError},
        {"2/2", {}, {codeAnswer(2, installer)}, 1, loadError},
        {"3/1 to TV", {}, {dataAnswer(tv, 1)}, 0, succeeded},
        {"3/1 not listings", {}, {dataAnswer(packContainer(QByteArray(5000, 'x')), 1)}, 1,
         QStringLiteral("Ошибка: Загруженный файл с данными поврежден. Старые данные сохранены.")},
        {"3/2 to TV", {}, {dataAnswer(cinema, 2)}, 1, loadError},
        {"3/2 to cinemas", {QStringLiteral("--cinema")}, {dataAnswer(cinema, 2)}, 0, succeeded},
        {"3/1 to cinemas", {QStringLiteral("--cinema")}, {dataAnswer(tv, 1)}, 1, loadError},
        {"3/1 to a check", check, {dataAnswer(tv, 1)}, 1, loadError},
        {"3/3", {}, {dataAnswer(tv, 3)}, 1, loadError},
        {"4/1", {}, {bare(4, 1)}, 1, loadError},
        {"short", {}, {bare(0, 2).left(12)}, 1, loadError},
        {"short body", {}, {dataAnswer(tv, 1).chopped(1)}, 1, loadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both listing files are removed before each case, so a file installed by an earlier case
        // cannot change what this run asks for or reports.
        QFile::remove(dataFile("chanels.dat"));
        QFile::remove(dataFile("cinema.dat"));
        QList<ScriptedReply> replies;
        for (const QByteArray& r : c.replies)
            replies << ScriptedReply{"200 OK", r};
        // A new server per case serves exactly this case's replies, each with status 200, which
        // keeps transport errors out of this test.
        ScriptedServer server(replies);
        ASSERT_FALSE(server.url().isEmpty());
        ToolResult r = run(c.args, server.url());
        // Both streams are attached so that a wrong status shows what the tool printed.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.lastLine(), c.lastLine) << r.out.toStdString();
        // The success word must appear in the output exactly when the final line is the success
        // line, so a failing run may not have printed success on an earlier line either.
        EXPECT_EQ(r.out.contains(QStringLiteral("успешно")), c.lastLine == succeeded) << r.out.toStdString();
        // After the three names a run may leave are removed, any other file in the data folder was
        // left by the run and fails the case.
        QStringList left = QDir(data()).entryList(QDir::Files);
        left.removeAll(QStringLiteral("chanels.dat"));
        left.removeAll(QStringLiteral("cinema.dat"));
        left.removeAll(QStringLiteral("teleorb.cab"));
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        // teleorb.cab is removed only after the check, so an installer written by an accepted
        // offer counts as allowed but does not carry over into the next case.
        QFile::remove(dataFile("teleorb.cab"));
    }
}

TEST_F(OrbpackDownload, TransportFailuresAMissingFolderAndAWrongCommandLine)
{
    {
        // A 500 status ends in a load error even though its body is a valid up-to-date message, so
        // the body of a failed response is not taken as an answer.
        ScriptedServer server({ScriptedReply{"500 Internal Server Error", bare(0, 2)}});
        ToolResult r = run({}, server.url());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.lastLine(), QStringLiteral("Ошибка загрузки данных"));
    }
    // The server is destroyed at the end of its block, so gone is a URL where nothing listens; the
    // run ends with a connection error rather than a load error.
    QString gone;
    {
        ScriptedServer server({});
        gone = server.url();
    }
    ToolResult r = run({}, gone);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lastLine(), QStringLiteral("Ошибка соединения"));

    // A program folder that does not exist: nothing is asked, nothing made.
    ScriptedServer server({ScriptedReply{"200 OK", bare(0, 2)}});
    // ORBISCOPE_HOME points to a folder that was never made.
    const QString missing = home_.file(QStringLiteral("no/such/folder"));
    r = run({}, server.url(), missing);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_EQ(r.lastLine(),
              QStringLiteral("Ошибка: Не найден путь к базам. Проверьте путь, указанный в настройках программы."));
    EXPECT_FALSE(r.out.contains(QStringLiteral("успешно")));
    // No request reached the server, so the folder is checked before anything is sent.
    EXPECT_TRUE(server.targets().isEmpty());

    // Two categories, two answers to the offer, a repeated flag, an unknown option and a stray
    // argument are each usage errors. Each must give status 2, nothing on standard output and
    // usage text naming orbpack download on standard error.
    for (const QStringList& args : {QStringList{QStringLiteral("--tv"), QStringLiteral("--cinema")},
                                    QStringList{QStringLiteral("--yes"), QStringLiteral("--no")},
                                    QStringList{QStringLiteral("--check"), QStringLiteral("--check")},
                                    QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("extra")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        r = run(args, server.url());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QStringLiteral("orbpack download")))
            << r.err.toStdString();
    }
    // The same server saw the missing-folder run and all five usage errors, so an empty list means
    // none of them sent a request.
    EXPECT_TRUE(server.targets().isEmpty());

    // Help is not an error: status 0, and the text, including its exit status section, goes to
    // standard output.
    r = run({QStringLiteral("--help")}, server.url());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Exit status:")));
}

// Two downloads into one folder at once: the second waits for the first and
// both end well, with no file of either left over.
TEST_F(OrbpackDownload, TwoAtOnceOnOneFolderBothSucceed)
{
    const QByteArray tv = demoTvFile();
    const QByteArray body = dataAnswer(tv, 1);
    ScriptedServer server({ScriptedReply{"200 OK", body, int(body.size() / 4) + 1, 150}});
    ASSERT_FALSE(server.url().isEmpty());
    QProcess first;
    const QProcessEnvironment env = userEnvironment(home_, server.url());
    first.setProcessEnvironment(env);
    QProcess second;
    second.setProcessEnvironment(env);
    // Both processes start before either is waited on, so they run at the same time against the
    // same data folder and the same server.
    first.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("download")});
    second.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("download")});
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardOutput().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), tv);
    // The folder is compared as a whole list, so any file besides chanels.dat left by either
    // process fails the test.
    EXPECT_EQ(QDir(data()).entryList(QDir::Files), QStringList{QStringLiteral("chanels.dat")});
}

// A second download says on standard error that it waits for the first,
// then goes on once the first is done.
TEST_F(OrbpackDownload, ASecondDownloadSaysItWaitsForTheFirst)
{
    const QByteArray tv = demoTvFile();
    ScriptedServer server({ScriptedReply{"200 OK", dataAnswer(tv, 1)}});
    ASSERT_FALSE(server.url().isEmpty());
    // The lock is held through a unique_ptr so that reset below can release it in the middle of
    // the test, while the tool is waiting.
    auto held = std::make_unique<DownloadLock>(data());
    ASSERT_TRUE(held->tryLock());
    QProcess waiting;
    waiting.setProcessEnvironment(userEnvironment(home_, server.url()));
    waiting.start(buildProgramFolder() + QStringLiteral("orbpack"), {QStringLiteral("download")});
    QByteArray err;
    // Polls standard error in 100-millisecond steps, at most 100 times, until the waiting notice
    // arrives. The expected text uses the data folder's canonical path, as the tool reports it.
    for (int i = 0; i < 100 && !err.contains("waiting"); ++i) {
        waiting.waitForReadyRead(100);
        err += waiting.readAllStandardError();
    }
    EXPECT_EQ(err, "orbpack: another download into " + QFileInfo(data()).canonicalFilePath().toUtf8() +
                       " is running; waiting for it to end\n");
    // Still running at this point means the tool waits on the lock instead of giving up.
    EXPECT_EQ(waiting.state(), QProcess::Running);
    // Releasing the lock must let the waiting run go on, download and install the listing with
    // status 0.
    held.reset();
    ASSERT_TRUE(waiting.waitForFinished(60000));
    EXPECT_EQ(waiting.exitCode(), 0) << waiting.readAllStandardOutput().toStdString();
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), tv);
}

// A data answer that loads but holds no programme is not installed: the old
// listing stays byte for byte and the exit status says it failed.
TEST_F(OrbpackDownload, AnAnswerWithoutAProgrammeKeepsTheOldListing)
{
    // A listing with one day and one channel but no programme. buildTvPayload still builds it, so
    // the container is well formed and only its content is empty.
    TvSource nothing;
    nothing.days = {QDate(2026, 12, 16)};
    nothing.channels = {{1, 0, QStringLiteral("Первый")}};
    QByteArray payload;
    ASSERT_TRUE(buildTvPayload(nothing, payload, nullptr));
    ScriptedServer server({ScriptedReply{"200 OK", dataAnswer(packContainer(payload), 1)}});
    ASSERT_FALSE(server.url().isEmpty());
    // The old listing differs from what the server offers, so the byte comparison below shows it
    // was not touched.
    const QByteArray old = demoTvFile(1, 3);
    writeWholeFile(dataFile("chanels.dat"), old);
    ToolResult r = run({QStringLiteral("--tv")}, server.url());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QString::fromUtf16(kEmptyDownloadText))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("успешно"))) << r.out.toStdString();
    EXPECT_EQ(readWholeFile(dataFile("chanels.dat")), old);
    EXPECT_EQ(QDir(data()).entryList(QDir::Files), QStringList{QStringLiteral("chanels.dat")});
}

}  // namespace

namespace {

// orbpack sign writes what the program verifies: the kind and version given
// on its command line, and nothing without them.
TEST_F(OrbpackDownload, SignNamesTheKindAndVersionTheProgramChecks)
{
    // sign needs no server or user setup, so the process keeps the test's own environment. The
    // lambda returns the exit status, or -1 after an abnormal exit, and allows 30 seconds to
    // finish.
    auto sign = [&](const QStringList& args) {
        QProcess p;
        p.start(buildProgramFolder() + QStringLiteral("orbpack"), QStringList{QStringLiteral("sign")} + args);
        p.waitForFinished(30000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString file = home_.file(QStringLiteral("module.bin"));
    // The wrong command lines in turn lack a kind, lack a version, give version 0, and name two
    // kinds. Each must end with status 2 and leave the file exactly as written.
    for (const QStringList& wrong :
         {QStringList{keys_.privateKey, file}, QStringList{QStringLiteral("--logos"), keys_.privateKey, file},
          QStringList{QStringLiteral("--logos"), QStringLiteral("--version"), QStringLiteral("0"), keys_.privateKey,
                      file},
          QStringList{QStringLiteral("--logos"), QStringLiteral("--installer"), QStringLiteral("--version"),
                      QStringLiteral("5"), keys_.privateKey, file}}) {
        SCOPED_TRACE(wrong.join(u' ').toStdString());
        // The file is rewritten before each run, so a run that did change it cannot hide what a
        // later run does.
        writeWholeFile(file, QByteArray(1000, 'm'));
        EXPECT_EQ(sign(wrong), 2);
        EXPECT_EQ(readWholeFile(file), QByteArray(1000, 'm'));
    }
    // Each case signs the same 1000 bytes as logo module 106 and verifies them against an expected
    // kind and installed version. Installed 105 gives Good, installed 106 gives NotNewer, and
    // expecting an installer gives WrongKind.
    struct Case {
        SignedKind expected;
        std::uint32_t installed;
        SignatureCheck check;
    } cases[] = {{SignedKind::LogoModule, 105, SignatureCheck::Good},
                 {SignedKind::LogoModule, 106, SignatureCheck::NotNewer},
                 {SignedKind::Installer, 0, SignatureCheck::WrongKind}};
    // The file is written and signed anew in each case. The size check expects a Good verification
    // to leave only the 1000 original bytes, while any other result leaves the
    // kSignatureTrailerSize-byte trailer appended.
    for (const Case& c : cases) {
        writeWholeFile(file, QByteArray(1000, 'm'));
        ASSERT_EQ(sign({QStringLiteral("--logos"), QStringLiteral("--version"), QStringLiteral("106"), keys_.privateKey,
                        file}),
                  0);
        EXPECT_EQ(verifySignedFile(file, keys_.trusted, c.expected, c.installed), c.check);
        EXPECT_EQ(readWholeFile(file).size(), c.check == SignatureCheck::Good ? 1000 : 1000 + kSignatureTrailerSize);
    }
}

}  // namespace
