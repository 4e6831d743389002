// orbpack cinema-json: a showtimes feed, the listing written to cinema.dat
// and loaded back by the program.
#include "fuzzsupport.h"
#include "importfuzz.h"

#include "orbpack/cinemajson.h"
#include "orbpack/importtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Cp1251Fitter fitter;
    CinemaSource source;
    QStringList notes;
    QString error;
    if (!readCinemaJson(json, QDate(), 0, fuzzLogoMap(), fitter, source, notes, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    writeAndCheckCinema(source, fitter);
    return 0;
}
