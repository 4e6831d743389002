#include "tvdata/datafile.h"

#include "settings/settings.h"
#include "tvdata/containerreader.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kHeaderAndTrailer = 18;
// The first payload buffer of a small file.
constexpr std::uint64_t kFirstBuffer = 64 * 1024;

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

    ContainerReader* reader = ContainerReader::open(dataFilePath(name).text());
    if (!reader) {
        result.status = DataFileStatus::Damaged;
        return result;
    }
    // Start at what a well-compressed file of this size holds and double up to
    // the claimed length as the stream delivers; the spare byte stays a zero.
    std::size_t capacity = std::min<std::uint64_t>(length, std::max<std::uint64_t>(kFirstBuffer, fileSize * 4));
    std::unique_ptr<std::uint8_t[], FreeBytes> buffer(static_cast<std::uint8_t*>(std::malloc(capacity + 1)));
    std::size_t produced = 0;
    bool failed = !buffer;
    while (!failed) {
        int n = ContainerReader::read(reader, buffer.get() + produced, static_cast<int>(capacity - produced));
        if (n < 0)
            break;
        produced += static_cast<std::size_t>(n);
        if (produced == length || n == 0 || produced < capacity)
            break;
        std::size_t grown = std::min<std::size_t>(length, capacity * 2);
        auto* bigger = static_cast<std::uint8_t*>(std::realloc(buffer.get(), grown + 1));
        if (!bigger) {
            failed = true;
            break;
        }
        buffer.release();
        buffer.reset(bigger);
        capacity = grown;
    }
    ContainerReader::close(reader);
    if (failed) {
        result.status = DataFileStatus::NoMemory;
        return result;
    }
    if (produced != length) {
        result.status = DataFileStatus::Damaged;
        return result;
    }
    buffer[length] = 0;
    result.status = DataFileStatus::Loaded;
    result.payload = std::move(buffer);
    result.length = length;
    return result;
}

void FreeBytes::operator()(std::uint8_t* bytes) const
{
    std::free(bytes);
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
