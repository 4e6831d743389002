// The cinema.dat loader on whole files: container and payload together.
#include "cinemafuzz.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    writeInput(QStringLiteral("ORBBase/cinema.dat"), data, size);
    loadAndQueryCinema();
    return 0;
}
