// LogoModule: the program's binding of logopak.dll, held only for as long as
// one load needs it. Binding loads the library from the program's folder and
// calls both exports; destruction releases it. The binding needs no GUI
// library; the QImage forms live in orb_logoimage.
#pragma once

#include "logopak/logopak.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QImage;

class LogoModule {
public:
    using Export = int (*)();

    LogoModule();
    ~LogoModule();
    LogoModule(const LogoModule&) = delete;
    LogoModule& operator=(const LogoModule&) = delete;

    // The bytes of bitmap resource id, or none; they live as long as the
    // binding.
    const unsigned char* resource(int id, std::uint32_t& size) const;

    // Bitmap resource id decoded to an 8-bit indexed image, or a null image
    // when the module is none or the resource is missing or malformed.
    QImage bitmap(int id) const;

    Export getVersion = nullptr;
    Export getCount = nullptr;
    void* module = nullptr;
    int version = -1;
    int logoCount = -1;

private:
    LogoPakLookupFunction lookup_ = nullptr;
};

// The rows of an 8-bit indexed picture where they lie, without a copy: row
// y starts at top + y * step (step is negative for a bottom-up BMP). Its 256
// colours as 0xAARRGGBB.
struct IndexedRows {
    int width = 0;
    int height = 0;
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t step = 0;
    std::vector<std::uint32_t> colours;
    bool isNull() const { return width == 0 || height == 0; }
    const std::uint8_t* row(int y) const { return top + step * y; }
};

// An 8-bit indexed picture: rows of width bytes, top down, and 256 colours
// as 0xAARRGGBB.
struct IndexedBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> colours;
    bool isNull() const { return width == 0 || height == 0; }
    // The same pixels and colours as rows; they live as long as this.
    IndexedRows rows() const;
};

// An uncompressed bottom-up or top-down BMP of 8 bits per pixel with its
// colour table, checked without reading past size bytes; false (out
// untouched) when it is anything else. The rows lie in data.
bool readIndexedBitmap(const unsigned char* data, unsigned size, IndexedRows& out);
// The same, copied into a bitmap of its own.
bool decodeIndexedBitmap(const unsigned char* data, unsigned size, IndexedBitmap& out);

// The same as an image that owns its pixels; null when it is not such a BMP.
QImage decodeIndexedBmp(const unsigned char* data, unsigned size);
