/*
 * Checks the container that packContainer writes against its three readers: readContainerFile,
 * which fills a caller's buffer; the streaming ContainerReader with open, read, status and close;
 * and loadDataFile, which finds a bare file name under appSettings().DATPath and returns a status
 * with the payload. DataFolder points DATPath at a fresh scratch home, so each test builds one
 * first, puts bytes into it, then loads. Damage is made by hand at fixed offsets: the magic in the
 * first seven bytes, spare bytes 8 and 9, the stored CRC eight bytes from the end and a
 * little-endian length in the last four. Containers placed back to back read as one stream.
 */
#include "orbpack/containerwriter.h"
#include "settings/settings.h"
#include "tvdata/containerreader.h"
#include "tvdata/datafile.h"
#include "testsupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Deterministic bytes: words from a fixed list, picked in the order (i·7 + i/3) mod 6 and cut to
// exactly size bytes, so each call with the same size gives the same payload.
QByteArray samplePayload(int size)
{
    QByteArray out;
    out.reserve(size);
    const QByteArray words[] = {"Новости ", "Худ. фильм. ", "Погода ", "Спорт ", "\x00\x01\x02 ", "Кино "};
    for (int i = 0; out.size() < size; ++i)
        out += words[(i * 7 + i / 3) % 6];
    out.truncate(size);
    return out;
}

// A data folder inside a scratch home holding one file.
class DataFolder {
public:
    // Sets the global DATPath, so any later loadDataFile by bare name reads from this home.
    DataFolder()
    {
        appSettings().DATPath = String::fromQString(home_.path());
    }
    // Writes bytes under name and returns the full path, for the readers that take a path.
    String put(const QByteArray& bytes, const QString& name = QStringLiteral("chanels.dat"))
    {
        writeWholeFile(home_.file(name), bytes);
        return String::fromQString(home_.file(name));
    }
    String path(const QString& name = QStringLiteral("chanels.dat")) { return String::fromQString(home_.file(name)); }
    const ScratchHome& home() const { return home_; }

private:
    ScratchHome home_;
};

// Sizes sit just below, at and just above 16384, plus one well beyond. The loaded payload carries
// one extra zero byte after its length.
TEST(Container, RoundTripsPayloads)
{
    DataFolder folder;
    for (int size : {1, 2, 100, 16383, 16384, 16385, 200000}) {
        SCOPED_TRACE(size);
        QByteArray payload = samplePayload(size);
        folder.put(packContainer(payload));
        DataFile file = loadDataFile(u"chanels.dat");
        ASSERT_EQ(file.status, DataFileStatus::Loaded);
        ASSERT_EQ(file.length, static_cast<quint32>(size));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(file.payload.get()), size), payload);
        EXPECT_EQ(file.payload[size], 0) << "a spare zero byte ends the payload";
    }
}

// Flipping bit 0x20 in any of the first seven bytes breaks the magic. The whole-file read fails.
// open still returns a reader because the file exists, but its status is kDataError and read gives
// -1. loadDataFile reports Damaged.
TEST(Container, RefusesWrongMagicInEveryByte)
{
    DataFolder folder;
    QByteArray good = packContainer(samplePayload(500));
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        QByteArray bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x20);
        String path = folder.put(bad);
        char buffer[500];
        EXPECT_FALSE(readContainerFile(path.text(), buffer, 500));
        ContainerReader* reader = ContainerReader::open(path.text());
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->status(), ContainerReader::kDataError);
        EXPECT_EQ(ContainerReader::read(reader, buffer, 500), -1);
        ContainerReader::close(reader);
        EXPECT_EQ(loadDataFile(u"chanels.dat").status, DataFileStatus::Damaged);
    }
}

TEST(Container, FormatByteAndSpareBytes)
{
    DataFolder folder;
    QByteArray payload = samplePayload(300);
    // A format byte of 2 is refused before anything is inflated: even a
    // broken stream gives wrong format.
    QByteArray two = packContainer(payload, 2);
    two[12] = static_cast<char>(0xFF);
    folder.put(two);
    EXPECT_EQ(loadDataFile(u"chanels.dat").status, DataFileStatus::WrongFormat);

    QByteArray spare = packContainer(payload);
    // Bytes 8 and 9 are not checked, so any values there still load.
    spare[8] = static_cast<char>(0xAB);
    spare[9] = static_cast<char>(0xCD);
    folder.put(spare);
    EXPECT_EQ(loadDataFile(u"chanels.dat").status, DataFileStatus::Loaded);
}

// A missing file is Missing, not Damaged, and reading it creates nothing. read on a null reader
// returns -2, which is distinct from the -1 of a data error.
TEST(Container, MissingFileCreatesNothing)
{
    DataFolder folder;
    EXPECT_EQ(loadDataFile(u"chanels.dat").status, DataFileStatus::Missing);
    EXPECT_FALSE(QFile::exists(folder.home().file(QStringLiteral("chanels.dat"))));
    EXPECT_EQ(ContainerReader::open(folder.path().text()), nullptr);
    EXPECT_FALSE(readContainerFile(folder.path().text(), nullptr, 10));
    EXPECT_EQ(ContainerReader::read(nullptr, nullptr, 10), -2);
}

// With a single member, a wrong stored CRC does not stop the load: the complete payload comes back
// and the status is Loaded.
TEST(Container, WrongStoredCrcStillLoadsCompleteData)
{
    DataFolder folder;
    QByteArray payload = samplePayload(5000);
    QByteArray file = packContainer(payload);
    file[file.size() - 8] = static_cast<char>(file[file.size() - 8] ^ 0x01);
    folder.put(file);
    DataFile loaded = loadDataFile(u"chanels.dat");
    ASSERT_EQ(loaded.status, DataFileStatus::Loaded);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(loaded.payload.get()), 5000), payload);
}

// Two containers back to back fill 1700 bytes, 1000 and then 700.
TEST(Container, FollowingMemberReadsAsOneStream)
{
    DataFolder folder;
    QByteArray a = samplePayload(1000), b = samplePayload(700).toUpper();
    String path = folder.put(packContainer(a) + packContainer(b));
    QByteArray out(1700, '\0');
    EXPECT_TRUE(readContainerFile(path.text(), out.data(), 1700));
    EXPECT_EQ(out, a + b);

    // A wrong CRC in the first member stops before the second.
    QByteArray firstBad = packContainer(a);
    firstBad[firstBad.size() - 8] = static_cast<char>(firstBad[firstBad.size() - 8] ^ 0x01);
    path = folder.put(firstBad + packContainer(b));
    ContainerReader* reader = ContainerReader::open(path.text());
    // The first member's 1000 bytes still arrive; after them, the next read reports -1 and the
    // status is kDataError.
    EXPECT_EQ(ContainerReader::read(reader, out.data(), 1700), 1000);
    EXPECT_EQ(reader->status(), ContainerReader::kDataError);
    EXPECT_EQ(ContainerReader::read(reader, out.data(), 1700), -1);
    ContainerReader::close(reader);
}

// 40000 bytes come in reads of at most 7000, five full reads and one of 5000; the loop ends when
// read gives no bytes.
TEST(Container, ReadsInPiecesAndEndsWithStatus)
{
    DataFolder folder;
    QByteArray payload = samplePayload(40000);
    String path = folder.put(packContainer(payload));
    ContainerReader* reader = ContainerReader::open(path.text());
    ASSERT_NE(reader, nullptr);
    QByteArray out;
    char buffer[7000];
    int n;
    while ((n = ContainerReader::read(reader, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    EXPECT_EQ(out, payload);
    EXPECT_EQ(n, -1) << "one member: no further magic leaves a data error";
    EXPECT_EQ(ContainerReader::close(reader), ContainerReader::kDataError);
}

// Every prefix from 0 bytes up to one byte short of the whole is refused; even the empty file
// exists, so it is not Missing.
TEST(Container, CutAtEveryLengthIsRefusedCleanly)
{
    DataFolder folder;
    QByteArray payload = samplePayload(3000);
    QByteArray whole = packContainer(payload);
    for (int cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        folder.put(whole.left(cut));
        DataFile file = loadDataFile(u"chanels.dat");
        EXPECT_NE(file.status, DataFileStatus::Loaded);
        EXPECT_NE(file.status, DataFileStatus::Missing);
    }
}

// Half the stream plus the eight trailer bytes: the length still reads 20000, but inflating cannot
// supply that many bytes.
TEST(Container, TruncatedStreamWithLengthKeptIsDamaged)
{
    DataFolder folder;
    QByteArray whole = packContainer(samplePayload(20000));
    // Keep the trailer so the length field still says 20000.
    QByteArray cut = whole.left(whole.size() / 2) + whole.right(8);
    folder.put(cut);
    EXPECT_EQ(loadDataFile(u"chanels.dat").status, DataFileStatus::Damaged);
}

// Seed 1234 makes the flips repeat on every run. Each byte in turn gets one random bit flipped,
// and any flip that still loads must keep the ending zero.
TEST(Container, FlippedBytesNeverCrash)
{
    DataFolder folder;
    QByteArray payload = samplePayload(4000);
    QByteArray whole = packContainer(payload);
    QRandomGenerator random(1234);
    for (int i = 0; i < whole.size(); ++i) {
        QByteArray bad = whole;
        bad[i] = static_cast<char>(bad[i] ^ (1 << random.bounded(8)));
        folder.put(bad);
        DataFile file = loadDataFile(u"chanels.dat");
        if (file.status == DataFileStatus::Loaded) {
            EXPECT_EQ(file.payload[file.length], 0);
        }
    }
}

// The last four bytes are overwritten little-endian, so 200000000 becomes 00 C2 EB 0B; 0 and each
// of the large lengths must load as Damaged.
TEST(Container, ImpossibleLengthsAreDamagedNotAllocated)
{
    DataFolder folder;
    QByteArray whole = packContainer(samplePayload(100));
    for (quint32 length : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu, 200000000u}) {
        SCOPED_TRACE(length);
        QByteArray bad = whole;
        for (int i = 0; i < 4; ++i)
            bad[bad.size() - 4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        folder.put(bad);
        EXPECT_EQ(loadDataFile(u"chanels.dat").status, DataFileStatus::Damaged);
    }
}

TEST(Container, PayloadOverTheBoundIsDamaged)
{
    // A real stream that does give what its trailer claims, just more than
    // any listings need.
    DataFolder folder;
    // kMaxPayload + 1 zero bytes make a valid stream whose length is one byte past the bound.
    folder.put(packContainer(QByteArray(int(kMaxPayload) + 1, '\0')));
    EXPECT_EQ(loadDataFile(u"chanels.dat").status, DataFileStatus::Damaged);
}

TEST(Container, HighlyCompressibleDataWithinTheBoundLoads)
{
    DataFolder folder;
    // 4 MiB of zeros compress to very little, yet the payload is within the bound and loads.
    QByteArray zeros(4 * 1024 * 1024, '\0');
    QByteArray file = packContainer(zeros);
    folder.put(file);
    DataFile loaded = loadDataFile(u"chanels.dat");
    EXPECT_EQ(loaded.status, DataFileStatus::Loaded);
}

}  // namespace
