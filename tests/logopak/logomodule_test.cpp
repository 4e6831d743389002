/*
 * Checks the logo module binding. LogoModule loads logopak.dll from the scratch home, reads its
 * version and logo count, hands out a strip of 24x24 indexed cells through bitmap, and drops the
 * library when it goes out of scope. Homes with no file, a damaged copy or a non-library file must
 * leave its fields empty. decodeIndexedBmp is given cut and altered copies of the strip's source
 * image and must refuse each one.
 */
#include "logopak/logomodule.h"
#include "testsupport.h"

#include <QFile>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

bool moduleIsLoaded(const ScratchHome& home)
{
    QByteArray path = QFile::encodeName(home.file(QStringLiteral("logopak.dll")));
    // RTLD_NOLOAD returns a handle only if the library is already mapped, so this probe never
    // loads it itself. The dlclose takes back the reference a successful probe added, so the count
    // is left as it was found.
    void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

QImage cell(const QImage& strip, int logo)
{
    // Cells are 24 pixels square, 99 to a row, so logo 100 sits at x 24, y 24: the second cell of
    // the second row.
    return strip.copy(24 * (logo % 99), 24 * (logo / 99), 24, 24);
}

bool isBlank(const QImage& image)
{
    // Palette index 0 is the white entry, so a cell counts as blank when every pixel uses index 0.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelIndex(x, y) != 0)
                return false;
    return true;
}

TEST(LogoModule, BindsFromTheProgramFolderAndReleases)
{
    ScratchHome home(true);
    {
        LogoModule logos;
        ASSERT_NE(logos.module, nullptr);
        EXPECT_EQ(logos.version, 105);
        EXPECT_EQ(logos.logoCount, 101);
        EXPECT_TRUE(moduleIsLoaded(home));
    }
    EXPECT_FALSE(moduleIsLoaded(home)) << "the module is released with its binding";
}

TEST(LogoModule, StripHasItsLayout)
{
    ScratchHome home(true);
    LogoModule logos;
    QImage strip = logos.bitmap(103);
    ASSERT_FALSE(strip.isNull());
    // 99 cells of 24 pixels make 2376, and two rows of 24 make 48.
    EXPECT_EQ(strip.size(), QSize(2376, 48));
    EXPECT_EQ(strip.format(), QImage::Format_Indexed8);
    EXPECT_EQ(strip.colorCount(), 256);
    EXPECT_EQ(strip.color(0), qRgb(255, 255, 255));
    EXPECT_TRUE(logos.bitmap(104).isNull());

    EXPECT_TRUE(isBlank(cell(strip, 15)));
    EXPECT_TRUE(isBlank(cell(strip, 100)));
    EXPECT_FALSE(isBlank(cell(strip, 99))) << "logo 99 is the first cell of the second row";
    QSet<QByteArray> seen;
    for (int n = 0; n <= 100; ++n) {
        if (n == 15 || n == 100)
            continue;
        QImage c = cell(strip, n);
        SCOPED_TRACE(n);
        EXPECT_FALSE(isBlank(c));
        EXPECT_EQ(c.pixelIndex(0, 0), 0) << "white fills the background of every cell";
        // Each cell's raw bytes are the set key, so two logos drawn alike would collide.
        QByteArray bytes(reinterpret_cast<const char*>(c.constBits()), c.sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << "every logo is distinct";
        seen.insert(bytes);
    }
    // Everything past logo 100 is blank.
    for (int n = 101; n < 198; ++n)
        EXPECT_TRUE(isBlank(cell(strip, n))) << n;
}

TEST(LogoModule, MissingFileOrExportGivesNone)
{
    {
        ScratchHome home;
        LogoModule logos;
        EXPECT_EQ(logos.module, nullptr);
        EXPECT_EQ(logos.version, -1);
        EXPECT_EQ(logos.logoCount, -1);
        EXPECT_TRUE(logos.bitmap(103).isNull());
    }
    for (const char* damaged : {"logopak_without1.dll", "logopak_without2.dll"}) {
        SCOPED_TRACE(damaged);
        ScratchHome home;
        ASSERT_TRUE(QFile::copy(buildProgramFolder() + QLatin1String(damaged), home.file(QStringLiteral("logopak.dll"))));
        {
            LogoModule logos;
            EXPECT_EQ(logos.module, nullptr);
            EXPECT_EQ(logos.version, -1);
            EXPECT_EQ(logos.getVersion, nullptr);
        }
        EXPECT_FALSE(moduleIsLoaded(home));
    }
    // A file that is no library at all.
    ScratchHome home;
    writeWholeFile(home.file(QStringLiteral("logopak.dll")), "not a library");
    LogoModule logos;
    EXPECT_EQ(logos.module, nullptr);
}

TEST(LogoModule, BmpDecoderStaysInsideItsBuffer)
{
    ScratchHome home(true);
    QByteArray good = readWholeFile(buildProgramFolder() + QStringLiteral("logopak.dll"));
    ASSERT_FALSE(good.isEmpty());
    QByteArray bmp = readWholeFile(sourceFolder() +
                                   QStringLiteral("/resources/logopak/logostrip.bmp"));
    // The file holds a 14-byte file header, a 40-byte info header, a palette of 256 four-byte
    // entries, then one byte per pixel. Rows need no padding because 2376 is a multiple of 4.
    ASSERT_EQ(bmp.size(), 14 + 40 + 1024 + 2376 * 48);
    const auto* data = reinterpret_cast<const unsigned char*>(bmp.constData());
    EXPECT_FALSE(decodeIndexedBmp(data, static_cast<unsigned>(bmp.size())).isNull());
    // The headers end at 54 and the palette at 1078, so these cuts fall just short of or exactly
    // on the boundaries the decoder must check.
    for (unsigned cut : {0u, 10u, 53u, 54u, 1077u, 1078u, static_cast<unsigned>(bmp.size()) - 1})
        EXPECT_TRUE(decodeIndexedBmp(data, cut).isNull()) << cut;
    QByteArray wrongBits = bmp;
    // Offset 28 is the info header's bit count, and 24 bits per pixel is not the indexed form the
    // decoder accepts.
    wrongBits[28] = 24;
    EXPECT_TRUE(decodeIndexedBmp(reinterpret_cast<const unsigned char*>(wrongBits.constData()),
                                 static_cast<unsigned>(wrongBits.size())).isNull());
}

}  // namespace
