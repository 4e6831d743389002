#include "shell/updateinstall.h"

#include "cinema/cinemadata.h"
#include "cinema/cinemaloader.h"
#include "logopak/logopak.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "settings/settings.h"
#include "tvdata/datafile.h"
#include "tvdata/dataset.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "update/protocol.h"
#include "update/signature.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void error(const QString& text)
{
    showMessage(text, QStringLiteral("Ошибка"), MessageIcon::Error);
}

QString dataFolder()
{
    return appSettings().DATPath.toQString();
}

// Renames over the target; across file systems, copies next to the target
// first so the last step is still one rename.
bool replaceFile(const QString& from, const QString& to)
{
    QByteArray source = QFile::encodeName(from);
    QByteArray target = QFile::encodeName(to);
    if (::rename(source.constData(), target.constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    QString staging = to + QStringLiteral(".part");
    QFile::remove(staging);
    if (!QFile::copy(from, staging))
        return false;
    QByteArray staged = QFile::encodeName(staging);
    if (::rename(staged.constData(), target.constData()) != 0) {
        QFile::remove(staging);
        return false;
    }
    QFile::remove(from);
    return true;
}

}  // namespace

DownloadJob makeDownloadJob(int kind, int view, const DataSet* data)
{
    DownloadJob job;
    job.kind = kind;
    job.view = view;
    job.server = serverUrl();
    const QString real = realDataFolder();
    job.dataFolder = real.isEmpty() ? dataFolder() : real;
    job.login = appSettings().Login.toQString();
    job.pass = appSettings().Pass.toQString();
    if (data && data->dayCount > 0) {
        job.dayCount = data->dayCount;
        job.firstDay = data->days[0];
        job.lastDay = data->days[data->dayCount - 1];
    }
    job.today = oleDay(localNow());
    job.trustedKeys = programFolder() + QString::fromLatin1(kTrustedKeysName);
    return job;
}

QString realDataFolder()
{
    return QFileInfo(dataFolder()).canonicalFilePath();
}

ListingContent listingContentOf(int view, const char16_t* fileName)
{
    // The readers of the program themselves, without their messages, the
    // logo strip or the reminder scan: what loads here loads in the program.
    DataFile file = loadDataFile(fileName);
    if (file.status != DataFileStatus::Loaded)
        return ListingContent::Damaged;
    if (view == 2)
        return cinemaListingContent(file.payload.get(), file.length, oleDay(localNow()));
    return tvListingContent(file.payload.get(), file.length);
}

bool loadsAsCategory(int view, const char16_t* fileName)
{
    return listingContentOf(view, fileName) != ListingContent::Damaged;
}

bool installDownloadedData(int view)
{
    const QString named = dataFolder();
    // Installed through the folder's real path: a data folder reached by a
    // link is written where it leads.
    const QString folder = realDataFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        error(QStringLiteral("Не могу создать %1").arg(named));
        error(QStringLiteral("Не найден путь к базам. Проверьте путь, указанный в настройках программы."));
        return false;
    }
    const QString name = QString::fromLatin1(categoryFileName(view));
    const QString target = dataFolderFile(folder, name);
    const QString downloaded = dataFolderFile(folder, QStringLiteral("_") + name);
    const std::u16string downloadedName = (QStringLiteral("_") + name).toStdU16String();
    const ListingContent content = listingContentOf(view, downloadedName.c_str());
    if (content != ListingContent::Listings) {
        // A download that is not listings of this category, or holds none,
        // never replaces the data the user has.
        QFile::remove(downloaded);
        error(QString::fromUtf16(content == ListingContent::Damaged ? kDamagedDownloadText
                                 : view == 2                        ? kEmptyCinemaDownloadText
                                                                    : kEmptyDownloadText));
        return false;
    }
    if (!replaceFile(downloaded, target)) {
        error(QStringLiteral("Не могу записать новую базу. Проверьте путь, указанный в настройках программы."));
        return false;
    }
    return true;
}

bool installLogoModule()
{
    const QString fresh = dataFolderFile(dataFolder(), QString::fromLatin1(kNewLogosName));
    const QString module = programFolder() + QString::fromLatin1(kLogoPakFileName);
    // Only a library that loads and has both exports replaces the module.
    bool sound = false;
    if (void* handle = ::dlopen(QFile::encodeName(fresh).constData(), RTLD_NOW | RTLD_LOCAL)) {
        auto lookup = reinterpret_cast<LogoPakLookupFunction>(::dlsym(handle, kLogoPakLookupName));
        sound = lookup && lookup(kLogoLookupExport, 1, nullptr) && lookup(kLogoLookupExport, 2, nullptr);
        ::dlclose(handle);
    }
    if (!sound) {
        QFile::remove(fresh);
        // The installed module is fine: it is the download that failed.
        error(QStringLiteral("Загруженный файл %1 поврежден. Оставлен прежний модуль.")
                  .arg(QString::fromLatin1(kLogoPakFileName)));
        return false;
    }
    if (!replaceFile(fresh, module)) {
        error(QStringLiteral("Не могу записать новый ") + QString::fromLatin1(kLogoPakFileName) + u'0');
        return false;
    }
    return true;
}


DownloadLock::DownloadLock(const QString& folder)
    : path_(folder.isEmpty() ? QString() : dataFolderFile(folder, QStringLiteral(".download.lock")))
{
}

DownloadLock::~DownloadLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool DownloadLock::take(bool wait)
{
    if (fd_ >= 0 || path_.isEmpty())
        return true;
    QByteArray name = QFile::encodeName(path_);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool DownloadLock::tryLock()
{
    return take(false);
}

bool DownloadLock::lock()
{
    return take(true);
}

namespace {

// What tells one file from another at a name: a replaced file has another
// inode, a rewritten one another size or time.
QByteArray fileIdentity(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArray("missing");
    return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino)) + ':' +
           QByteArray::number(qint64(info.st_size)) + ':' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(info.st_mtim.tv_nsec));
}

constexpr int kSettleMs = 300;

}  // namespace

DataFileWatch::DataFileWatch(std::function<bool()> changed)
    : changed_(std::move(changed)), watcher_(std::make_unique<QFileSystemWatcher>()),
      settle_(std::make_unique<QTimer>())
{
    // A writer's steps (a new file, a rename over the old) come as several
    // events; the file is looked at once they have settled.
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    QObject::connect(settle_.get(), &QTimer::timeout, [this] { check(); });
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, [this] { settle_->start(); });
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, [this] { settle_->start(); });
}

DataFileWatch::~DataFileWatch() = default;

void DataFileWatch::watch(int view)
{
    const QString real = realDataFolder();
    const QString folder = real.isEmpty() ? dataFolder() : real;
    path_ = dataFolderFile(folder, QString::fromLatin1(categoryFileName(view)));
    identity_ = fileIdentity(path_);
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    if (QFileInfo(folder).isDir())
        watcher_->addPath(folder);
    if (QFileInfo::exists(path_))
        watcher_->addPath(path_);
}

void DataFileWatch::check()
{
    if (path_.isEmpty())
        return;
    // A file replaced by a rename is a new file to the watch.
    if (QFileInfo::exists(path_) && !watcher_->files().contains(path_))
        watcher_->addPath(path_);
    if (fileIdentity(path_) == identity_)
        return;
    if (!changed_())
        settle_->start();
}
