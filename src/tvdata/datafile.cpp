#include "tvdata/datafile.h"

#include "settings/settings.h"
#include "tvdata/containerreader.h"

#include <QFile>
#include <QString>

#include <climits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kHeaderAndTrailer = 18;

bool readAt(int fd, off_t offset, void* buffer, size_t size)
{
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

}  // namespace

String dataFilePath(const char16_t* name)
{
    String path = appSettings().DATPath;
    if (!path.toQString().endsWith(u'/'))
        path.append(u"/");
    path.append(name);
    return path;
}

int openDataFile(const char16_t* name)
{
    QByteArray path = QFile::encodeName(dataFilePath(name).toQString());
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return -1;
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC);
}

std::uint64_t maxInflatedLength(std::uint64_t deflateBytes)
{
    // A stored-free stream of length-258 matches yields about 1032 bytes per
    // input byte; allow a little slack for the stream's first block.
    return deflateBytes * 1032 + 1032;
}

DataFile loadDataFile(const char16_t* name)
{
    DataFile result;
    int fd = openDataFile(name);
    if (fd < 0) {
        result.status = DataFileStatus::Missing;
        return result;
    }
    struct stat info;
    std::uint64_t fileSize = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    unsigned char trailer[4] = {};
    bool haveLength = fileSize >= 4 && readAt(fd, static_cast<off_t>(fileSize - 4), trailer, 4);
    std::uint32_t length = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<std::uint32_t>(trailer[3]) << 24;
    unsigned char format = 0;
    bool haveFormat = readAt(fd, 7, &format, 1);
    ::close(fd);
    if (!haveFormat || format != 3) {
        result.status = DataFileStatus::WrongFormat;
        return result;
    }

    // A length no deflate stream of this size could produce, or one the
    // reader can't take in one call, means a damaged file rather than a
    // huge allocation.
    std::uint64_t deflateBytes = fileSize > kHeaderAndTrailer ? fileSize - kHeaderAndTrailer : 0;
    if (!haveLength || length == 0 || length > maxInflatedLength(deflateBytes) || length >= INT_MAX) {
        result.status = DataFileStatus::Damaged;
        return result;
    }

    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length + std::size_t{1}]);
    if (!buffer) {
        result.status = DataFileStatus::NoMemory;
        return result;
    }
    buffer[length] = 0;
    if (!readContainerFile(dataFilePath(name).text(), buffer.get(), static_cast<int>(length))) {
        result.status = DataFileStatus::Damaged;
        return result;
    }
    result.status = DataFileStatus::Loaded;
    result.payload = std::move(buffer);
    result.length = length;
    return result;
}

const char* dataFileStatusName(DataFileStatus status)
{
    switch (status) {
    case DataFileStatus::Loaded: return "loaded";
    case DataFileStatus::Missing: return "missing";
    case DataFileStatus::WrongFormat: return "wrong format";
    case DataFileStatus::NoMemory: return "no memory";
    case DataFileStatus::Damaged: return "damaged";
    }
    return "damaged";
}
