// The cinema.dat loader on payloads: the input is wrapped in a sound
// container, so every run reaches the payload parser.
#include "cinemafuzz.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (writePayloadInput(QStringLiteral("ORBBase/cinema.dat"), data, size))
        loadAndQueryCinema();
    return 0;
}
