// libdeflate for orbpack's executable, opened when first called: only a file
// with no copy in the cache is inflated, so a query answered from the cache
// never loads it (the cache checks its copy with containerCrc32). It is the
// system's own libdeflate.so.0, so that its security updates reach it. As
// with zlib (latezlib.cpp), these definitions serve this executable alone.
#include "platform/latelibrary.h"

#include <libdeflate.h>

namespace {

struct Deflate {
    decltype(&::libdeflate_alloc_decompressor) alloc = nullptr;
    decltype(&::libdeflate_deflate_decompress_ex) decompress = nullptr;
    decltype(&::libdeflate_free_decompressor) free = nullptr;
    decltype(&::libdeflate_crc32) crc32 = nullptr;
    bool ok = false;
};

const Deflate& deflate()
{
    return lateTable<Deflate>("libdeflate.so.0", [](const LateLibrary& lib, Deflate& t) {
        return lib.get(t.alloc, "libdeflate_alloc_decompressor")
            && lib.get(t.decompress, "libdeflate_deflate_decompress_ex") && lib.get(t.free, "libdeflate_free_decompressor")
            && lib.get(t.crc32, "libdeflate_crc32");
    });
}

}  // namespace

extern "C" {

libdeflate_decompressor* libdeflate_alloc_decompressor()
{
    // Without the library nothing is inflated in one go: the streaming
    // reader has its turn, and says what it makes of the file.
    return deflate().ok ? deflate().alloc() : nullptr;
}

libdeflate_result libdeflate_deflate_decompress_ex(libdeflate_decompressor* d, const void* in, size_t inBytes, void* out,
                                                   size_t outBytes, size_t* inUsed, size_t* outProduced)
{
    return deflate().ok ? deflate().decompress(d, in, inBytes, out, outBytes, inUsed, outProduced) : LIBDEFLATE_BAD_DATA;
}

void libdeflate_free_decompressor(libdeflate_decompressor* d)
{
    if (deflate().ok)
        deflate().free(d);
}

uint32_t libdeflate_crc32(uint32_t crc, const void* bytes, size_t length)
{
    return deflate().ok ? deflate().crc32(crc, bytes, length) : 0;
}

}  // extern "C"
