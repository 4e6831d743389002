/*
 * Checks the per-user cache of inflated payloads. When asked to, loadDataFile keeps the raw file
 * bytes beside the payload, and storeCachedPayload writes both into one file under the cache
 * folder. readCachedPayload then gives the payload back only while the data file's bytes still
 * match. Each fixture gets its own data folder and cache root, so the copy's path is built from
 * that root; payloadCachePath itself is checked separately against XDG_CACHE_HOME and HOME. The
 * block arena lasts as long as its process, so it is exercised only in children run by
 * EXPECT_EXIT.
 */
#include "orbpack/containerwriter.h"
#include "settings/settings.h"
#include "testsupport.h"
#include "tvdata/datafile.h"
#include "tvdata/payloadcache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes cycle through seven values starting at fill, so 'a' and 'b' listings differ at every
// position yet share one pattern; AnyChangeOfTheFileMisses relies on two such listings packing to
// files of one size, which it asserts.
QByteArray listing(char fill, int size = 3000)
{
    // Any bytes do: the cache keeps payloads, whatever they say.
    QByteArray payload;
    for (int i = 0; i < size; ++i)
        payload.append(static_cast<char>(fill + i % 7));
    return payload;
}

class PayloadCache : public ::testing::Test {
protected:
    PayloadCache()
    {
        appSettings() = Settings{};
        appSettings().DATPath = String::fromQString(home_.path());
        // The same suffix payloadCachePath puts after the cache folder, placed under a temporary
        // root so the user's real cache is untouched; encodeName gives the local 8-bit file name.
        cachePath_ = QFile::encodeName(cacheRoot_.path()).toStdString() + "/orbiscope/query-payload";
    }

    QString dataFile() const { return home_.file(QStringLiteral("chanels.dat")); }
    QString cacheFile() const { return QString::fromStdString(cachePath_); }
    // An ASSERT_TRUE inside a void helper only leaves the helper, and the calling test goes on.
    void put(const QByteArray& payload) { ASSERT_TRUE(writeWholeFile(dataFile(), packContainer(payload))); }

    // Loads the data file as the query does on a miss and keeps it.
    void loadAndStore()
    {
        // The second argument asks for the raw file bytes to be kept in fileBytes; without it they
        // stay null, as OnlyWholeFilesInflatedInOneGoAreOffered shows.
        DataFile loaded = loadDataFile(u"chanels.dat", true);
        ASSERT_EQ(loaded.status, DataFileStatus::Loaded);
        ASSERT_NE(loaded.fileBytes, nullptr);
        // The copy is given both the file bytes and the payload, so a later read can match the
        // file and hand back the payload without inflating.
        storeCachedPayload(cachePath_, loaded.fileBytes, loaded.fileSize, loaded.payload.get(), loaded.length);
        ASSERT_TRUE(QFileInfo::exists(cacheFile()));
    }

    bool hit(QByteArray* payload = nullptr)
    {
        DataFile cached;
        // False means a miss; on a hit the fields are checked with EXPECT, so a bad hit fails the
        // test yet still returns true.
        if (!readCachedPayload(u"chanels.dat", cachePath_, cached))
            return false;
        EXPECT_EQ(cached.status, DataFileStatus::Loaded);
        EXPECT_EQ(cached.payload[cached.length], 0) << "the spare zero byte after the payload";
        if (payload)
            *payload = QByteArray(reinterpret_cast<const char*>(cached.payload.get()), cached.length);
        return true;
    }

    ScratchHome home_;
    QTemporaryDir cacheRoot_;
    std::string cachePath_;
};

TEST_F(PayloadCache, TheSameFileHitsWithItsPayloadAndNothingIsWrittenBesideIt)
{
    const QByteArray payload = listing('a');
    put(payload);
    EXPECT_FALSE(hit()) << "nothing kept yet";
    loadAndStore();
    QByteArray read;
    ASSERT_TRUE(hit(&read));
    EXPECT_EQ(read, payload);
    // Only the data file is in its folder, because the copy went to the cache root.
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files), QStringList{QStringLiteral("chanels.dat")});

    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(cacheFile()).constData(), &info), 0);
    // The copy is readable and writable by its owner alone, and its folder is open to its owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(cacheFile()).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The copy is found by the file's bytes alone: a file changed in any way,
// even keeping its size and times, misses.
TEST_F(PayloadCache, AnyChangeOfTheFileMisses)
{
    // Each change is a lambda so that it can use ASSERT_*, which needs a void function.
    const struct {
        const char* what;
        std::function<void(const QString&)> change;
    } cases[] = {
        {"another listing of the same size, the times put back",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             // The modification time and the size are read first, so that after the rewrite with
             // listing('b') the file differs in content alone.
             const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
             const qint64 size = file.size();
             file.close();
             ASSERT_TRUE(writeWholeFile(path, packContainer(listing('b'))));
             ASSERT_EQ(QFileInfo(path).size(), size);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // setFileTime needs the file open for writing; the old time is put back, so a check
             // by time would still match.
             ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
         }},
        {"one byte of the stream changed in place",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             QByteArray bytes = file.readAll();
             // XOR with 0x40 always changes the byte, while size and length stay as they were.
             bytes[12] = static_cast<char>(bytes[12] ^ 0x40);
             file.seek(0);
             file.write(bytes);
         }},
        {"a byte more at the end", [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x", 1);
         }},
        {"gone", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
        {"a folder in its place", [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left: removeRecursively takes the folder from the last
        // case, and QFile::remove takes a plain file.
        QDir(dataFile()).removeRecursively();
        QFile::remove(dataFile());
        put(listing('a'));
        loadAndStore();
        ASSERT_TRUE(hit());
        c.change(dataFile());
        EXPECT_FALSE(hit());
    }
}

// A copy that is damaged, cut short, not ours or not a file misses, so the
// file is inflated as if there were none.
TEST_F(PayloadCache, ADamagedOrStrangeCopyMisses)
{
    const struct {
        const char* what;
        std::function<void(const QString&)> damage;
    } cases[] = {
        {"a payload byte changed", [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // The byte is read and then written back with its lowest bit flipped, so exactly one
             // byte of the copy changes and its size stays the same.
             file.seek(32 + 100);
             char c;
             file.getChar(&c);
             file.seek(32 + 100);
             file.putChar(static_cast<char>(c ^ 1));
         }},
        {"cut short", [](const QString& path) { ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - 1)); }},
        {"a byte more", [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("x", 1);
         }},
        {"another magic", [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // A freshly opened file is at position 0, so this overwrites the copy's first byte.
             file.putChar('X');
         }},
        {"a link to a good copy", [](const QString& path) {
             const QString moved = path + QStringLiteral(".real");
             ASSERT_TRUE(QFile::rename(path, moved));
             // The link points at an intact copy, so a miss here means the read refuses a link
             // rather than following it.
             ASSERT_TRUE(QFile::link(moved, path));
         }},
        {"a folder", [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole cache folder goes, including any .real file an earlier case left, so each case
        // starts from a fresh copy.
        QDir(QFileInfo(cacheFile()).path()).removeRecursively();
        put(listing('a'));
        loadAndStore();
        ASSERT_TRUE(hit());
        c.damage(cacheFile());
        EXPECT_FALSE(hit());
    }
}

TEST_F(PayloadCache, ANewCopyReplacesTheOldAndLeavesNoOtherFile)
{
    put(listing('a'));
    loadAndStore();
    put(listing('b', 5000));
    // A listing of another size must miss against the old copy before the new one is stored.
    EXPECT_FALSE(hit());
    loadAndStore();
    QByteArray read;
    ASSERT_TRUE(hit(&read));
    EXPECT_EQ(read, listing('b', 5000));
    // Hidden entries are listed too, so a leftover temporary file would show.
    EXPECT_EQ(QDir(QFileInfo(cacheFile()).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("query-payload")});
}

TEST_F(PayloadCache, OnlyWholeFilesInflatedInOneGoAreOffered)
{
    // Two members read as one stream take the streaming reader: nothing to keep.
    const QByteArray two = packContainer(listing('a', 100)) + packContainer(listing('c', 100));
    ASSERT_TRUE(writeWholeFile(dataFile(), two));
    DataFile loaded = loadDataFile(u"chanels.dat", true);
    ASSERT_EQ(loaded.status, DataFileStatus::Loaded);
    EXPECT_EQ(loaded.fileBytes, nullptr);

    put(listing('a'));
    DataFile plain = loadDataFile(u"chanels.dat");
    EXPECT_EQ(plain.fileBytes, nullptr) << "kept only when asked for";
}

// A query's process takes its blocks from one region: the cache is read
// and hit there as anywhere, and whatever doesn't fit is the heap's. Run in
// a child, since a region stays for the life of its process.
TEST_F(PayloadCache, HitsWithItsBlocksInTheArena)
{
    const QByteArray payload = listing('a', 2500000);
    put(payload);
    loadAndStore();
    auto smallRegion = [&] {
        // 2 MB is less than the 2,500,000-byte payload plus its spare byte.
        startBlockArena(2 << 20);
        QByteArray read;
        const bool hitThere = hit(&read) && read == payload;
        // The block of this payload and its copy was too large for the
        // region: it came from the heap, and the next still fits.
        auto* small = allocateBytes(1000);
        // _Exit ends the child at once, without destructors or exit handlers; the exit code
        // carries the result, and HasFailure adds in the EXPECTs made inside hit.
        std::_Exit(hitThere && inBlockArena(small) && !::testing::Test::HasFailure() ? 0 : 1);
    };
    EXPECT_EXIT(smallRegion(), ::testing::ExitedWithCode(0), "");
    auto largeRegion = [&] {
        // 4 MB holds the payload and its spare zero byte, so this time the block itself lies in
        // the region.
        startBlockArena(4 << 20);
        DataFile cached;
        const bool hitThere = readCachedPayload(u"chanels.dat", cachePath_, cached)
            && inBlockArena(cached.payload.get()) && cached.length == static_cast<std::uint32_t>(payload.size())
            && QByteArray(reinterpret_cast<const char*>(cached.payload.get()), cached.length) == payload
            && cached.payload[cached.length] == 0;
        cached.payload.reset();  // nothing to free: it goes with the process
        std::_Exit(hitThere ? 0 : 1);
    };
    EXPECT_EXIT(largeRegion(), ::testing::ExitedWithCode(0), "");
}

TEST(BlockArena, HandsOutAlignedBlocksInTurnAndLeavesTheRestToTheHeap)
{
    EXPECT_FALSE(inBlockArena(nullptr));
    auto child = [] {
        // Before startBlockArena is called, arenaBytes gives null, while allocateBytes still
        // serves blocks from the heap.
        bool ok = arenaBytes(16, 16) == nullptr;  // none started yet
        std::unique_ptr<std::uint8_t[], FreeBytes> before(allocateBytes(100));
        startBlockArena(3 << 20);
        // A block taken before the region started stays outside it.
        ok = ok && before && !inBlockArena(before.get());
        std::uint8_t* a = allocateBytes(100);
        auto* b = static_cast<std::uint8_t*>(arenaBytes(3, 16));
        std::uint8_t* large = allocateBytes(2500000);  // across the first huge page's end
        ok = ok && inBlockArena(a) && inBlockArena(b) && inBlockArena(large);
        // Blocks from allocateBytes start on 64-byte boundaries, and arenaBytes keeps the
        // alignment asked for.
        ok = ok && reinterpret_cast<std::uintptr_t>(a) % 64 == 0 && reinterpret_cast<std::uintptr_t>(b) % 16 == 0
            && reinterpret_cast<std::uintptr_t>(large) % 64 == 0;
        // Blocks are handed out upward, each after the previous one's end: b lies at least 100
        // bytes past a, and large at least 3 bytes past b.
        ok = ok && b >= a + 100 && large >= b + 3;
        std::memset(large, 0x5A, 2500000);  // every byte backed
        std::memset(a, 1, 100);
        ok = ok && large[0] == 0x5A && large[2499999] == 0x5A && a[99] == 1;
        // Past the region's end: the heap's, freed as usual.
        std::uint8_t* past = allocateBytes(4 << 20);
        // 4 MB exceeds the 3 MB region, so allocateBytes falls back to the heap, while arenaBytes,
        // which has no fallback, gives null.
        ok = ok && past && !inBlockArena(past) && arenaBytes(4 << 20, 16) == nullptr;
        std::memset(past, 1, 4 << 20);
        // FreeBytes takes blocks from the heap and from the region alike.
        FreeBytes()(past);
        FreeBytes()(a);
        FreeBytes()(large);
        before.reset();
        // What is left still serves small blocks, and empty ones are blocks
        // of their own.
        ok = ok && inBlockArena(arenaBytes(1000, 8));
        void* empty = arenaBytes(0, 16);
        // Two zero-byte requests give two different addresses, both in the region.
        ok = ok && inBlockArena(empty) && arenaBytes(0, 16) != empty;
        // A full region hands out nothing, not its end.
        while (arenaBytes(4096, 16)) {
        }
        while (arenaBytes(1, 1)) {
        }
        // Even an empty block is then refused, since its address would be the region's end.
        ok = ok && arenaBytes(0, 1) == nullptr;
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(PayloadCachePath, FollowsTheCacheFolderOfTheUser)
{
    // Both variables are saved, along with whether XDG_CACHE_HOME was set at all, so an empty
    // value and an unset one are each restored as they were.
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    const bool hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored in favour of HOME/.cache; without an absolute HOME
    // either, the path is empty.
    const struct {
        const char* cache;  // null: unset
        const char* home;
        std::string path;
    } cases[] = {
        {"/c", "/h", "/c/orbiscope/query-payload"},
        {nullptr, "/h", "/h/.cache/orbiscope/query-payload"},
        {"relative", "/h", "/h/.cache/orbiscope/query-payload"},
        {nullptr, nullptr, ""},
        {"relative", "also/relative", ""},
    };
    for (const auto& c : cases) {
        c.cache ? qputenv("XDG_CACHE_HOME", c.cache) : qunsetenv("XDG_CACHE_HOME");
        c.home ? qputenv("HOME", c.home) : qunsetenv("HOME");
        EXPECT_EQ(payloadCachePath(), c.path) << (c.cache ? c.cache : "-") << " " << (c.home ? c.home : "-");
    }
    hadCache ? qputenv("XDG_CACHE_HOME", oldCache) : qunsetenv("XDG_CACHE_HOME");
    qputenv("HOME", oldHome);
}

}  // namespace
