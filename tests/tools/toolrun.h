// Runs a tool of the build's program folder as a user would.
#pragma once

#include "testsupport.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// input is the tool's whole standard input.
inline ToolRun runTool(const QString& tool, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(buildProgramFolder() + tool, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

inline ToolRun orbpack(const QStringList& args)
{
    return runTool(QStringLiteral("orbpack"), args);
}
