#include "shell/singleinstance.h"

#include "platform/programfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kAnswer[] = "ok\n";
constexpr int kConnectMs = 500;
constexpr int kAnswerMs = 2000;

// The user id of the process at the other end of a local socket, or -1.
long long peerUid(int fd)
{
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return -1;
    return cred.uid;
}

// The socket address of a path; false when the path doesn't fit.
bool socketAddress(const QString& name, sockaddr_un& address)
{
    const QByteArray path = QFile::encodeName(name);
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path || path.contains('\0'))
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Closes a descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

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

SingleInstance::~SingleInstance()
{
    if (listener_ < 0)
        return;
    delete notifier_;
    // The name goes with the copy that listens on it, unless another copy
    // has taken it since.
    struct stat named {};
    const QByteArray path = QFile::encodeName(name_);
    if (::lstat(path.constData(), &named) == 0 && S_ISSOCK(named.st_mode)
        && named.st_ino == inode_ && named.st_dev == device_)
        ::unlink(path.constData());
    ::close(listener_);
}

bool SingleInstance::askRunningCopy()
{
    sockaddr_un address;
    if (name_.isEmpty() || !socketAddress(name_, address))
        return false;
    const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return false;
    // A full queue of a copy that doesn't take its calls waits no longer
    // than this for a place.
    const timeval connectWait{0, kConnectMs * 1000};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &connectWait, sizeof connectWait);
    int connected;
    do
        connected = ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (connected != 0 && errno == EINTR);
    if (connected != 0)
        return false;  // nobody there, or a socket a crashed copy left behind
    // Only a copy of this user that answers counts; anything else listening
    // there is not a running copy, and this one starts on its own.
    if (peerUid(socket.fd) != ::getuid())
        return false;
    char answer[sizeof kAnswer - 1];
    size_t got = 0;
    while (got < sizeof answer) {
        pollfd wait{socket.fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, kAnswerMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(socket.fd, answer + got, sizeof answer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got == sizeof answer && std::memcmp(answer, kAnswer, sizeof answer) == 0;
}

bool SingleInstance::listen()
{
    sockaddr_un address;
    if (name_.isEmpty() || listener_ >= 0 || !socketAddress(name_, address))
        return false;
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0)
        return false;
    const auto* bound = reinterpret_cast<const sockaddr*>(&address);
    if (::bind(socket.fd, bound, sizeof address) != 0) {
        // A copy that crashed leaves its socket behind.
        if (errno != EADDRINUSE || ::unlink(address.sun_path) != 0 || ::bind(socket.fd, bound, sizeof address) != 0)
            return false;
    }
    struct stat info {};
    if (::chmod(address.sun_path, 0600) != 0 || ::lstat(address.sun_path, &info) != 0 || ::listen(socket.fd, 16) != 0) {
        ::unlink(address.sun_path);
        return false;
    }
    inode_ = info.st_ino;
    device_ = info.st_dev;
    listener_ = socket.fd;
    socket.fd = -1;
    notifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::answerWaiting);
    return true;
}

void SingleInstance::answerWaiting()
{
    for (;;) {
        const Descriptor caller{::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
        if (caller.fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;  // none waiting
        }
        if (peerUid(caller.fd) != ::getuid())
            continue;
        // Three bytes into a new connection's empty buffer: never blocks.
        if (::send(caller.fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL) != ssize_t(sizeof kAnswer - 1))
            continue;
        emit raiseRequested();
    }
}
