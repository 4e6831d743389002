/*
 * Imports a JTV listing, a zip in which each channel is a .ndx index and a .pdt title file sharing
 * a base name. readJtvArchive walks the zip's directory, groups entries by case-insensitive base
 * name and unpacks each through readEntry within per-entry and whole-archive bounds. Then
 * readChannel validates each complete pair and adds its programmes to the TvListing. jtvCommand
 * parses options, opens the input through ImportInput, and spools a remote, compressed or
 * standard-input archive to a temporary file, because unzip reads by position. It sets the channel
 * choice before reading, and remembers the feed's validators only after OUT was written.
 */
#include "orbpack/jtvimport.h"

#include "orbpack/channelchoice.h"
#include "orbpack/importinput.h"
#include "orbpack/logomap.h"
#include "orbpack/tvimport.h"
#include "platform/codepage1251.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include <unzip.h>

#include <cstdio>
#include <memory>

namespace {

// No channel's files come near this: a .ndx indexes at most 65,535
// programmes and a .pdt is addressed by 16-bit offsets.
constexpr quint64 kMaxEntry = 2 * 1024 * 1024;
// All the .ndx and .pdt files of an archive: a hundred channels' week unpacks
// to under 2 MB. Entries of zeros deflate a thousandfold, so without a bound
// on the whole a small archive could fill memory 2 MB at a time.
constexpr quint64 kMaxArchive = 64 * 1024 * 1024;
// The most title text an archive may give: 65,535 programmes of 1 KB titles,
// far more than any JTV listing holds, yet little memory. An archive of a
// few kilobytes can ask for gigabytes (every programme pointing at one long
// title), which this refuses before making any.
constexpr quint64 kMaxTitleBytes = 64 * 1024 * 1024;
// A whole archive read from a stream: its entries unpack to at most
// kMaxArchive, and stored ones take no less room packed.
constexpr qint64 kMaxSpooled = 2 * static_cast<qint64>(kMaxArchive);
// A .ndx time divided by the first gives whole days since 1601-01-01; the remainder divided by the
// second gives the minute of that day.
constexpr qint64 kFileTimesPerDay = 864000000000LL;
constexpr qint64 kFileTimesPerMinute = 600000000LL;

// Archive file names without the UTF-8 flag are in the DOS code page 866.
constexpr char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Reads up to the terminating NUL of unzip's name buffer; bytes below 0x80 are taken as ASCII.
QString fromCp866(const char* bytes)
{
    QString out;
    for (const char* p = bytes; *p; ++p) {
        auto b = static_cast<unsigned char>(*p);
        out += QChar(b < 0x80 ? char16_t(b) : kCp866High[b - 0x80]);
    }
    return out;
}

// Takes an explicit length because .pdt titles are length-prefixed, not NUL-terminated; each byte
// gives exactly one character.
QString fromCp1251(const char* bytes, int length)
{
    const char16_t* table = cp1251Table();
    QString out(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        out[i] = QChar(table[static_cast<unsigned char>(bytes[i])]);
    return out;
}

// Little-endian; the caller must ensure at + 1 lies inside b. Bytes 0x34 0x12 give 0x1234.
quint16 le16(const QByteArray& b, qsizetype at)
{
    return static_cast<quint16>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Little-endian, assembled from the highest byte down; needs eight bytes from at.
quint64 le64(const QByteArray& b, qsizetype at)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The has flags are kept apart from the data, because an entry that unpacks to nothing still
// leaves its byte array empty.
struct ChannelFiles {
    QString name;
    QByteArray ndx;
    QByteArray pdt;
    bool hasNdx = false;
    bool hasPdt = false;
};

// The deleter of the unique_ptr in readJtvArchive, so each early return there closes the archive.
struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};

// The bytes of the archive's current entry; false with the reason.
bool readEntry(unzFile zip, quint64 size, QByteArray& out, QString& reason)
{
    // The size comes from the directory and is checked before the buffer is allocated; the reads
    // below also refuse data shorter or longer than that size, so a false size never overruns the
    // buffer.
    if (size > kMaxEntry) {
        reason = QStringLiteral("it unpacks to %1 bytes, far more than a channel's listing").arg(size);
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        reason = QStringLiteral("it can't be unpacked");
        return false;
    }
    out.resize(static_cast<qsizetype>(size));
    qsizetype got = 0;
    int n = 0;
    // Stops when the buffer is full, at the entry's end (0) or on an error (negative, kept in n).
    while (got < out.size()
           && (n = unzReadCurrentFile(zip, out.data() + got, static_cast<unsigned>(out.size() - got))) > 0)
        got += n;
    char extra = 0;
    // A byte left over after the declared size means the directory understates the entry.
    bool longer = got == out.size() && unzReadCurrentFile(zip, &extra, 1) > 0;
    // Closed before the checks so the entry is always closed; a checksum error shows only here,
    // once all data were read.
    int closed = unzCloseCurrentFile(zip);
    if (n < 0 || got != out.size() || longer || closed != UNZ_OK) {
        reason = closed == UNZ_CRCERROR ? QStringLiteral("its checksum is wrong")
                                        : QStringLiteral("its data are damaged or cut short");
        return false;
    }
    return true;
}

// Adds one channel's programmes; false with the reason when its files are
// malformed or their titles, with those of the channels before (`titleBytes`),
// come to more than the bound.
bool readChannel(const ChannelFiles& files, TvListing& listing, quint64& titleBytes, QString& reason)
{
    const QByteArray& ndx = files.ndx;
    const QByteArray& pdt = files.pdt;
    if (!pdt.startsWith("JTV ")) {
        reason = QStringLiteral("%1.pdt does not start as a JTV title file").arg(files.name);
        return false;
    }
    // The count comes first, then count records of 12 bytes: a count of 3 needs at least 38 bytes.
    // Trailing bytes are allowed.
    if (ndx.size() < 2 || ndx.size() < 2 + 12 * qsizetype(le16(ndx, 0))) {
        reason = QStringLiteral("%1.ndx is shorter than the programme count it gives").arg(files.name);
        return false;
    }
    const int count = le16(ndx, 0);
    // The titles are counted before any is made.
    for (int i = 0; i < count; ++i) {
        // Each record's last two bytes are an offset into the .pdt, where a 16-bit length precedes
        // the title's bytes. With a 100-byte .pdt, offset 90 and length 12, 90 + 2 + 12 = 104 is
        // refused.
        const qsizetype at = le16(ndx, 2 + 12 * qsizetype(i) + 10);
        if (at + 2 > pdt.size() || at + 2 + le16(pdt, at) > pdt.size()) {
            reason = QStringLiteral("%1.ndx points past the end of %1.pdt (programme %2)").arg(files.name).arg(i + 1);
            return false;
        }
        // Every record's title is counted, even when several point at one offset, and so are
        // channels outside the choice; the sum carries over from earlier channels through the
        // reference.
        titleBytes += le16(pdt, at) + 1u;
    }
    if (titleBytes > kMaxTitleBytes) {
        reason = QStringLiteral("%1.ndx gives titles of more than 64 MB in all, far more than any JTV listing")
                     .arg(files.name);
        return false;
    }
    // A pair is fully validated before this, so a malformed channel fails the import even when it
    // is not chosen.
    const int channel = listing.declareChannel(files.name, {files.name}, listing.fitter.fit(files.name));
    if (channel < 0)
        return true;  // not in the choice
    const QDate epoch(1601, 1, 1);
    // Programmes that share a title share its text.
    struct Title {
        QString text;
        int category;
    };
    // Keyed by .pdt offset, so each distinct title is decoded, fitted and stripped of its prefix
    // once.
    QHash<qsizetype, Title> titles;
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 2 + 12 * qsizetype(i);
        // The top bit is cleared so the value is non-negative as qint64. A time of 2 ×
        // kFileTimesPerDay + 90 × kFileTimesPerMinute gives 1601-01-03, minute 90 (01:30); seconds
        // are dropped.
        const qint64 fileTime = static_cast<qint64>(le64(ndx, record + 2) & 0x7FFFFFFFFFFFFFFFULL);
        const qsizetype at = le16(ndx, record + 10);
        auto title = titles.constFind(at);
        if (title == titles.constEnd()) {
            QString text = listing.fitter.fit(fromCp1251(pdt.constData() + at + 2, le16(pdt, at)));
            // The prefix is taken after fitting, so "Х/ф Брат" stores "Брат" with category 1.
            const int category = takeTitlePrefixCategory(text);
            title = titles.insert(at, {text, category});
        }
        // Times are the wall clock of the listing's own zone.
        listing.addProgramme(channel, epoch.addDays(fileTime / kFileTimesPerDay),
                             static_cast<int>(fileTime % kFileTimesPerDay / kFileTimesPerMinute), title->category,
                             title->text);
    }
    return true;
}

}  // namespace

bool readJtvArchive(const QString& file, TvListing& listing, QStringList& notes, QString* error, const QString& shown)
{
    // Messages name the input as shown, not the temporary file it may have been spooled to.
    const QString path = shown.isEmpty() ? file : shown;
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return fail(QStringLiteral("can't read %1").arg(path));
    std::unique_ptr<void, ZipCloser> zip(unzOpen64(QFile::encodeName(file).constData()));
    if (!zip)
        return fail(QStringLiteral("%1 is not a zip archive, or it is damaged or cut short").arg(path));

    QList<ChannelFiles> channels;
    QHash<QString, int> byName;
    // Entries that are not listing files; a directory's entry ends in "/", leaves an empty name
    // and is not counted.
    int others = 0;
    quint64 unpacked = 0;
    int rc = unzGoToFirstFile(zip.get());
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 entry{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip.get(), &entry, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(QStringLiteral("%1: the archive's directory is damaged").arg(path));
        QString fileName = (entry.flag & 0x800) ? QString::fromUtf8(name) : fromCp866(name);
        // Only the last path component counts, after either separator, so "week/ORT.ndx" pairs
        // with "ORT.pdt".
        fileName = fileName.mid(std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\')) + 1);
        const QString extension = fileName.right(4).toLower();
        if (fileName.size() <= 4 || (extension != QLatin1String(".ndx") && extension != QLatin1String(".pdt"))) {
            others += !fileName.isEmpty();
            continue;
        }
        const QString base = fileName.chopped(4);
        // Case-insensitive pairing: "ORT.NDX" joins "ort.pdt", and the channel keeps the spelling
        // seen first.
        auto it = byName.constFind(base.toLower());
        int index = it != byName.constEnd() ? it.value() : static_cast<int>(channels.size());
        if (index == channels.size()) {
            channels.append({base, {}, {}, false, false});
            byName.insert(base.toLower(), index);
        }
        ChannelFiles& files = channels[index];
        const bool isIndex = extension == QLatin1String(".ndx");
        QString reason;
        if (!readEntry(zip.get(), entry.uncompressed_size, isIndex ? files.ndx : files.pdt, reason))
            return fail(QStringLiteral("%1: can't read %2: %3").arg(path, fileName, reason));
        (isIndex ? files.hasNdx : files.hasPdt) = true;
        // The declared size is added after the entry was read, so the whole can pass kMaxArchive
        // by at most one entry of kMaxEntry before it is refused.
        unpacked += entry.uncompressed_size;
        if (unpacked > kMaxArchive)
            return fail(QStringLiteral("%1: its listings unpack to more than 64 MB, far more than any JTV listing")
                            .arg(path));
    }
    // Any code other than the list's end means the directory broke off.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return fail(QStringLiteral("%1: the archive is damaged after %2 entries").arg(path).arg(channels.size()));

    QStringList halves;
    quint64 titleBytes = 0;
    for (const ChannelFiles& files : channels) {
        // A lone half is listed in the notes and passed over; it does not fail the import.
        if (!files.hasNdx || !files.hasPdt) {
            halves << QStringLiteral("%1.%2 without %1.%3")
                          .arg(files.name, QLatin1String(files.hasNdx ? "ndx" : "pdt"),
                               QLatin1String(files.hasNdx ? "pdt" : "ndx"));
            continue;
        }
        QString reason;
        if (!readChannel(files, listing, titleBytes, reason))
            return fail(QStringLiteral("%1: %2").arg(path, reason));
    }
    if (listing.channelCount() == 0)
        return fail(QStringLiteral("%1 holds no JTV listing (no .ndx and .pdt pair)").arg(path));
    if (!halves.isEmpty())
        notes << QStringLiteral("left out %1 channel(s) with half their files: %2")
                     .arg(halves.size())
                     .arg(halves.join(QStringLiteral(", ")));
    if (others)
        notes << QStringLiteral("%1 file(s) that are not .ndx or .pdt passed over").arg(others);
    return true;
}

// Exit codes: 2 for bad options, 1 for any failure, 0 when the feed is unchanged, otherwise
// writeTvListing's code.
int jtvCommand(const QStringList& args)
{
    ImportOptions options;
    QString error;
    if (!parseImportOptions(args, OptionRange | OptionChannels, options, &error)) {
        printError(error);
        std::fprintf(stderr, "usage: orbpack jtv ARCHIVE.zip|URL|- OUT.dat [--from YYYY-MM-DD] [--days N] [--logos FILE] "
                             "[--channels FILE]\n");
        return 2;
    }
    LogoMap logos;
    if (!loadLogoMap(options, logos, &error)) {
        printError(QStringLiteral("can't read the logo map %1").arg(error));
        return 1;
    }
    ImportInput input("jtv", options, args);
    // open() gives -1 when the feed is ready to read, so any code of 0 or more ends the command.
    if (int code = input.open(); code >= 0)
        return code;
    // The zip is read by position: one that is not a plain local file is
    // first written out whole, to a file removed when the import ends.
    QString archive = options.input;
    QTemporaryFile spool;
    if (input.device().isRemote() || input.device().compression() != QLatin1String("plain")
        || options.input == QLatin1String("-")) {
        if (!spool.open()) {
            printError(QStringLiteral("can't make a temporary file: %1").arg(spool.errorString()));
            return 1;
        }
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        qint64 total = 0;
        // Reads in 64 KB chunks; the bound is checked before each write, so nothing past
        // kMaxSpooled reaches the disk.
        for (qint64 n; (n = input.device().read(chunk.data(), chunk.size())) > 0;) {
            total += n;
            if (total > kMaxSpooled) {
                printError(QStringLiteral("%1: the archive is larger than %2 MB, far more than any JTV listing")
                               .arg(input.shown())
                               .arg(kMaxSpooled / (1024 * 1024)));
                return 1;
            }
            if (spool.write(chunk.constData(), n) != n) {
                printError(QStringLiteral("can't write a temporary file: %1").arg(spool.errorString()));
                return 1;
            }
        }
        // A read of 0 or less ends the loop both at the end and on an error; failed() tells them
        // apart.
        if (input.device().failed()) {
            printError(QStringLiteral("%1: %2").arg(input.shown(), input.device().failure()));
            return 1;
        }
        // Flushed so that unzip, which opens the file by name, sees every byte; the QTemporaryFile
        // removes it when the function returns.
        spool.flush();
        archive = spool.fileName();
    }
    input.device().close();
    TvListing listing;
    ChannelChoice choice;
    // The choice is set before the archive is read, so readChannel can pass over channels outside
    // it.
    if (!takeChannelChoice(options, choice, listing))
        return 1;
    QStringList notes;
    if (!readJtvArchive(archive, listing, notes, &error, input.shown())) {
        printError(error);
        return 1;
    }
    // Notes are printed but do not fail the import.
    for (const QString& note : notes)
        printError(QStringLiteral("%1: %2").arg(input.shown(), note));
    const int code = writeTvListing(listing, options, logos, input.shown());
    // Only after a successful write, so the cache's digest of OUT matches the file just written.
    if (code == 0)
        input.remember();
    return code;
}
