/*
 * Builds the query strings sent to the update server and reads and writes the 13-byte answer
 * header. A data request carries a stamp of the held file: the channel count and CRC from its last
 * 12 bytes, and its creation time in 100-ns intervals since 1601, folded into hex text with the
 * CRC. All text goes through formatted, which clips at 511 bytes.
 */
#include "update/protocol.h"

#include "platform/programfolder.h"
#include "platform/regularfile.h"
#include "update/sourcesettings.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORBISCOPE_DEFAULT_SERVER
#define ORBISCOPE_DEFAULT_SERVER "http://127.0.0.1:8080"
#endif

namespace {

constexpr std::uint64_t kFiletimeEpochOffset = 11644473600ULL;  // 1601 to 1970 in seconds

std::uint32_t le32(const unsigned char* p)
{
    // Little-endian: bytes 04 03 02 01 give 0x01020304; p[3] is widened first so the top shift
    // stays unsigned.
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

// Login and digest go into the query as they are when they hold only
// unreserved characters (digits, hex digits); anything else is escaped so a
// setting can't add parameters of its own.
QByteArray queryValue(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

QByteArray formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
QByteArray formatted(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, so a 600-character result keeps only the 511 bytes
    // written; an error gives an empty array.
    return QByteArray(text, n < 0 ? 0 : std::min(n, int(sizeof text) - 1));
}

}  // namespace

QString serverUrl()
{
    QByteArray fromEnv = qgetenv("ORBISCOPE_SERVER");
    QString url = QString::fromUtf8(fromEnv);
    if (url.isEmpty()) {
        // The address the user gave on the source page, when it is one.
        const QString chosen = SourceSettings::load(programFolder()).server.trimmed();
        url = isServerAddress(chosen) ? chosen : QStringLiteral(ORBISCOPE_DEFAULT_SERVER);
    }
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

const char* categoryFileName(int view)
{
    return view == 2 ? kCinemaFileName : kTvFileName;
}

std::uint64_t fileCreationTime(const QString& path)
{
    QByteArray name = QFile::encodeName(path);
    struct statx info;
    if (::statx(AT_FDCWD, name.constData(), 0, STATX_BTIME | STATX_CTIME, &info) != 0)
        return 0;
    const struct statx_timestamp& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    if (t.tv_sec < -std::int64_t(kFiletimeEpochOffset))
        return 0;
    // Times before 1601 give 0 above. Example: 0 seconds after 1970 gives 11644473600 × 10,000,000
    // = 116444736000000000.
    return (std::uint64_t(t.tv_sec + std::int64_t(kFiletimeEpochOffset))) * 10000000ULL + t.tv_nsec / 100;
}

DataStamp readDataStamp(const QString& path)
{
    DataStamp stamp;
    const int fd = openRegularFile(QFile::encodeName(path).toStdString()).fd;
    if (fd < 0)
        return stamp;
    struct stat info;
    if (::fstat(fd, &info) == 0) {
        unsigned char tail[12];
        // A file of 12 bytes or more gives both fields; one of 8 to 11 bytes gives only the CRC,
        // read into the same place in tail; smaller files keep zeros.
        if (info.st_size >= 12 && ::pread(fd, tail, 12, info.st_size - 12) == 12) {
            stamp.channels = le32(tail);
            stamp.crc = le32(tail + 4);
        } else if (info.st_size >= 8 && ::pread(fd, tail + 4, 8, info.st_size - 8) == 8) {
            stamp.crc = le32(tail + 4);
        }
    }
    ::close(fd);
    stamp.created = fileCreationTime(path);
    return stamp;
}

QByteArray dataStampText(const DataStamp& stamp)
{
    // Example: created 0x0000000100000002 mixes to 3, so CRC 0xAB gives "000000AB00000003".
    std::uint32_t mixed = std::uint32_t(stamp.created) ^ std::uint32_t(stamp.created >> 32);
    return formatted("%08X%08X", stamp.crc, mixed);
}

QByteArray dataRequestPath(const DataRequest& r)
{
    QByteArray path = formatted("%s&ver=%d&type=%d&%s=", kQueryPath, kProgramVersion, kRequestType,
                                           r.view == 2 ? "cic" : "tvc");
    path += dataStampText(r.stamp);
    path += "&login=" + queryValue(r.login) + "&pass=" + queryValue(r.pass);
    path += formatted("&chn=%u", r.stamp.channels);
    // Month and day are zero-padded: month 3 and day 7 give "03" and "07".
    path += formatted("&fd=%d-%02d-%02d&td=%d-%02d-%02d", r.fromYear, r.fromMonth, r.fromDay, r.toYear,
                                 r.toMonth, r.toDay);
    return path;
}

QByteArray checkRequestPath(int logoVersion)
{
    return formatted("%s&ver=%d&type=%d&checkver=1&tv=%d", kQueryPath, kProgramVersion, kRequestType,
                                logoVersion);
}

QByteArray fileRequestPath(int view)
{
    return formatted("%s&ver=%d&type=%d&getfile=%d", kQueryPath, kProgramVersion, kRequestType, view);
}

AnswerHeader parseAnswerHeader(const unsigned char* bytes)
{
    AnswerHeader h;
    // bytes must hold at least kAnswerHeaderSize bytes: the magic at 0 to 6, type at 7, code at 8
    // and the length little-endian at 9 to 12.
    h.magicOk = std::memcmp(bytes, kAnswerMagic, sizeof kAnswerMagic) == 0;
    h.type = bytes[7];
    h.code = bytes[8];
    h.length = le32(bytes + 9);
    return h;
}

QByteArray answerHeader(int type, int code, std::uint32_t length)
{
    // The same layout parseAnswerHeader reads, so the two round-trip.
    QByteArray h(kAnswerMagic, sizeof kAnswerMagic);
    h += char(type);
    h += char(code);
    for (int i = 0; i < 4; ++i)
        h += char((length >> (8 * i)) & 0xFF);
    return h;
}
