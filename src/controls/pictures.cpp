#include "controls/pictures.h"

#include <QHash>
#include <QString>

QImage bitmapResource(int id)
{
    return QImage(QStringLiteral(":/pictures/bitmap%1.png").arg(id));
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
    QIcon icon;
    icon.addFile(QStringLiteral(":/pictures/icon101-32.png"));
    icon.addFile(QStringLiteral(":/pictures/icon101-64.png"));
    return icon;
}
