// The update protocol: the request URLs, the stamp of a data file they carry
// and the 13-byte header that starts every answer.
#pragma once

#include "orbiscope_version.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

inline constexpr char kQueryPath[] = "/index.php?do=teleorb";
inline constexpr int kRequestType = 1056;
inline constexpr char kAgentName[] = "Orbiscope";
inline constexpr char kAnswerMagic[7] = {'O', 'R', 'B', '\x01', 'S', 'O', 'L'};
inline constexpr int kAnswerHeaderSize = 13;

enum RequestKind : int { kRequestData = 0, kRequestCheck = 1, kRequestInstaller = 2, kRequestLogos = 3 };

inline constexpr char kInstallerName[] = "teleorb.cab";
inline constexpr char kNewLogosName[] = "logopak.new";
inline constexpr char kTvFileName[] = "chanels.dat";
inline constexpr char kCinemaFileName[] = "cinema.dat";

// The largest data answer taken: the biggest real listings pack to a few
// megabytes, so a claim beyond this is a damaged or hostile answer, refused
// before a byte is written.
inline constexpr std::uint64_t kMaxDataAnswer = std::uint64_t(64) << 20;
// The largest program installer or logo module taken, for the same reason:
// both are a few megabytes.
inline constexpr std::uint64_t kMaxCodeAnswer = std::uint64_t(64) << 20;

// The server address: scheme, host and port. ORBISCOPE_SERVER overrides the
// Server of source.ini, which overrides the build's default.
QString serverUrl();

// The data file of a category (1 TV, 2 cinemas).
const char* categoryFileName(int view);

// What a data request tells about the file held.
struct DataStamp {
    std::uint32_t crc = 0;      // the trailer's CRC field, 8 bytes before the end
    std::uint32_t channels = 0;  // the value 12 bytes before the end
    std::uint64_t created = 0;   // creation time, 100-ns intervals since 1601
};

// The stamp of a file; all zeros when it is missing.
DataStamp readDataStamp(const QString& path);

// The file's creation time as 100-ns intervals since 1601: its birth time
// where the file system keeps one, else its status-change time; 0 when it
// can't be read.
std::uint64_t fileCreationTime(const QString& path);

// "16 hex digits": the CRC, then the XOR of the creation time's halves.
QByteArray dataStampText(const DataStamp& stamp);

struct DataRequest {
    int view = 1;  // 1 TV ("tvc"), 2 cinemas ("cic")
    DataStamp stamp;
    QString login;
    QString pass;
    int fromYear = 0, fromMonth = 0, fromDay = 0;
    int toYear = 0, toMonth = 0, toDay = 0;
};

// The path and query of each request kind.
QByteArray dataRequestPath(const DataRequest& request);
QByteArray checkRequestPath(int logoVersion);
QByteArray fileRequestPath(int view);

struct AnswerHeader {
    bool magicOk = false;
    int type = 0;
    int code = 0;
    std::uint32_t length = 0;  // the body is length + 4 bytes
    std::uint64_t bodySize() const { return std::uint64_t(length) + 4; }
};

AnswerHeader parseAnswerHeader(const unsigned char* bytes);
QByteArray answerHeader(int type, int code, std::uint32_t length);
