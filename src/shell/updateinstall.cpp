#include "shell/updateinstall.h"

#include "logopak/logopak.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "settings/settings.h"
#include "tvdata/containerreader.h"
#include "tvdata/dataset.h"
#include "update/protocol.h"
#include "update/signature.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DocumentOpener& opener()
{
    static DocumentOpener current;
    return current;
}

void error(const QString& text)
{
    showMessage(text, QStringLiteral("Ошибка"), MessageIcon::Error);
}

QString dataFolder()
{
    return appSettings().DATPath.toQString();
}

// The file's last four bytes, the container's inflated length.
bool trailerLength(const QString& path, std::uint32_t& length, unsigned char& format)
{
    QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    unsigned char tail[4];
    bool ok = ::fstat(fd, &info) == 0 && info.st_size >= 18 && ::pread(fd, tail, 4, info.st_size - 4) == 4 &&
              ::pread(fd, &format, 1, 7) == 1;
    ::close(fd);
    length = tail[0] | tail[1] << 8 | tail[2] << 16 | std::uint32_t(tail[3]) << 24;
    return ok;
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
    job.dataFolder = dataFolder();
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

bool isSoundContainer(const QString& path)
{
    std::uint32_t length = 0;
    unsigned char format = 0;
    if (!trailerLength(path, length, format) || format != 3 || length == 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Members follow one another: header, raw deflate stream, CRC-32 and
    // length; the payload is all members' output, the file's last four bytes
    // its length.
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    std::unique_ptr<unsigned char[]> input(new unsigned char[ContainerReader::kInputSize]);
    std::unique_ptr<unsigned char[]> output(new unsigned char[ContainerReader::kInputSize]);
    std::uint64_t total = 0;
    bool sound = true;
    bool atEnd = false;
    auto fill = [&] {
        if (stream.avail_in == 0 && !atEnd) {
            qint64 n = file.read(reinterpret_cast<char*>(input.get()), ContainerReader::kInputSize);
            atEnd = n <= 0;
            stream.next_in = input.get();
            stream.avail_in = n > 0 ? uInt(n) : 0;
        }
        return stream.avail_in > 0;
    };
    auto take = [&](unsigned char* into, int count) {
        for (int i = 0; i < count; ++i) {
            if (!fill())
                return false;
            into[i] = *stream.next_in++;
            --stream.avail_in;
        }
        return true;
    };
    while (sound && fill()) {
        unsigned char header[10];
        if (!take(header, 10) || std::memcmp(header, kAnswerMagic, sizeof kAnswerMagic) != 0 || header[7] != 3) {
            sound = false;
            break;
        }
        uLong crc = crc32(0L, Z_NULL, 0);
        int result = Z_OK;
        while (result == Z_OK) {
            if (!fill()) {
                result = Z_DATA_ERROR;  // the stream ends before its end
                break;
            }
            stream.next_out = output.get();
            stream.avail_out = ContainerReader::kInputSize;
            result = inflate(&stream, Z_NO_FLUSH);
            const uInt produced = ContainerReader::kInputSize - stream.avail_out;
            crc = crc32(crc, output.get(), produced);
            total += produced;
            if (result == Z_BUF_ERROR)
                result = Z_OK;
        }
        unsigned char trailer[8];
        sound = result == Z_STREAM_END && take(trailer, 8) &&
                (trailer[0] | trailer[1] << 8 | trailer[2] << 16 | uLong(trailer[3]) << 24) == crc;
        inflateReset(&stream);
    }
    inflateEnd(&stream);
    return sound && total == length;
}

bool installDownloadedData(int view)
{
    const QString folder = dataFolder();
    QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink()) {
        error(QStringLiteral("Не могу создать %1").arg(folder));
        error(QStringLiteral("Не найден путь к базам. Проверьте путь, указанный в настройках программы."));
        return false;
    }
    const QString name = QString::fromLatin1(categoryFileName(view));
    const QString target = dataFolderFile(folder, name);
    const QString downloaded = dataFolderFile(folder, QStringLiteral("_") + name);
    if (!isSoundContainer(downloaded)) {
        // A damaged download never replaces the data the user has.
        QFile::remove(downloaded);
        error(QStringLiteral("Файл с данными поврежден. Обновите базу!"));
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
        error(QStringLiteral("Файл %1 поврежден или не найден.!").arg(QString::fromLatin1(kLogoPakFileName)));
        return false;
    }
    if (!replaceFile(fresh, module)) {
        error(QStringLiteral("Не могу записать новый ") + QString::fromLatin1(kLogoPakFileName) + u'0');
        return false;
    }
    return true;
}

bool openInstaller()
{
    const QString installer = dataFolderFile(dataFolder(), QString::fromLatin1(kInstallerName));
    QUrl url = QUrl::fromLocalFile(installer);
    bool opened = QFileInfo(installer).isFile() && (opener() ? opener()(url) : QDesktopServices::openUrl(url));
    if (!opened)
        error(QStringLiteral("Не могу выполнить установочный файл %1").arg(QString::fromLatin1(kInstallerName)));
    return opened;
}

DocumentOpener setDocumentOpener(DocumentOpener replacement)
{
    DocumentOpener previous = std::move(opener());
    opener() = std::move(replacement);
    return previous;
}
