#include "tvdata/datafile.h"

#include "platform/regularfile.h"
#include "platform/utf8.h"
#include "settings/settings.h"
#include "tvdata/containerreader.h"

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kHeaderAndTrailer = 18;
constexpr unsigned char kMagic[7] = {'O', 'R', 'B', 0x01, 'S', 'O', 'L'};
// Files up to this size are read whole and inflated in one go.
constexpr std::uint64_t kWholeFileLimit = 64 << 20;
// The first payload buffer of a small file: below the size laid out on huge
// pages, and room for a small listing however well it compresses (an
// inflate that runs out of room is done again in a larger buffer).
constexpr std::uint64_t kFirstBuffer = 255 * 1024;
// Below this size laying a block out on huge pages doesn't pay.
constexpr std::size_t kLargeBlock = 256 * 1024;
// From this size a block is backed in one go rather than a fault a page.
constexpr std::size_t kBackedBlock = 64 * 1024;
constexpr std::size_t kHugePage = 2 << 20;
#ifdef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE_VALUE = MADV_POPULATE_WRITE;
#else
constexpr int MADV_POPULATE_WRITE_VALUE = 23;
#endif

bool readAt(int fd, off_t offset, void* buffer, size_t size)
{
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// Whole huge pages: what allocateBytes really sets aside for a large block.
std::size_t hugeRounded(std::size_t size)
{
    return (size + kHugePage - 1) & ~(kHugePage - 1);
}

// The common case in one go: a file of one member whose stream gives exactly
// the trailer's length with the trailer's CRC, inflated whole by libdeflate
// (several times faster than zlib's streaming inflate). The output buffer
// starts at firstBuffer and doubles up to length while the stream needs more.
// False, with nothing kept, for any other file.
bool wholeSingleMember(int fd, std::uint64_t fileSize, std::uint32_t length, std::size_t firstBuffer, bool keepFile,
                       DataFile& result)
{
    if (fileSize > kWholeFileLimit || fileSize < kHeaderAndTrailer)
        return false;
    // When the file fits in the spare room of the payload's last huge page,
    // it is read there: one block to set aside and back instead of two. The
    // room stays with the payload, which would have had it anyway.
    const std::size_t fileAt = (std::size_t{length} + 1 + 63) & ~std::size_t{63};
    const bool together = firstBuffer == length && length + std::size_t{1} >= kLargeBlock
        && hugeRounded(fileAt + fileSize) == hugeRounded(length + std::size_t{1});
    std::unique_ptr<std::uint8_t[], FreeBytes> shared(together ? allocateBytes(fileAt + fileSize) : nullptr);
    std::unique_ptr<std::uint8_t[], FreeBytes> own(together ? nullptr : allocateBytes(fileSize));
    std::uint8_t* file = together ? shared.get() + (shared ? fileAt : 0) : own.get();
    if ((together ? !shared : !own) || !readAt(fd, 0, file, fileSize) || std::memcmp(file, kMagic, sizeof kMagic) != 0)
        return false;
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater)
        return false;

    const std::uint8_t* stream = file + 10;
    const std::size_t streamBytes = fileSize - 10;
    std::unique_ptr<std::uint8_t[], FreeBytes> out;
    std::size_t capacity = firstBuffer;
    for (;;) {
        // Together, the buffer has the full length from the start and is
        // never given back while the file in it is read.
        if (together)
            out = std::move(shared);
        else
            out.reset(allocateBytes(capacity + 1));
        if (!out)
            return false;
        std::size_t used = 0, produced = 0;
        libdeflate_result r = libdeflate_deflate_decompress_ex(inflater.get(), stream, streamBytes, out.get(), capacity,
                                                               &used, &produced);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE && capacity < length && !together) {
            out.reset();
            capacity = std::min<std::size_t>(length, capacity * 2);
            continue;
        }
        if (r != LIBDEFLATE_SUCCESS || produced != length || used + 8 != streamBytes)
            return false;
        // The stored CRC isn't checked: a stream that gives exactly the
        // trailer's length gives the streaming reader the same bytes, and
        // it takes a complete payload whatever the CRC says.
        break;
    }
    out[length] = 0;
    result.status = DataFileStatus::Loaded;
    result.payload = std::move(out);
    result.length = length;
    if (keepFile) {
        result.fileBytes = file;
        result.fileSize = fileSize;
        result.fileBlock = std::move(own);
    }
    return true;
}

}  // namespace

void prefaultBlock(void* block, std::size_t size)
{
    if (size < kBackedBlock)
        return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    auto to = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE_VALUE);
}

std::uint8_t* allocateBytes(std::size_t size)
{
    if (void* block = arenaBytes(size, 64))
        return static_cast<std::uint8_t*>(block);
    if (size >= kLargeBlock) {
        // Whole huge pages, so that the block's last one can be huge too.
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        if (void* block = std::aligned_alloc(kHugePage, rounded)) {
            ::madvise(block, rounded, MADV_HUGEPAGE);
            prefaultBlock(block, size);
            return static_cast<std::uint8_t*>(block);
        }
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(size));
    if (block)
        prefaultBlock(block, size);
    return block;
}

namespace {

std::uint8_t* arenaBegin = nullptr;
std::uint8_t* arenaNext = nullptr;
std::uint8_t* arenaBacked = nullptr;
std::uint8_t* arenaEnd = nullptr;

}  // namespace

void startBlockArena(std::size_t size)
{
    if (arenaBegin || size == 0)
        return;
    // Mapped whole huge pages, the unaligned ends given back: the heap's
    // aligned blocks would write their bookkeeping on pages of their own.
    const std::size_t rounded = hugeRounded(size);
    void* mapped = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    const auto from = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (from + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > from)
        ::munmap(mapped, aligned - from);
    ::munmap(reinterpret_cast<void*>(aligned + rounded), from + kHugePage - aligned);
    void* region = reinterpret_cast<void*>(aligned);
    ::madvise(region, rounded, MADV_HUGEPAGE);
    arenaBegin = arenaNext = arenaBacked = static_cast<std::uint8_t*>(region);
    arenaEnd = arenaBegin + rounded;
}

void* arenaBytes(std::size_t size, std::size_t alignment)
{
    if (!arenaNext)
        return nullptr;
    auto* at = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(arenaNext) + alignment - 1)
                                               & ~(alignment - 1));
    // Even an empty block is a byte of its own, inside the region.
    size = std::max<std::size_t>(size, 1);
    if (at >= arenaEnd || size > static_cast<std::size_t>(arenaEnd - at))
        return nullptr;
    arenaNext = at + size;
    if (arenaNext > arenaBacked) {
        // Backed a huge page at a time, in one go, as it is first reached.
        std::uint8_t* backed = arenaBegin + hugeRounded(static_cast<std::size_t>(arenaNext - arenaBegin));
        ::madvise(arenaBacked, static_cast<std::size_t>(backed - arenaBacked), MADV_POPULATE_WRITE_VALUE);
        arenaBacked = backed;
    }
    return at;
}

bool inBlockArena(const void* block)
{
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    return at >= reinterpret_cast<std::uintptr_t>(arenaBegin) && at < reinterpret_cast<std::uintptr_t>(arenaEnd);
}

String dataFilePath(const char16_t* name)
{
    String path = appSettings().DATPath;
    if (path.isEmpty() || path.text()[path.length() - 1] != u'/')
        path.append(u"/");
    path.append(name);
    return path;
}

int openDataFile(const char16_t* name, OpenResult* result)
{
    const String named = dataFilePath(name);
    const RegularFile file = openRegularFile(utf8FromUtf16(named.text(), static_cast<std::size_t>(named.length())));
    if (result)
        *result = file.result;
    return file.fd;
}

std::uint64_t maxInflatedLength(std::uint64_t deflateBytes)
{
    // A stored-free stream of length-258 matches yields about 1032 bytes per
    // input byte; allow a little slack for the stream's first block.
    return deflateBytes * 1032 + 1032;
}

DataFile loadDataFile(const char16_t* name, bool keepFile)
{
    DataFile result;
    OpenResult opened = OpenResult::Missing;
    int fd = openDataFile(name, &opened);
    if (fd < 0) {
        // A FIFO or a folder under the file's name is no listings file.
        result.status = opened == OpenResult::NotRegular ? DataFileStatus::Damaged : DataFileStatus::Missing;
        return result;
    }
    struct stat info;
    std::uint64_t fileSize = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    unsigned char trailer[4] = {};
    bool haveLength = fileSize >= 4 && readAt(fd, static_cast<off_t>(fileSize - 4), trailer, 4);
    std::uint32_t length = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<std::uint32_t>(trailer[3]) << 24;
    unsigned char format = 0;
    bool haveFormat = readAt(fd, 7, &format, 1);
    if (!haveFormat || format != 3) {
        ::close(fd);
        result.status = DataFileStatus::WrongFormat;
        return result;
    }

    // A length no deflate stream of this size could produce, or one the
    // reader can't take in one call, means a damaged file rather than a
    // huge allocation.
    std::uint64_t deflateBytes = fileSize > kHeaderAndTrailer ? fileSize - kHeaderAndTrailer : 0;
    if (!haveLength || length == 0 || length > maxInflatedLength(deflateBytes) || length > kMaxPayload) {
        ::close(fd);
        result.status = DataFileStatus::Damaged;
        return result;
    }

    const std::size_t firstBuffer = std::min<std::uint64_t>(length, std::max<std::uint64_t>(kFirstBuffer, fileSize * 8));
    bool whole = wholeSingleMember(fd, fileSize, length, firstBuffer, keepFile, result);
    ::close(fd);
    if (whole)
        return result;

    // Anything else (several members, data after the stream, a stream that
    // gives more or less than the trailer says, damage) goes through the
    // streaming reader, whose answer is the rule.
    ContainerReader* reader = ContainerReader::open(dataFilePath(name).text());
    if (!reader) {
        result.status = DataFileStatus::Damaged;
        return result;
    }
    // Start at what a well-compressed file of this size holds and double up to
    // the claimed length as the stream delivers; the spare byte stays a zero.
    std::size_t capacity = firstBuffer;
    std::unique_ptr<std::uint8_t[], FreeBytes> buffer(allocateBytes(capacity + 1));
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
    if (!inBlockArena(bytes))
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
