// orbpack jtv on one channel's files: the input is a .ndx and a .pdt, put in
// a sound zip so that every run reaches their parsing. Layout of the input:
// the .ndx length (2 bytes, little-endian), the .ndx, then the .pdt.
#include "fuzzsupport.h"
#include "importfuzz.h"
#include "jtvzip.h"

#include "orbpack/jtvimport.h"
#include "orbpack/tvimport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto bytes = reinterpret_cast<const char*>(data);
    const qsizetype ndxLength = std::min<qsizetype>(data[0] | data[1] << 8, static_cast<qsizetype>(size) - 2);
    const QByteArray ndx(bytes + 2, ndxLength);
    const QByteArray pdt(bytes + 2 + ndxLength, static_cast<qsizetype>(size) - 2 - ndxLength);
    const QString path = fuzzHome() + QStringLiteral("input.zip");
    if (!writeJtvZip(path, {{"\x8a\xa0\xad\xa0\xab.ndx", ndx}, {"\x8a\xa0\xad\xa0\xab.pdt", pdt}}))
        finding("the zip could not be written");
    TvListing listing;
    QStringList notes;
    QString error;
    if (!readJtvArchive(path, listing, notes, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    writeAndCheckTv(listing);
    return 0;
}
