// logopak.dll: the logo set's version, its logo count and the logo strip.
#include "logopak/logopak.h"

#include <cstddef>

extern const unsigned char kLogoStripBmp[];
extern const std::size_t kLogoStripBmpSize;

// Builds of a newer logo set (the update tests make one) give their own.
#ifndef LOGOPAK_SET_VERSION
#define LOGOPAK_SET_VERSION 105
#endif

namespace {

[[maybe_unused]] int LogoSetVersion() { return LOGOPAK_SET_VERSION; }
[[maybe_unused]] int LogoCount() { return 101; }

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* LogoPakLookup(int kind, int id, std::uint32_t* size)
{
    if (kind == kLogoLookupExport) {
#ifndef LOGOPAK_WITHOUT_ORDINAL_1
        if (id == 1)
            return reinterpret_cast<const void*>(&LogoSetVersion);
#endif
#ifndef LOGOPAK_WITHOUT_ORDINAL_2
        if (id == 2)
            return reinterpret_cast<const void*>(&LogoCount);
#endif
        return nullptr;
    }
    if (kind == kLogoLookupResource && id == kLogoStripResource) {
        if (size)
            *size = static_cast<std::uint32_t>(kLogoStripBmpSize);
        return kLogoStripBmp;
    }
    return nullptr;
}
