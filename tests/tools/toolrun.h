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

inline ToolRun runTool(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(buildProgramFolder() + tool, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

inline ToolRun orbpack(const QStringList& args)
{
    return runTool(QStringLiteral("orbpack"), args);
}
