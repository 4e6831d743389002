// Opening and loading the listings files of the data folder.
#pragma once

#include "platform/regularfile.h"
#include "settings/string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// The path of a file of the data folder (DATPath).
String dataFilePath(const char16_t* name);

// The file of the data folder opened for reading, or -1 when it is absent,
// can't be opened or is not a regular file (result says which).
int openDataFile(const char16_t* name, OpenResult* result = nullptr);

// The largest payload either listings file may hold. Real listings need a
// few megabytes; more is taken as a damaged file, not as memory to give.
inline constexpr std::uint32_t kMaxPayload = 64u << 20;

enum class DataFileStatus { Loaded, Missing, WrongFormat, NoMemory, Damaged };

struct FreeBytes {
    void operator()(std::uint8_t* bytes) const;
};

struct DataFile {
    DataFileStatus status = DataFileStatus::Missing;
    std::unique_ptr<std::uint8_t[], FreeBytes> payload;  // length bytes and one spare zero byte
    std::uint32_t length = 0;
    // Asked for with keepFile: the container bytes the payload was inflated
    // from when the whole file was read and inflated in one go, else null.
    // They lie in the payload's spare room or in fileBlock.
    const std::uint8_t* fileBytes = nullptr;
    std::uint64_t fileSize = 0;
    std::unique_ptr<std::uint8_t[], FreeBytes> fileBlock;
};

// Asks the kernel to back a fresh block with memory in one go rather than a
// page fault at a time (large blocks only; ignored where unsupported).
void prefaultBlock(void* block, std::size_t size);

// A block for a payload, freed with FreeBytes. A large one is laid out on
// huge pages where the system offers them and backed with memory at once: a
// handful of page faults instead of hundreds, which is most of what backing
// a fresh block costs.
std::uint8_t* allocateBytes(std::size_t size);

// For a process that lives for one answer (orbpack query): its blocks, and
// whatever else it asks arenaBytes for, are taken one after another from a
// region of size bytes laid out on huge pages, each backed as it is first
// reached, and given back only with the process. Every fresh 4 KiB page is
// a page fault, which costs such a process more than most of its work. A
// block the region has no room for is allocated as usual. For a process of
// one thread.
void startBlockArena(std::size_t size);
// bytes of the region at the given alignment (a power of two up to 64), or
// null without a region or room in it.
void* arenaBytes(std::size_t size, std::size_t alignment);
// Whether block lies in the region (and so is never freed on its own).
bool inBlockArena(const void* block);

// The allocator of the tables a load fills: their large blocks are laid out
// like a payload's.
template <typename T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        if (auto* block = allocateBytes(n * sizeof(T)))
            return reinterpret_cast<T*>(block);
        throw std::bad_alloc();
    }
    void deallocate(T* block, std::size_t) noexcept { FreeBytes()(reinterpret_cast<std::uint8_t*>(block)); }
    template <typename U>
    bool operator==(const BlockAllocator<U>&) const noexcept
    {
        return true;
    }
};

// The inflated payload of a container of the data folder with format byte 3,
// or the reason it could not be had. The buffer grows with what the stream
// really produces, so a trailer's claim costs no memory of its own.
DataFile loadDataFile(const char16_t* name, bool keepFile = false);

// The largest payload a deflate stream of this many bytes can hold; deflate
// expands at most about 1032:1.
std::uint64_t maxInflatedLength(std::uint64_t deflateBytes);

const char* dataFileStatusName(DataFileStatus status);

// The messages of a failed load, the same for both data files.
inline constexpr char16_t kDamagedText[] = u"Файл с данными поврежден. Обновите базу!";
void showDamaged();
void showLogoModuleMissing();
