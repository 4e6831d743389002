// The QImage forms of the logo module's bitmaps and of a logo strip.
#include "logopak/logomodule.h"
#include "logopak/logostrip.h"

#include <QImage>

#include <cstring>

namespace {

QImage toImage(const IndexedBitmap& bitmap)
{
    if (bitmap.isNull())
        return {};
    // Each row is copied separately because QImage pads scanlines to 4 bytes. For a width of 30,
    // each 32-byte scanline gets 30 bytes copied.
    QImage image(bitmap.width, bitmap.height, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(bitmap.colours.begin(), bitmap.colours.end()));
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(image.scanLine(y), bitmap.pixels.data() + std::size_t(y) * bitmap.width,
                    static_cast<std::size_t>(bitmap.width));
    return image;
}

}  // namespace

QImage LogoModule::bitmap(int id) const
{
    std::uint32_t size = 0;
    // A missing module or resource gives a null image, the same as a malformed BMP.
    const unsigned char* bytes = resource(id, size);
    // The decoded image owns its pixels: nothing of the module outlives it.
    return bytes ? decodeIndexedBmp(bytes, size) : QImage();
}

QImage decodeIndexedBmp(const unsigned char* data, unsigned size)
{
    IndexedBitmap bitmap;
    if (!decodeIndexedBitmap(data, size, bitmap))
        return {};
    return toImage(bitmap);
}

const QImage& LogoStrip::image() const
{
    static const QImage none;
    if (isNull())
        return none;
    if (!image_) {
        // The image borrows pixels with a bytes-per-line of width and no copy. pixels must not
        // change while image_ is held; reset() drops it first.
        auto image = std::make_shared<QImage>(pixels.data(), width, height, width, QImage::Format_Indexed8);
        image->setColorTable(QList<QRgb>(colours.begin(), colours.end()));
        image_ = std::move(image);
    }
    return *image_;
}
