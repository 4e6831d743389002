/*
 * Shows desktop notifications through the freedesktop notification service on the session bus and
 * turns its signals back into Qt signals. notify sends a Notify call. For a notification with an
 * action, it keeps the server's id with the caller's key in keys_. The constructor subscribes to
 * ActionInvoked and NotificationClosed, and both are matched against those ids, so notifications
 * of other programs are ignored. Each call to the service blocks for at most kAnswerMs.
 */
#include "platform/notifier.h"

#include "platform/programfolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAction = QStringLiteral("open");

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Qt matches the sender against the service's owner: no other client
    // can fake these signals.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

bool DesktopNotifier::sessionBusConnected()
{
    return QDBusConnection::sessionBus().isConnected();
}

bool DesktopNotifier::serviceAvailable() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kService))
        return true;
    // A service that isn't running yet still counts when the bus lists it among the names it can
    // start on demand.
    QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kService);
}

bool DesktopNotifier::serviceRunning() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService);
}

int DesktopNotifier::bodyMarkup() const
{
    // GetCapabilities is sent only while markup_ is still -1. A valid reply fixes it at 0 or 1 for
    // the life of the object.
    if (markup_ < 0) {
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        QDBusReply<QStringList> caps = QDBusConnection::sessionBus().call(ask, QDBus::Block, kAnswerMs);
        // No answer: asked again next time, the service may come.
        if (!caps.isValid())
            return -1;
        markup_ = caps.value().contains(QStringLiteral("body-markup")) ? 1 : 0;
    }
    return markup_;
}

uint DesktopNotifier::notify(const QString& summary, const QString& body, const QString& icon,
                             const QString& actionText, const QString& key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    // Programme texts are plain text: a server that reads markup must not
    // take "<" or "&" in them for it.
    // A service that can be started but does not answer is no service.
    const int markup = bodyMarkup();
    if (markup < 0)
        return 0;
    // With markup, "a<b" goes out as "a&lt;b", which the server shows as a<b.
    const QString shownBody = markup == 1 ? body.toHtmlEscaped() : body;
    QStringList actions;
    if (!actionText.isEmpty())
        actions << kAction << actionText;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orbiscope"));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify's arguments in order: application name, replaces id 0 for a new notification, icon,
    // summary, body, actions, hints, and expire timeout -1 for the server's default.
    call << QStringLiteral("Orbiscope") << uint(0) << icon << summary << shownBody << actions << hints << int(-1);
    QDBusReply<uint> id = bus.call(call, QDBus::Block, kAnswerMs);
    if (!id.isValid() || id.value() == 0)
        return 0;
    // Only notifications with an action are tracked, so closed() and anyOpen() concern those
    // alone.
    if (!actionText.isEmpty())
        keys_.insert(id.value(), key);
    return id.value();
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    auto it = keys_.find(id);
    if (it == keys_.end() || action != kAction)
        return;
    // The key is copied before the emit because a receiver that calls notify may insert into
    // keys_, after which the iterator can't be used.
    const QString key = it.value();
    emit actionInvoked(key);
}

void DesktopNotifier::onClosed(uint id, uint)
{
    // The entry is removed only here. A notification therefore stays in keys_ after its action is
    // chosen, until the server reports it closed.
    if (keys_.remove(id))
        emit closed();
}

QString programIconForNotifications()
{
    const QString installed = executableFolder() + QStringLiteral("../share/icons/hicolor/256x256/apps/orbiscope.png");
    if (QFileInfo::exists(installed))
        return QFileInfo(installed).canonicalFilePath();
    return QStringLiteral("orbiscope");
}
