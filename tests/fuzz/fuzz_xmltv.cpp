// orbpack xmltv: a document read from a file, the listing written to
// chanels.dat and loaded back by the program.
#include "fuzzsupport.h"
#include "importfuzz.h"

#include "orbpack/tvimport.h"
#include "orbpack/xmltvimport.h"

#include <QFile>
#include <QTimeZone>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A zone with a history of changes, so local days move with the times.
    static const QTimeZone zone("Europe/Moscow");
    writeInput(QStringLiteral("input.xml"), data, size);
    QFile file(fuzzHome() + QStringLiteral("input.xml"));
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    TvListing listing;
    QStringList notes;
    QString error;
    if (!readXmltv(file, zone.isValid() ? zone : QTimeZone::utc(), listing, notes, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    writeAndCheckTv(listing);
    return 0;
}
