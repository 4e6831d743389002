// picturebake OUT.cpp PICTURE.png...: writes the pictures as Qt's own PNG
// reader unpacks them (format, size, pixels, resolution) into a C++ source
// file, so that the program finds them unpacked instead of inflating and
// unfiltering every PNG at each start. Run by the build.
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: picturebake OUT.cpp PICTURE.png...\n");
        return 2;
    }
    QByteArray out =
        "// Written by picturebake from resources/pictures: do not edit.\n"
        "#include \"controls/bakedpictures.h\"\n\n"
        "namespace {\n";
    QByteArray table = "const BakedPicture kBakedPictures[] = {\n";
    for (int i = 2; i < argc; ++i) {
        QImageReader reader(QFile::decodeName(argv[i]), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (image.isNull() || image.depth() != 32 || image.colorSpace().isValid() || !image.textKeys().isEmpty()) {
            std::fprintf(stderr, "picturebake: %s is not a plain 32-bit picture\n", argv[i]);
            return 1;
        }
        out += "const unsigned char pixels" + QByteArray::number(i) + "[] = {";
        const auto* bytes = image.constBits();
        for (qsizetype k = 0; k < image.sizeInBytes(); ++k)
            out += (k % 24 == 0 ? "\n    " : " ") + QByteArray::number(bytes[k]) + ',';
        out += "\n};\n";
        table += "    {\"" + QFileInfo(QFile::decodeName(argv[i])).fileName().toUtf8() + "\", "
            + QByteArray::number(image.width()) + ", " + QByteArray::number(image.height()) + ", "
            + QByteArray::number(image.bytesPerLine()) + ", " + QByteArray::number(int(image.format())) + ", "
            + QByteArray::number(image.dotsPerMeterX()) + ", " + QByteArray::number(image.dotsPerMeterY())
            + ", pixels" + QByteArray::number(i) + "},\n";
    }
    out += "}  // namespace\n\n" + table + "};\nconst int kBakedPictureCount = "
        + QByteArray::number(argc - 2) + ";\n";
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush()) {
        std::fprintf(stderr, "picturebake: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
