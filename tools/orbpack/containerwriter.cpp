/*
 * Packs a payload into a one-member container: a fixed header with the format byte, then the
 * payload as a raw deflate stream, then the CRC-32 and the length of the uncompressed payload,
 * both 32-bit little-endian. writeContainerFile writes that container through replaceFile and
 * takes the reason from errno when it fails.
 */
#include "orbpack/containerwriter.h"

#include "platform/filewriter.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

void putLe32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

QByteArray packContainer(const QByteArray& payload, int format)
{
    QByteArray out("ORB\x01SOL", 7);
    out.append(static_cast<char>(format & 0xFF));
    out.append(2, '\0');

    z_stream s{};
    // Negative window bits give a raw stream with no zlib header or trailer.
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that one Z_FINISH call can complete the stream; the buffer
    // is then cut to total_out.
    QByteArray deflated(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(payload.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.constData()));
    s.avail_in = static_cast<uInt>(payload.size());
    s.next_out = reinterpret_cast<Bytef*>(deflated.data());
    s.avail_out = static_cast<uInt>(deflated.size());
    deflate(&s, Z_FINISH);
    deflated.truncate(static_cast<qsizetype>(s.total_out));
    deflateEnd(&s);
    out.append(deflated);

    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(payload.constData()), static_cast<uInt>(payload.size()));
    putLe32(out, static_cast<quint32>(crc));
    putLe32(out, static_cast<quint32>(payload.size()));
    return out;
}

bool writeContainerFile(const QString& path, const QByteArray& payload, int format, QString* error)
{
    // The old file stays whole until the new one is complete on disk.
    if (!replaceFile(path, packContainer(payload, format))) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
