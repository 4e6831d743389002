// The chanels.dat loader on whole files: container and payload together.
#include "fuzzsupport.h"
#include "tvfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    writeInput(QStringLiteral("ORBBase/chanels.dat"), data, size);
    loadAndQueryTv();
    return 0;
}
