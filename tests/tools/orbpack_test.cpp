// orbpack driven as a user runs it.
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun orbpack(const QStringList& args)
{
    QProcess p;
    p.start(buildProgramFolder() + QStringLiteral("orbpack"), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

class Orbpack : public ::testing::Test {
protected:
    QString file(const char* name) { return home_.file(QString::fromLatin1(name)); }
    QByteArray packed(const QByteArray& payload, const QStringList& extra = {})
    {
        writeWholeFile(file("payload"), payload);
        QStringList args{QStringLiteral("pack"), file("payload"), file("out.dat")};
        ToolRun r = orbpack(args + extra);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return readWholeFile(file("out.dat"));
    }
    ToolRun unpack(const QByteArray& container)
    {
        writeWholeFile(file("in.dat"), container);
        return orbpack({QStringLiteral("unpack"), file("in.dat")});
    }

    ScratchHome home_;
};

TEST_F(Orbpack, PackThenUnpackGivesBackAnyPayload)
{
    QRandomGenerator random(7);
    for (int size : {1, 255, 70000}) {
        QByteArray payload(size, '\0');
        for (char& c : payload)
            c = static_cast<char>(random.bounded(256));
        ToolRun r = unpack(packed(payload));
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.out, payload);
    }
}

TEST_F(Orbpack, UnpackNamesEachFailure)
{
    QByteArray good = packed("Первый канал. Новости.");
    for (int i = 0; i < 7; ++i) {
        QByteArray bad = good;
        bad[i] = static_cast<char>(bad[i] + 1);
        ToolRun r = unpack(bad);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains("damaged")) << i << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty());
    }

    ToolRun wrongFormat = unpack(packed("payload", {QStringLiteral("--format"), QStringLiteral("2")}));
    EXPECT_NE(wrongFormat.exitCode, 0);
    EXPECT_TRUE(wrongFormat.err.contains("wrong format")) << wrongFormat.err.constData();

    ToolRun cut = unpack(good.left(good.size() - 12));
    EXPECT_NE(cut.exitCode, 0);
    EXPECT_TRUE(cut.err.contains("damaged")) << cut.err.constData();

    ToolRun missing = orbpack({QStringLiteral("unpack"), file("absent.dat")});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains("missing")) << missing.err.constData();
    EXPECT_FALSE(QFile::exists(file("absent.dat")));

    QByteArray wrongCrc = good;
    wrongCrc[wrongCrc.size() - 6] = static_cast<char>(wrongCrc[wrongCrc.size() - 6] ^ 0x40);
    ToolRun stillLoads = unpack(wrongCrc);
    EXPECT_EQ(stillLoads.exitCode, 0) << stillLoads.err.constData();
    EXPECT_EQ(stillLoads.out, QByteArray("Первый канал. Новости."));
}

TEST_F(Orbpack, RejectsBadArguments)
{
    EXPECT_EQ(orbpack({}).exitCode, 2);
    EXPECT_EQ(orbpack({QStringLiteral("pack"), file("payload")}).exitCode, 2);
    writeWholeFile(file("payload"), "x");
    EXPECT_EQ(orbpack({QStringLiteral("pack"), file("payload"), file("o"), QStringLiteral("--format"),
                       QStringLiteral("999")}).exitCode, 2);
}

}  // namespace
