// orbpack jtv on whole archives: the zip read by minizip, each channel's
// .ndx and .pdt parsed, the listing written to chanels.dat and loaded back.
#include "fuzzsupport.h"
#include "importfuzz.h"

#include "orbpack/jtvimport.h"
#include "orbpack/tvimport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    writeInput(QStringLiteral("input.zip"), data, size);
    TvListing listing;
    QStringList notes;
    QString error;
    if (!readJtvArchive(fuzzHome() + QStringLiteral("input.zip"), listing, notes, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    writeAndCheckTv(listing);
    return 0;
}
