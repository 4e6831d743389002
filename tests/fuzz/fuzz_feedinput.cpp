// The importers' input stream: any bytes as a file, read to the end through
// the gzip or xz decoder their first bytes choose (or none), within the
// inflated limit.
#include "fuzzsupport.h"

#include "orbpack/feedinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    writeInput(QStringLiteral("input.feed"), data, size);
    FeedLimits limits;
    limits.maxInflated = 16 * 1024 * 1024;
    FeedInput input(fuzzHome() + QStringLiteral("input.feed"), limits);
    if (input.start() != FeedInput::Result::Opened) {
        FUZZ_CHECK(input.failed());
        return 0;
    }
    static char buffer[64 * 1024];
    qint64 total = 0;
    for (qint64 n; (n = input.read(buffer, sizeof buffer)) > 0;)
        total += n;
    FUZZ_CHECK(total <= limits.maxInflated);
    FUZZ_CHECK(input.atEnd());
    return 0;
}
