#include "shell/singleinstance.h"

#include "platform/programfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kAnswer[] = "ok\n";

// The user id of the process at the other end of a local socket, or -1.
long long peerUid(const QLocalSocket& socket)
{
    struct ucred cred {};
    socklen_t size = sizeof cred;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return -1;
    return cred.uid;
}

// A folder only this user can enter: made when missing, else taken only when
// it is no link, belongs to the user and gives others no rights.
bool ownPrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    return ::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0;
}

}  // namespace

QString privateSocketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && ownPrivateFolder(runtime + QStringLiteral("/orbiscope")))
        return runtime + QStringLiteral("/orbiscope");
    const QString fallback = QDir::tempPath() + QStringLiteral("/orbiscope-%1").arg(::getuid());
    return ownPrivateFolder(fallback) ? fallback : QString();
}

SingleInstance::SingleInstance()
{
    const QString folder = privateSocketFolder();
    if (folder.isEmpty())
        return;
    // Two spellings of one folder (a link) are one program folder.
    QString real = QFileInfo(programFolder()).canonicalFilePath();
    if (real.isEmpty())
        real = QFileInfo(programFolder()).absoluteFilePath();
    const QByteArray key = QCryptographicHash::hash(real.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    name_ = folder + QStringLiteral("/Teleorb-Orbiscope-%1").arg(QString::fromLatin1(key));
}

bool SingleInstance::askRunningCopy()
{
    if (name_.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(500))
        return false;
    // Only a copy of this user that answers counts; anything else listening
    // there is not a running copy, and this one starts on its own.
    if (peerUid(socket) != ::getuid())
        return false;
    QByteArray answer;
    while (answer.size() < qsizetype(sizeof kAnswer - 1) && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    socket.abort();
    return answer.startsWith(kAnswer);
}

bool SingleInstance::listen()
{
    if (name_.isEmpty())
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A copy that crashed leaves its socket behind.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (peerUid(*socket) != ::getuid()) {
                socket->abort();
                continue;
            }
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            emit raiseRequested();
        }
    });
    return true;
}
