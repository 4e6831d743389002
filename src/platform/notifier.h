// Desktop notifications: the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // Whether the session bus can be reached at all.
    static bool sessionBusConnected();
    // Whether a notification service runs on the bus or can be started by it.
    // Only the answer to notify says whether it shows anything.
    bool serviceAvailable() const;
    // Whether a notification service runs on the bus now.
    bool serviceRunning() const;

    // How long a call waits for the service's answer (a service started on
    // demand gets this long to come up).
    static constexpr int kAnswerMs = 3000;

    // Shows a notification with urgency normal and, when actionText is not
    // empty, one action; key comes back with actionInvoked. The icon is a
    // theme name or a file path. Returns the server's id; 0 when it refused,
    // could not be started or gave no answer within kAnswerMs.
    uint notify(const QString& summary, const QString& body, const QString& icon, const QString& actionText,
                const QString& key);

    // Whether a notification with an action is still open on the server.
    bool anyOpen() const { return !keys_.isEmpty(); }

signals:
    // The user chose the action of the notification shown with key.
    void actionInvoked(const QString& key);
    // A notification shown here was closed.
    void closed();

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    // 1 when the server reads markup, 0 when not, -1 when it did not answer.
    int bodyMarkup() const;
    QHash<uint, QString> keys_;
    mutable int markup_ = -1;
};

// The program's icon for notifications: the installed icon file beside the
// installed program when there is one, else the theme name "orbiscope".
QString programIconForNotifications();
