// teleorb started as a user starts it: a fresh folder, then a second copy.
#include "orbpack/containerwriter.h"
#include "orbpack/demodata.h"
#include "orbpack/tvwriter.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(Program, FirstStartWritesSettingsAndSecondStartDefers)
{
    ScratchHome home(true);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBISCOPE_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString ini = home.file(QStringLiteral("teleorb.ini"));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(ini) && waited.elapsed() < 10000)
        QTest::qWait(50);
    QTest::qWait(500);  // the first copy is listening once its window is up
    QByteArray settings = readWholeFile(ini);
    EXPECT_EQ(settings.count('\n'), 30);
    EXPECT_TRUE(settings.startsWith("StartCategory=1\n"));
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("ORBBase"))).isDir());

    QProcess second;
    second.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    second.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running) << "one window stays: the first copy";

    first.terminate();
    if (!first.waitForFinished(5000))
        first.kill();
    first.waitForFinished(2000);
}

TEST(Program, ExitsAfterItsFirstPaintWhenAsked)
{
    ScratchHome home(true);
    QDir().mkpath(home.file(QStringLiteral("ORBBase")));
    QByteArray payload;
    ASSERT_TRUE(buildTvPayload(makeDemoTv(QDate(2026, 12, 14), 7), payload, nullptr));
    writeWholeFile(home.file(QStringLiteral("ORBBase/chanels.dat")), packContainer(payload));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBISCOPE_HOME"), home.path());
    env.insert(QStringLiteral("ORBISCOPE_NOW"), QStringLiteral("2026-12-16T20:05"));
    env.insert(QStringLiteral("ORBISCOPE_EXIT_AFTER_PAINT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(buildProgramFolder() + QStringLiteral("teleorb"), {});
    ASSERT_TRUE(program.waitForFinished(60000)) << "still running";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("teleorb.ini"))));
}

}  // namespace
