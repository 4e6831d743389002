// The entry of the Wayland suite: starts a headless weston of its own on a
// private socket, then runs the widget suites on Qt's Wayland platform. When
// weston can't start, the tests are skipped with the reason.
#include "controls/drawing.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The temporary folder, and the weston socket inside it, is removed when main returns.
    QTemporaryDir runtime;  // XDG_RUNTIME_DIR: mode 0700, as Wayland wants
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = QStringLiteral("orbiscope-test");
    QProcess weston;
    QString reason;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("weston"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Without these variables, weston's environment names no display from the session that runs
    // the tests.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    weston.setProcessEnvironment(env);
    // With merged channels, readAll at the socket check returns weston's error output as well as
    // its standard output.
    weston.setProcessChannelMode(QProcess::MergedChannels);
    // findExecutable returns an empty string when weston is not on PATH. In that case weston is
    // never started, and its state stays NotRunning for the shutdown step.
    if (program.isEmpty()) {
        reason = QStringLiteral("weston is not installed (the package weston)");
    } else {
        weston.start(program, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socket,
                               QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                               QStringLiteral("--height=768")});
    }
    if (!reason.isEmpty()) {
        // Told to every test as its reason to skip.
    } else if (!weston.waitForStarted(5000)) {
        reason = QStringLiteral("weston can't start: ") + weston.errorString();
    } else {
        const QString path = runtime.path() + QLatin1Char('/') + socket;
        // Polls for the socket file up to 100 times, 50 ms apart, which is about 5 s. It stops
        // early once the file exists or weston has exited.
        for (int i = 0; i < 100 && !QFileInfo::exists(path) && weston.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        // Only the last 400 characters of weston's output go into the reason.
        if (!QFileInfo::exists(path))
            reason = QStringLiteral("weston did not open its socket: ") +
                     QString::fromLocal8Bit(weston.readAll()).right(400);
    }
    // These variables must be set before QApplication is built below, because that is when Qt
    // picks the platform and the display.
    if (reason.isEmpty()) {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "wayland");
    } else {
        // Even when weston is missing, a QApplication is still built on offscreen. The variable
        // hands the reason to the tests.
        qputenv("ORB_TEST_SKIP_REASON", reason.toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        registerDeviceFonts();
        result = RUN_ALL_TESTS();
        // A passing run that leaves top-level widgets alive is reported as failure 1.
        if (result == 0 && !QApplication::topLevelWidgets().isEmpty())
            result = 1;
    }
    // Terminates weston and waits 3 s. If it has not finished, it is killed and given 1 s more.
    if (weston.state() == QProcess::Running) {
        weston.terminate();
        if (!weston.waitForFinished(3000))
            weston.kill();
        weston.waitForFinished(1000);
    }
    return result;
}
