#include "tvdata/payloadcache.h"

#include "platform/regularfile.h"
#include "tvdata/crc32.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Header: magic, the container's size (8 bytes), the payload's length (4),
// 12 spare zero bytes; then the payload, a zero byte, the container's bytes.
constexpr unsigned char kCacheMagic[8] = {'O', 'R', 'B', 'Q', 'P', 'C', '1', '\n'};
constexpr std::size_t kHeaderSize = 32;
constexpr unsigned char kContainerMagic[7] = {'O', 'R', 'B', 0x01, 'S', 'O', 'L'};
constexpr std::uint64_t kTrailer = 8;
// A copy of more is not worth keeping in the user's cache folder.
constexpr std::uint64_t kMaxCachedFile = 16u << 20;
constexpr std::uint32_t kMaxCachedPayload = 16u << 20;
// The file is compared in pieces of up to this many bytes: a listing's
// file in one or two reads.
constexpr std::size_t kLargestPiece = 1 << 20;

std::uint32_t le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const unsigned char* p)
{
    return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

void putLe(unsigned char* p, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool readWhole(int fd, off_t offset, void* buffer, std::size_t size)
{
    auto* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd, at, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the open file holds exactly size bytes equal to copy, read in
// pieces of up to piece bytes into room.
bool sameBytes(int fd, const std::uint8_t* copy, std::uint64_t size, std::uint8_t* room, std::size_t piece)
{
    std::uint64_t done = 0;
    for (;;) {
        ssize_t n = ::read(fd, room, piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return done == size;
        if (static_cast<std::uint64_t>(n) > size - done || std::memcmp(room, copy + done, static_cast<std::size_t>(n)) != 0)
            return false;
        done += static_cast<std::uint64_t>(n);
    }
}

bool writeWhole(int fd, const struct iovec* parts, int count)
{
    std::size_t left = 0;
    for (int i = 0; i < count; ++i)
        left += parts[i].iov_len;
    struct iovec rest[4];
    std::memcpy(rest, parts, sizeof(struct iovec) * static_cast<std::size_t>(count));
    int first = 0;
    while (left > 0) {
        ssize_t n = ::writev(fd, rest + first, count - first);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        left -= static_cast<std::size_t>(n);
        auto written = static_cast<std::size_t>(n);
        while (first < count && written >= rest[first].iov_len) {
            written -= rest[first].iov_len;
            ++first;
        }
        if (first < count) {
            rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + written;
            rest[first].iov_len -= written;
        }
    }
    return true;
}

// The folders of path's folder, made private to the user where missing.
bool makeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

std::string payloadCachePath()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/orbiscope/query-payload";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/orbiscope/query-payload";
    return {};
}

bool readCachedPayload(const char16_t* name, const std::string& cachePath, DataFile& out)
{
    if (cachePath.empty())
        return false;
    const RegularFile opened = openOwnRegularFile(cachePath);
    Descriptor cache{opened.fd};
    if (!opened.opened() || opened.size < kHeaderSize)
        return false;
    unsigned char header[kHeaderSize];
    if (!readWhole(cache.fd, 0, header, sizeof header) || std::memcmp(header, kCacheMagic, sizeof kCacheMagic) != 0)
        return false;
    const std::uint64_t fileSize = le64(header + 8);
    const std::uint32_t length = le32(header + 16);
    if (fileSize < 18 || fileSize > kMaxCachedFile || length == 0 || length > kMaxCachedPayload
        || opened.size != kHeaderSize + length + 1 + fileSize)
        return false;

    Descriptor data{openDataFile(name)};
    struct stat info;
    if (data.fd < 0 || ::fstat(data.fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != fileSize)
        return false;

    // The file is compared in pieces read into the block's end, which is
    // backed with the rest of it: a buffer of its own would be fresh pages.
    const std::size_t blockSize = length + std::size_t{1} + fileSize;
    // One more than the file's size, so that a file grown since shows in the
    // first read.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize + 1, kLargestPiece));
    std::unique_ptr<std::uint8_t[], FreeBytes> block(allocateBytes(blockSize + piece));
    if (!block || !readWhole(cache.fd, kHeaderSize, block.get(), blockSize) || block[length] != 0)
        return false;
    const std::uint8_t* copy = block.get() + length + 1;
    if (std::memcmp(copy, kContainerMagic, sizeof kContainerMagic) != 0 || copy[7] != 3
        || !sameBytes(data.fd, copy, fileSize, block.get() + blockSize, piece))
        return false;
    // The container's own check of the payload, as its inflate makes it.
    const std::uint8_t* trailer = copy + fileSize - kTrailer;
    if (le32(trailer + 4) != length || containerCrc32(block.get(), length) != le32(trailer))
        return false;

    out.status = DataFileStatus::Loaded;
    out.payload = std::move(block);
    out.length = length;
    return true;
}

void storeCachedPayload(const std::string& cachePath, const std::uint8_t* file, std::uint64_t fileSize,
                        const std::uint8_t* payload, std::uint32_t length)
{
    if (cachePath.empty() || !file || !payload || fileSize < 18 || fileSize > kMaxCachedFile || length == 0
        || length > kMaxCachedPayload || !makeFolders(cachePath))
        return;
    std::string temporary = cachePath + ".XXXXXX";
    Descriptor out{::mkstemp(temporary.data())};
    if (out.fd < 0)
        return;
    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, kCacheMagic, sizeof kCacheMagic);
    putLe(header + 8, fileSize, 8);
    putLe(header + 16, length, 4);
    static const unsigned char zero = 0;
    const struct iovec parts[4] = {
        {header, sizeof header},
        {const_cast<std::uint8_t*>(payload), length},
        {const_cast<unsigned char*>(&zero), 1},
        {const_cast<std::uint8_t*>(file), static_cast<std::size_t>(fileSize)},
    };
    const bool written = writeWhole(out.fd, parts, 4);
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (!written || closed != 0 || ::rename(temporary.c_str(), cachePath.c_str()) != 0)
        ::unlink(temporary.c_str());
}
