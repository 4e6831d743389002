// The listings container reader on whole files.
#include "fuzzsupport.h"

#include "tvdata/datafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    writeInput(QStringLiteral("ORBBase/input.dat"), data, size);
    DataFile file = loadDataFile(u"input.dat");
    if (file.status == DataFileStatus::Loaded) {
        FUZZ_CHECK(file.payload != nullptr);
        FUZZ_CHECK(file.length > 0);
        // The inflated length is checked against the limit that maxInflatedLength derives from the
        // raw file size.
        FUZZ_CHECK(file.length <= maxInflatedLength(size));
        // The payload must carry a zero byte just past its length.
        FUZZ_CHECK(file.payload[file.length] == 0);
    }
    return 0;
}
