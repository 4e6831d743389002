// The download worker against answers no well-behaved publisher gives: a
// slow trickle, HTTP statuses other than 200, answers to another request,
// oversized claims, and code signed for another kind or an older version.
#include "platform/filewriter.h"
#include "platform/oledate.h"
#include "scriptedserver.h"
#include "serverfixture.h"
#include "testsupport.h"
#include "update/downloadworker.h"
#include "update/protocol.h"
#include "update/signature.h"
#include "update/updatestatus.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The answer that carries a data file: its header, then the file after its
// 7 magic bytes.
QByteArray dataAnswer(const QByteArray& file, int code = 1)
{
    return answerHeader(3, code, std::uint32_t(file.size() - 7 - 4)) + file.mid(7);
}

QByteArray codeAnswer(int code, const QByteArray& file)
{
    return answerHeader(2, code, std::uint32_t(file.size() - 4)) + file;
}

class Answers : public ::testing::Test {
protected:
    Answers() : home_(true)
    {
        QDir().mkpath(data());
        keys_ = makeTestKeys(home_.path(), QStringLiteral("publisher"));
        QFile::copy(keys_.trusted, home_.file(QString::fromLatin1(kTrustedKeysName)));
    }
    QString data() const { return home_.file(QStringLiteral("ORBBase")); }
    QString dataFile(const char* name) const { return data() + u'/' + QString::fromLatin1(name); }

    DownloadJob job(const QString& server, int kind = kRequestData, int view = 1)
    {
        return testJob(home_.path(), server, kind, view);
    }
    QStringList files() const { return QDir(data()).entryList(QDir::Files); }

    // A file signed by the publisher as code of the kind and version.
    QByteArray signedCode(const QByteArray& bytes, SignedKind kind, std::uint32_t version)
    {
        const QString plain = home_.file(QStringLiteral("plain.bin"));
        const QString signedPath = home_.file(QStringLiteral("signed.bin"));
        writeWholeFile(plain, bytes);
        EXPECT_TRUE(copySigned(plain, signedPath, keys_.privateKey, kind, version));
        return readWholeFile(signedPath);
    }

    ScratchHome home_;
    TestKeys keys_;
};

TEST(DownloadDefaults, TheStallLimitIsThirtySecondsWithoutAByte)
{
    EXPECT_EQ(DownloadJob{}.stallSeconds, 30);
}

TEST(DownloadDefaults, AWholeAnswerMayTakeTenMinutesUnlessTheEnvironmentSaysLess)
{
    qunsetenv("ORBISCOPE_TRANSFER_DEADLINE");
    EXPECT_EQ(DownloadJob{}.deadlineSeconds, 600);
    for (const char* bad : {"0", "-5", "soon"}) {
        qputenv("ORBISCOPE_TRANSFER_DEADLINE", bad);
        EXPECT_EQ(DownloadJob{}.deadlineSeconds, 600) << bad;
    }
    qputenv("ORBISCOPE_TRANSFER_DEADLINE", "7");
    EXPECT_EQ(DownloadJob{}.deadlineSeconds, 7);
    qunsetenv("ORBISCOPE_TRANSFER_DEADLINE");
}

// A byte now and then keeps the stall clock from ever running out; the
// deadline of the whole answer ends it all the same, and leaves no file.
TEST_F(Answers, ATrickleEndsAtTheDeadlineOfTheWholeAnswer)
{
    const QByteArray body = dataAnswer(demoTvFile());
    ScriptedServer server({ScriptedReply{"200 OK", body, int(body.size() / 40) + 1, 200}});
    ASSERT_FALSE(server.url().isEmpty());
    DownloadJob j = job(server.url());
    j.stallSeconds = 1;
    j.deadlineSeconds = 2;
    RecordingHost host;
    const auto start = std::chrono::steady_clock::now();
    DownloadOutcome out = runDownload(j, host);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(6)) << "not the whole trickle of 8 s";
    EXPECT_EQ(out.status, kStatusLoadError);
    EXPECT_EQ(out.updateMode, 0);
    EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
}

// The stall clock restarts with every byte: an answer that takes three
// times the limit to arrive, a piece every quarter of it, completes; one
// that pauses longer than the limit ends as a loading error. (The limit is
// one second here so the test takes seconds, not minutes.)
TEST_F(Answers, ASlowTrickleCompletesAndOnlyAPauseStalls)
{
    const QByteArray tv = demoTvFile();
    const QByteArray body = dataAnswer(tv);
    {
        ScriptedServer server({ScriptedReply{"200 OK", body, int(body.size() / 12) + 1, 250}});
        ASSERT_FALSE(server.url().isEmpty());
        DownloadJob j = job(server.url());
        j.stallSeconds = 1;
        RecordingHost host;
        const auto start = std::chrono::steady_clock::now();
        DownloadOutcome out = runDownload(j, host);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << "a real trickle";
        EXPECT_EQ(out.status, kStatusLoaded);
        EXPECT_EQ(out.updateMode, 1);
        EXPECT_EQ(readWholeFile(dataFile("_chanels.dat")), tv);
        QFile::remove(dataFile("_chanels.dat"));
    }
    {
        ScriptedServer server({ScriptedReply{"200 OK", body, int(body.size() / 2) + 1, 1600}});
        ASSERT_FALSE(server.url().isEmpty());
        DownloadJob j = job(server.url());
        j.stallSeconds = 1;
        RecordingHost host;
        DownloadOutcome out = runDownload(j, host);
        EXPECT_EQ(out.status, kStatusLoadError);
        EXPECT_EQ(out.updateMode, 0);
        EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
    }
}

// Only a 200 answer is read; the body of an error page or a redirect is
// never acted on, however valid it looks.
TEST_F(Answers, OnlyAnHttp200AnswerIsRead)
{
    const QByteArray body = dataAnswer(demoTvFile());
    struct Case {
        QByteArray status;
        int expected;
    } cases[] = {{"500 Internal Server Error", kStatusLoadError},
                 {"302 Found\r\nLocation: http://127.0.0.1:1/", kStatusLoadError},
                 {"404 Not Found", kStatusLoadError},
                 {"204 No Content", kStatusLoadError},
                 {"200 OK", kStatusLoaded}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        ScriptedServer server({ScriptedReply{c.status, body}});
        ASSERT_FALSE(server.url().isEmpty());
        RecordingHost host;
        DownloadOutcome out = runDownload(job(server.url()), host);
        EXPECT_EQ(out.status, c.expected);
        if (c.expected != kStatusLoaded) {
            EXPECT_EQ(out.updateMode, 0);
            EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
        }
        EXPECT_EQ(server.targets().size(), 1) << "no redirect is followed";
    }
    // A message in an error page is not the server's word either.
    ScriptedServer server({ScriptedReply{"503 Service Unavailable", answerHeader(0, 2, 0) + QByteArray(4, '\0')}});
    RecordingHost host;
    DownloadOutcome out = runDownload(job(server.url()), host);
    EXPECT_EQ(out.status, kStatusLoadError);
    EXPECT_TRUE(host.messages.isEmpty());
}

// A file is taken only in answer to the request that asked for it, and a
// data answer only up to what listings need.
TEST_F(Answers, AnswersToAnotherRequestAreRefusedAndLeaveNoFile)
{
    const QByteArray module = signedCode(QByteArray(3000, 'm'), SignedKind::LogoModule, 106);
    const QByteArray installer = signedCode(QByteArray(3000, 'i'), SignedKind::Installer, 201);
    const QByteArray question = answerHeader(1, 0, 0) + QByteArray(4, '\0');
    const QByteArray logoQuestion = answerHeader(1, 1, 0) + QByteArray(4, '\0');
    struct Case {
        const char* name;
        int kind;
        int view;
        QList<QByteArray> replies;
    } cases[] = {
        {"cinema data to a TV request", kRequestData, 1, {dataAnswer(demoCinemaFile(), 2)}},
        {"TV data to a cinema request", kRequestData, 2, {dataAnswer(demoTvFile(), 1)}},
        {"a logo module to a data request", kRequestData, 1, {codeAnswer(1, module)}},
        {"an installer to a data request", kRequestData, 1, {codeAnswer(0, installer)}},
        {"an offer to a data request", kRequestData, 1, {question, codeAnswer(0, installer)}},
        {"data to an update check", kRequestCheck, 1, {dataAnswer(demoTvFile(), 1)}},
        {"a logo module to an update check", kRequestCheck, 1, {codeAnswer(1, module)}},
        {"a logo module after Yes to the program", kRequestCheck, 1, {question, codeAnswer(1, module)}},
        {"an installer after Yes to the logos", kRequestCheck, 1, {logoQuestion, codeAnswer(0, installer)}},
        {"an offer after Yes to an offer", kRequestCheck, 1, {question, logoQuestion, codeAnswer(1, module)}},
        {"a data answer over 64 MB", kRequestData, 1,
         {answerHeader(3, 1, std::uint32_t(kMaxDataAnswer - 3)) + demoTvFile().mid(7)}},
        {"a logo module claiming 4 GB", kRequestLogos, 1, {answerHeader(2, 1, 0xFFFFFFF0u) + module}},
        {"an installer over 64 MB", kRequestInstaller, 1,
         {answerHeader(2, 0, std::uint32_t(kMaxCodeAnswer - 3)) + installer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ScriptedReply> replies;
        for (const QByteArray& r : c.replies)
            replies << ScriptedReply{"200 OK", r};
        ScriptedServer server(replies);
        ASSERT_FALSE(server.url().isEmpty());
        RecordingHost host;
        host.answers = {true, true, true};
        DownloadOutcome out = runDownload(job(server.url(), c.kind, c.view), host);
        EXPECT_EQ(out.status, kStatusLoadError);
        EXPECT_EQ(out.updateMode, 0);
        EXPECT_EQ(host.range, -1) << "no file was ever made";
        EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
    }
    // The limit itself is taken.
    ScriptedServer server({ScriptedReply{"200 OK", answerHeader(3, 1, std::uint32_t(kMaxDataAnswer - 4))}});
    RecordingHost host;
    DownloadOutcome out = runDownload(job(server.url()), host);
    EXPECT_EQ(host.range, qint64(kMaxDataAnswer)) << "opened for the body";
    EXPECT_EQ(out.status, kStatusLoadError) << "and refused when it ended short";
    EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
}

// The signature covers what the file is and its version: a module signed as
// an installer, an installer signed as a module, or code no newer than the
// installed one is refused, whoever signed it.
TEST_F(Answers, SignedCodeMustBeOfItsKindAndNewer)
{
    const QByteArray moduleBytes(3000, 'm');
    const QByteArray installerBytes(3000, 'i');
    struct Case {
        const char* name;
        int offer;  // 0 program, 1 logos
        QByteArray file;
        bool taken;
    } cases[] = {
        {"a newer module", 1, signedCode(moduleBytes, SignedKind::LogoModule, 106), true},
        {"the installed module's version", 1, signedCode(moduleBytes, SignedKind::LogoModule, 105), false},
        {"an older module", 1, signedCode(moduleBytes, SignedKind::LogoModule, 104), false},
        {"an installer signed as the module", 1, signedCode(moduleBytes, SignedKind::Installer, 106), false},
        {"a newer program", 0, signedCode(installerBytes, SignedKind::Installer, kProgramVersion + 1), true},
        {"the running program's version", 0, signedCode(installerBytes, SignedKind::Installer, kProgramVersion),
         false},
        {"a module signed as the installer", 0, signedCode(installerBytes, SignedKind::LogoModule, 999), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({ScriptedReply{"200 OK", answerHeader(1, c.offer, 0) + QByteArray(4, '\0')},
                               ScriptedReply{"200 OK", codeAnswer(c.offer == 0 ? 0 : 1, c.file)}});
        ASSERT_FALSE(server.url().isEmpty());
        RecordingHost host;
        host.answers = {true};
        DownloadOutcome out = runDownload(job(server.url(), kRequestCheck), host);
        const char* stored = c.offer == 0 ? "teleorb.cab" : "logopak.new";
        if (c.taken) {
            EXPECT_EQ(out.status, kStatusLoaded);
            EXPECT_EQ(out.updateMode, c.offer == 0 ? 2 : 3);
            EXPECT_EQ(readWholeFile(dataFile(stored)), c.offer == 0 ? installerBytes : moduleBytes);
            QFile::remove(dataFile(stored));
        } else {
            EXPECT_EQ(out.status, kStatusLoadError);
            EXPECT_EQ(out.updateMode, 0);
        }
        EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
    }
}

}  // namespace
