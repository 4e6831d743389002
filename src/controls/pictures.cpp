#include "controls/pictures.h"

#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace {

// A compiled-in PNG through Qt's own PNG reader. Told the format but left to
// guess, QImageReader first loads every image plugin installed (and their
// libraries) to ask whether one reads PNG; not guessing, it asks none.
QImage readPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace

QImage bitmapResource(int id)
{
    return readPng(QStringLiteral(":/pictures/bitmap%1.png").arg(id));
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
            made->addPixmap(QPixmap::fromImage(readPng(QStringLiteral(":/pictures/icon101-%1.png").arg(size))));
        return made;
    }();
    return *icon;
}
