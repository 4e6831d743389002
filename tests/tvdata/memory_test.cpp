// What a load allocates: memory follows what the file really holds, never
// what its trailer or its counts claim. The largest single request is
// recorded by standing in for malloc and realloc.
#include "orbpack/containerwriter.h"
#include "settings/settings.h"
#include "testsupport.h"
#include "tvdata/datafile.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Address and thread sanitizers supply their own malloc, so the replacements below are left out
// and the tests that measure allocations skip.
#define ORB_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORB_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef ORB_COUNTS_ALLOCATIONS
// With no sanitizer detected, malloc, realloc and aligned_alloc are replaced, and every request
// passing through them is measured.
#define ORB_COUNTS_ALLOCATIONS 1
#endif

namespace {

// Off except while largestAllocation runs f, so allocations the test framework makes around a
// measurement are not counted.
std::atomic<bool> recording{false};
std::atomic<std::size_t> largest{0};

// Raises largest to size when size is bigger; it is marked maybe_unused because nothing calls it
// when the replacements are compiled out.
[[maybe_unused]] void note(std::size_t size)
{
    if (!recording.load(std::memory_order_relaxed))
        return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop ends once the store succeeds or
    // another thread has stored something at least as large; with concurrent requests of 10 and 20
    // the maximum ends at 20.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

}  // namespace

#if ORB_COUNTS_ALLOCATIONS
extern "C" {
// These are glibc's own allocator entry points; forwarding to them rather than to malloc keeps the
// replacements from calling themselves.
void* __libc_malloc(std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

// The size is noted before forwarding, so a request that fails still counts toward the peak.
void* malloc(std::size_t size)
{
    note(size);
    return __libc_malloc(size);
}

void* realloc(void* block, std::size_t size)
{
    note(size);
    return __libc_realloc(block, size);
}

// Served by glibc's memalign with the same alignment and size.
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}
}
#endif

namespace {

// The largest single allocation made while f runs.
template <typename F>
std::size_t largestAllocation(F&& f)
{
    // The peak is reset before recording starts and recording stops right after f, so the peak
    // covers f alone; the flags are global, so requests from other threads during f count too.
    largest = 0;
    recording = true;
    f();
    recording = false;
    return largest;
}

class LoadMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fresh settings for each test, with the data folder pointed at the scratch home so
        // loadDataFile finds the chanels.dat that put writes there.
        appSettings() = Settings{};
        appSettings().DATPath = String::fromQString(home_.path());
    }
    void put(const QByteArray& bytes) { writeWholeFile(home_.file(QStringLiteral("chanels.dat")), bytes); }

    // A container header, size - 22 bytes of noise and a trailer claiming length.
    static QByteArray garbage(int size, std::uint32_t claim)
    {
        // The header literal holds zero bytes, so its length is given explicitly.
        QByteArray bytes("ORB\x01SOL\x03\x00\x00", 10);
        // Seeded by size, so each case's noise is the same on every run.
        QRandomGenerator random(size);
        while (bytes.size() < size - 8)
            bytes.append(static_cast<char>(random.bounded(256)));
        // The last eight bytes are four zeros where the CRC sits, then the claim, least
        // significant byte first: 4200000 is 0x00401640 and is appended as 40 16 40 00.
        bytes.append(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes.append(static_cast<char>(claim >> (8 * i)));
        return bytes;
    }

    ScratchHome home_{true};
};

// A bare if statement; GTEST_SKIP returns from the test body, so the macro must come first in a
// test.
#define SKIP_UNLESS_COUNTING()                                            \
    if (!ORB_COUNTS_ALLOCATIONS)                                          \
    GTEST_SKIP() << "the sanitizers own malloc in this build"

TEST_F(LoadMemory, AGarbageFileCostsWhatItHoldsNotWhatItsTrailerClaims)
{
    SKIP_UNLESS_COUNTING();
    struct Case {
        const char* what;
        int size;
        std::uint32_t claim;
    };
    const Case cases[] = {
        {"4 KB claiming 4.2 MB", 4096, 4200000},
        {"2 MB claiming 2 GB", 2 << 20, 0x7FFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(garbage(c.size, c.claim));
        // Starts as Loaded, so the Damaged check below also proves that the load ran and set the
        // status.
        DataFileStatus status = DataFileStatus::Loaded;
        std::size_t peak = largestAllocation([&] { status = loadDataFile(u"chanels.dat").status; });
        EXPECT_EQ(status, DataFileStatus::Damaged);
        // The bound is eight times the file plus one byte, and at least 255 KB plus one: 4096
        // bytes give 32769, which is raised to 261121, and 2 MB give 16777217.
        std::size_t bound = std::max<std::size_t>(std::size_t(c.size) * 8 + 1, 255 * 1024 + 1);
        // Above 256 KB the bound is rounded up to whole 2 MB pages, so 16777217 becomes 18874368,
        // nine pages; the mask works because 2 MB is a power of two.
        if (bound >= 256 * 1024)
            bound = (bound + (2 << 20) - 1) & ~std::size_t((2 << 20) - 1);  // whole huge pages of 2 MB
        EXPECT_LE(peak, bound);
    }
}

TEST_F(LoadMemory, ASoundFileStillLoadsWhateverItsRatio)
{
    // Zeros compress far beyond the first buffer's guess: the buffer grows.
    QByteArray payload(3 << 20, '\0');
    // A last non-zero byte lets the comparison catch a payload that was cut short or left zeroed
    // at its end.
    payload[payload.size() - 1] = 'x';
    put(packContainer(payload));
    DataFile file = loadDataFile(u"chanels.dat");
    ASSERT_EQ(file.status, DataFileStatus::Loaded);
    ASSERT_EQ(file.length, std::uint32_t(payload.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(file.payload.get()), payload.size()), payload);
    // The loader leaves one zero byte past the payload's length.
    EXPECT_EQ(file.payload[file.length], 0);
}

TEST_F(LoadMemory, CountsReserveNoMoreThanThePayloadCanHold)
{
    SKIP_UNLESS_COUNTING();
    // No days, no channels and 65,535 programmes in four bytes.
    const unsigned char payload[] = {0, 0, 0xFF, 0xFF, 0};
    TvData tv;
    bool parsed = true;
    // Only the first four bytes are passed, so the fifth lies outside the given length; a peak
    // under 1 KB shows that nothing was reserved for the 65,535 programmes claimed.
    std::size_t peak = largestAllocation([&] { parsed = parseTvPayload(tv, payload, 4, nullptr, 0); });
    EXPECT_FALSE(parsed);
    EXPECT_LT(peak, 1024u);

    // 255 channels claimed by a payload with room for none.
    const unsigned char channels[] = {0, 255, 1, 0};
    // Three of the four bytes are passed, so the channel table has no room even for its first
    // entry.
    peak = largestAllocation([&] { parsed = parseTvPayload(tv, channels, 3, nullptr, 0); });
    EXPECT_FALSE(parsed);
    EXPECT_LT(peak, 1024u);
}

}  // namespace
