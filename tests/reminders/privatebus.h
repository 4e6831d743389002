// A private session bus for one test process (dbus-daemon whose activatable
// services are the files a test puts in serviceFolder()), and the tests'
// notification server on it.
#pragma once

#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class PrivateBus {
public:
    // Starts the bus on first use and points this process and the programs
    // it starts at it; before any connection to a session bus is made.
    static PrivateBus& instance()
    {
        static PrivateBus bus;
        return bus;
    }
    bool running() const { return !address_.isEmpty(); }
    // Where a test puts NAME.service files; reload() makes the bus see them.
    QString serviceFolder() const { return dir_.filePath(QStringLiteral("services")); }
    void reload() const
    {
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    }
    const QByteArray& address() const { return address_; }

    ~PrivateBus()
    {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }

private:
    PrivateBus()
    {
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QDir().mkpath(serviceFolder());
        writeWholeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
                               "<servicedir>" + serviceFolder().toUtf8() + "</servicedir>\n"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i)
            daemon_.waitForReadyRead(100);
        address_ = daemon_.readLine().trimmed();
        if (!address_.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
    }

    QTemporaryDir dir_;
    QProcess daemon_;
    QByteArray address_;
};

// The notification server: every notification it got, in order.
class NotifyServer {
public:
    explicit NotifyServer(const QString& log, const QString& mode = {}) : log_(log)
    {
        QStringList args{log};
        if (!mode.isEmpty())
            args << mode;
        server_.start(buildProgramFolder() + QStringLiteral("notifyserver"), args);
        server_.waitForReadyRead(10000);
        ready_ = server_.readLine().trimmed() == "ready";
    }
    ~NotifyServer()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    bool ready() const { return ready_; }

    QList<QJsonObject> shown() const
    {
        QList<QJsonObject> all;
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly))
            return all;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                all << QJsonDocument::fromJson(line).object();
        }
        return all;
    }
    // Waits until count notifications were shown, or the time is up.
    bool waitFor(int count, int ms = 15000) const
    {
        return QTest::qWaitFor([&] { return shown().size() >= count; }, ms);
    }

private:
    QString log_;
    QProcess server_;
    bool ready_ = false;
};
