/*
 * Builds JTV channel files and packs them into zip archives with minizip, as seeds for the jtv
 * targets. jtvFiles writes one channel's .ndx index and .pdt titles together, each index record
 * holding its title's offset in the .pdt. writeJtvZip stores the resulting byte pairs under raw
 * byte names.
 */
#include "jtvzip.h"

#include <QFile>

#include <zip.h>

bool writeJtvZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries, bool utf8Names,
                 bool deflated)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    // ok short-circuits, so no more entries are opened after the first failure, but zipClose still
    // runs. Bit 0x800 is the zip flag for UTF-8 names, and -MAX_WBITS asks for raw deflate.
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        ok = ok
            && zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       deflated ? Z_DEFLATED : 0, deflated ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS,
                                       8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, utf8Names ? 0x800 : 0, 0)
                == ZIP_OK
            && zipWriteInFileInZip(zip, bytes.constData(), static_cast<unsigned>(bytes.size())) == ZIP_OK
            && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

QPair<QByteArray, QByteArray> jtvFiles(const QList<JtvProgramme>& programmes)
{
    // The .pdt opens with 26 bytes of header text, so the first title's offset is 26.
    QByteArray ndx, pdt = "JTV 3.x TV Program Data\n\n\n";
    auto put = [](QByteArray& b, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    put(ndx, static_cast<quint64>(programmes.size()), 2);
    for (const JtvProgramme& p : programmes) {
        // Windows file time of the wall clock: 100 ns units since 1601.
        const qint64 days = QDate(1601, 1, 1).daysTo(p.start.date());
        // Each record is two zero bytes, an 8-byte file time and the 2-byte offset of its title's
        // length field in the .pdt.
        put(ndx, 0, 2);
        put(ndx, static_cast<quint64>(days * 86400 + p.start.time().msecsSinceStartOfDay() / 1000) * 10000000ULL, 8);
        put(ndx, static_cast<quint64>(pdt.size()), 2);
        put(pdt, static_cast<quint64>(p.title.size()), 2);
        pdt += p.title;
    }
    return {ndx, pdt};
}
