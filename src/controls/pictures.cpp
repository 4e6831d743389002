#include "controls/pictures.h"

#include "controls/bakedpictures.h"

#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace {

// A compiled-in picture: unpacked at build time, as Qt's PNG reader gives it,
// else read by that reader (told not to guess, as a guessing QImageReader
// loads every image plugin installed first to ask it).
QImage readPng(const QString& name)
{
    for (int i = 0; i < kBakedPictureCount; ++i) {
        const BakedPicture& baked = kBakedPictures[i];
        if (name != QLatin1String(baked.name))
            continue;
        // Over the constant pixels: a change makes a copy.
        QImage image(baked.pixels, baked.width, baked.height, baked.bytesPerLine, QImage::Format(baked.format));
        image.setDotsPerMeterX(baked.dotsPerMeterX);
        image.setDotsPerMeterY(baked.dotsPerMeterY);
        return image;
    }
    QImageReader reader(QStringLiteral(":/pictures/") + name, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace

QImage bitmapResource(int id)
{
    return readPng(QStringLiteral("bitmap%1.png").arg(id));
}

QImage whiteToTransparent(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((row[x] & 0x00FFFFFF) == 0x00FFFFFF)
                row[x] = 0;
        }
    }
    return out;
}

const QImage& transparentBitmap(int id)
{
    static QHash<int, QImage> cache;
    auto it = cache.find(id);
    if (it == cache.end())
        it = cache.insert(id, whiteToTransparent(bitmapResource(id)));
    return *it;
}

QIcon programIcon()
{
    // Made once: the window, the application and the task bar all ask.
    // Kept to the end of the process (never destroyed after the application).
    static const QIcon* icon = [] {
        auto* made = new QIcon;
        for (const QString& size : {QStringLiteral("32"), QStringLiteral("64")})
            made->addPixmap(QPixmap::fromImage(readPng(QStringLiteral("icon101-%1.png").arg(size))));
        return made;
    }();
    return *icon;
}
