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
    bool serviceAvailable() const;

    // Shows a notification with urgency normal and, when actionText is not
    // empty, one action; key comes back with actionInvoked. The icon is a
    // theme name or a file path. Returns the server's id, 0 when it failed.
    uint notify(const QString& summary, const QString& body, const QString& icon, const QString& actionText,
                const QString& key);

signals:
    // The user chose the action of the notification shown with key.
    void actionInvoked(const QString& key);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    bool bodyMarkup() const;
    QHash<uint, QString> keys_;
    mutable int markup_ = -1;
};

// The program's icon for notifications: the installed icon file beside the
// installed program when there is one, else the theme name "orbiscope".
QString programIconForNotifications();
