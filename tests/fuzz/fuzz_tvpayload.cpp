// The chanels.dat loader on payloads: the input is wrapped in a sound
// container, so every run reaches the payload parser.
#include "fuzzsupport.h"
#include "tvfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (writePayloadInput(QStringLiteral("ORBBase/chanels.dat"), data, size))
        loadAndQueryTv();
    return 0;
}
