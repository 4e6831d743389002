// The cinema.dat loader on payloads: the input is wrapped in a sound
// container, so every run reaches the payload parser.
#include "cinemafuzz.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;  // a container holds at least one byte
    QByteArray file = storedContainer(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    writeInput(QStringLiteral("ORBBase/cinema.dat"), reinterpret_cast<const std::uint8_t*>(file.constData()),
               static_cast<std::size_t>(file.size()));
    loadAndQueryCinema();
    return 0;
}
