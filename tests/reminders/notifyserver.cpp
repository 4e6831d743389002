// A notification server for the tests: implements the freedesktop
// notification interface on the session bus it is started on and writes
// every notification as one JSON line to the file named on its command
// line. Invoke(id, action) makes it send ActionInvoked as a user's click
// would, Close(id) NotificationClosed.
// A second argument makes it a faulty server: "refuse" answers every
// notification with an error, "silent" never answers any call.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <cstdio>

class Server : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Server(QString log, QString mode) : log_(std::move(log)), mode_(std::move(mode)) {}

public slots:
    Q_SCRIPTABLE QStringList GetCapabilities()
    {
        if (mode_ == QLatin1String("silent"))
            setDelayedReply(true);  // and never replies
        return {QStringLiteral("actions"), QStringLiteral("body")};
    }

    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Orbiscope tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("testnotify");
    }

    Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        if (mode_ == QLatin1String("silent")) {
            setDelayedReply(true);
            return 0;
        }
        if (mode_ == QLatin1String("refuse")) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("notifications are off"));
            return 0;
        }
        const uint id = ++last_;
        QJsonObject line{{QStringLiteral("id"), int(id)},
                         {QStringLiteral("app"), app},
                         {QStringLiteral("replaces"), int(replaces)},
                         {QStringLiteral("icon"), icon},
                         {QStringLiteral("summary"), summary},
                         {QStringLiteral("body"), body},
                         {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
                         {QStringLiteral("urgency"), hints.value(QStringLiteral("urgency")).toInt()},
                         {QStringLiteral("timeout"), timeout}};
        QFile file(log_);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        return id;
    }

    Q_SCRIPTABLE void CloseNotification(uint) {}

    // The tests' own: a click on the notification's action.
    Q_SCRIPTABLE void Invoke(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        QDBusConnection::sessionBus().send(signal);
    }

    // The tests' own: the user closes the notification.
    Q_SCRIPTABLE void Close(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        signal << id << uint(2);
        QDBusConnection::sessionBus().send(signal);
    }

private:
    QString log_;
    QString mode_;
    uint last_ = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    Server server(QString::fromLocal8Bit(argv[1]), argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportScriptableSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notifyserver: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "notifyserver.moc"
