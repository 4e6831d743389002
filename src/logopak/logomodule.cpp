/*
 * Binds the logo library found in the program folder and reads the 8-bit indexed BMPs it holds.
 * The constructor loads the library, resolves export ordinals 1 and 2 through its single lookup
 * function, and keeps the handle only when both resolve; it then calls both to fill version and
 * logoCount. resource() hands out bytes owned by the loaded library, so they are valid only while
 * the binding lives. readIndexedBitmap() validates a BMP and describes its rows in place, and
 * decodeIndexedBitmap() copies them out top down.
 */
#include "logopak/logomodule.h"

#include "logopak/logopak.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QByteArray>

#include <cstring>

#include <dlfcn.h>

LogoModule::LogoModule()
{
    QByteArray path = QFile::encodeName(programFolder() + QString::fromLatin1(kLogoPakFileName));
    void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    auto lookup = reinterpret_cast<LogoPakLookupFunction>(::dlsym(handle, kLogoPakLookupName));
    // The lookup returns const void*, so const_cast and a cast to a function pointer are needed
    // before calling.
    Export first = lookup ? reinterpret_cast<Export>(const_cast<void*>(lookup(kLogoLookupExport, 1, nullptr))) : nullptr;
    Export second = lookup ? reinterpret_cast<Export>(const_cast<void*>(lookup(kLogoLookupExport, 2, nullptr))) : nullptr;
    // Unless both ordinals resolve, the library is closed again. module and lookup_ stay null,
    // version and logoCount stay -1, and resource() returns nothing.
    if (!first || !second) {
        ::dlclose(handle);
        return;
    }
    module = handle;
    getVersion = first;
    getCount = second;
    lookup_ = lookup;
    version = getVersion();
    logoCount = getCount();
}

LogoModule::~LogoModule()
{
    if (module)
        ::dlclose(module);
}

const unsigned char* LogoModule::resource(int id, std::uint32_t& size) const
{
    // size is zeroed first, so callers see 0 on every failed path.
    size = 0;
    if (!module || !lookup_)
        return nullptr;
    return static_cast<const unsigned char*>(lookup_(kLogoLookupResource, id, &size));
}

namespace {

std::uint32_t le32(const unsigned char* p)
{
    // Byte 3 is widened before the shift so that bit 31 does not overflow a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

bool readIndexedBitmap(const unsigned char* data, unsigned size, IndexedRows& out)
{
    // 54 bytes is the file header plus a 40-byte info header, the least the fixed offsets read
    // below need.
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M')
        return false;
    std::uint32_t pixelOffset = le32(data + 10);
    std::uint32_t headerSize = le32(data + 14);
    auto width = static_cast<std::int32_t>(le32(data + 18));
    auto height = static_cast<std::int32_t>(le32(data + 22));
    std::uint16_t bits = le16(data + 28);
    std::uint32_t compression = le32(data + 30);
    std::uint32_t colours = le32(data + 46);
    // Only uncompressed 8-bit images are accepted. A negative height means top-down rows.
    if (headerSize < 40 || bits != 8 || compression != 0 || width <= 0 || width > 65535 || height == 0
        || height < -65535 || height > 65535)
        return false;
    // A count of 0, or one above 256, is taken as the full 256 colours.
    if (colours == 0 || colours > 256)
        colours = 256;
    std::uint64_t paletteEnd = 14 + std::uint64_t{headerSize} + colours * 4;
    bool bottomUp = height > 0;
    int rows = bottomUp ? height : -height;
    // BMP rows are padded to 4 bytes: a width of 30 gives a stride of 32.
    std::uint64_t stride = (static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
    // The 64-bit sums cannot wrap. A bottom-up image 30 wide and 24 high with 256 colours and a
    // 40-byte header needs pixelOffset ≥ 1078 and size ≥ pixelOffset + 768.
    if (paletteEnd > size || pixelOffset < paletteEnd || pixelOffset + stride * rows > size)
        return false;

    out.width = width;
    out.height = rows;
    const auto step = static_cast<std::ptrdiff_t>(stride);
    // For bottom-up files, top points at the last stored row and step is negative, so row(0) is
    // the top of the picture.
    out.top = data + pixelOffset + (bottomUp ? step * (rows - 1) : 0);
    out.step = bottomUp ? -step : step;
    // Palette entries not given in the file stay opaque black.
    out.colours.assign(256, 0xFF000000u);
    const unsigned char* palette = data + 14 + headerSize;
    for (std::uint32_t i = 0; i < colours; ++i)
        out.colours[i] = 0xFF000000u | palette[4 * i + 2] << 16 | palette[4 * i + 1] << 8 | palette[4 * i];
    return true;
}

IndexedRows IndexedBitmap::rows() const
{
    IndexedRows view;
    if (isNull())
        return view;
    view.width = width;
    view.height = height;
    view.top = pixels.data();
    view.step = width;
    view.colours = colours;
    return view;
}

bool decodeIndexedBitmap(const unsigned char* data, unsigned size, IndexedBitmap& out)
{
    IndexedRows rows;
    if (!readIndexedBitmap(data, size, rows))
        return false;
    out.width = rows.width;
    out.height = rows.height;
    out.colours = std::move(rows.colours);
    out.pixels.resize(static_cast<std::size_t>(rows.width) * rows.height);
    for (int y = 0; y < rows.height; ++y)
        std::memcpy(out.pixels.data() + static_cast<std::size_t>(rows.width) * y, rows.row(y),
                    static_cast<std::size_t>(rows.width));
    return true;
}
