// zlib for orbpack's executable, opened when first called. Only a file that
// the whole-file inflate doesn't take, with no copy in the cache, reaches the
// streaming reader, so a query of a known file never loads the library. It
// is the system's own libz.so.1, so that its security updates reach it.
// These definitions take the place of the library's in this executable
// alone: they are not exported, and the module of the other commands links
// zlib itself.
#include "platform/latelibrary.h"

#include <zlib.h>

namespace {

struct Zlib {
    decltype(&::inflateInit2_) init = nullptr;
    decltype(&::inflate) inflate = nullptr;
    decltype(&::inflateReset) inflateReset = nullptr;
    decltype(&::inflateEnd) inflateEnd = nullptr;
    decltype(&::crc32) crc32 = nullptr;
    bool ok = false;
};

const Zlib& zlib()
{
    return lateTable<Zlib>("libz.so.1", [](const LateLibrary& lib, Zlib& t) {
        return lib.get(t.init, "inflateInit2_") && lib.get(t.inflate, "inflate")
            && lib.get(t.inflateReset, "inflateReset") && lib.get(t.inflateEnd, "inflateEnd")
            && lib.get(t.crc32, "crc32");
    });
}

}  // namespace

extern "C" {

int inflateInit2_(z_streamp stream, int windowBits, const char* version, int streamSize)
{
    // Without the library the reader can't be set up, and says so.
    return zlib().ok ? zlib().init(stream, windowBits, version, streamSize) : Z_VERSION_ERROR;
}

int inflate(z_streamp stream, int flush)
{
    return zlib().ok ? zlib().inflate(stream, flush) : Z_STREAM_ERROR;
}

int inflateReset(z_streamp stream)
{
    return zlib().ok ? zlib().inflateReset(stream) : Z_STREAM_ERROR;
}

int inflateEnd(z_streamp stream)
{
    return zlib().ok ? zlib().inflateEnd(stream) : Z_STREAM_ERROR;
}

uLong crc32(uLong crc, const Bytef* bytes, uInt length)
{
    // Never reached without the library: nothing was inflated to check.
    return zlib().ok ? zlib().crc32(crc, bytes, length) : 0;
}

}  // extern "C"
