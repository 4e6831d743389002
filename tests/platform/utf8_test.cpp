/*
 * Checks the UTF-8 helpers against Qt's conversions. utf16FromUtf8 on whole strings, and
 * Utf8Decoder fed in two pieces and then finished, must both match QString::fromUtf8, and
 * utf8FromUtf16 must match QString::toUtf8.
 */
#include "platform/utf8.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace {

// The program reads its UTF-8 files (settings, paths) without Qt; the texts
// must come out as Qt would give them, malformed bytes included, however the
// bytes are split into pieces.
TEST(Utf8, DecodesAsQtDoesWhateverTheBytesAndPieces)
{
    const unsigned char pool[] = {0x41, 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xD0,
                                  0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF, 0xBB, 0xBF};
    // Seed 5 makes every run test the same 100000 strings, so a failure repeats, and the hex dump
    // in the message gives the failing bytes.
    QRandomGenerator random(5);
    for (int round = 0; round < 100000; ++round) {
        std::string bytes;
        // Strings are 0 to 11 bytes long, each byte drawn from the pool.
        const int n = static_cast<int>(random.bounded(12));
        for (int i = 0; i < n; ++i)
            bytes += static_cast<char>(pool[random.bounded(static_cast<int>(sizeof pool))]);
        const std::u16string qt = QString::fromUtf8(bytes.data(), n).toStdU16String();
        ASSERT_EQ(utf16FromUtf8(bytes), qt) << QByteArray::fromStdString(bytes).toHex(' ').toStdString();
        // The cut runs from 0 to n inclusive, so an empty first or second piece is tested too, and
        // a multi-byte sequence can be split across the two calls.
        const auto cut = static_cast<std::size_t>(n ? random.bounded(n + 1) : 0);
        Utf8Decoder decoder;
        std::u16string pieces;
        decoder.decode(bytes.data(), cut, pieces);
        decoder.decode(bytes.data() + cut, bytes.size() - cut, pieces);
        // finish emits whatever is left of a sequence cut short at the end, and that must come out
        // as Qt gives it.
        decoder.finish(pieces);
        ASSERT_EQ(pieces, qt) << QByteArray::fromStdString(bytes).toHex(' ').toStdString() << " cut at " << cut;
    }
}

TEST(Utf8, EncodesAsQtDoes)
{
    // Lone surrogates at the end and at the start are included; the UTF-8 must match Qt's byte for
    // byte.
    for (const std::u16string& text : {std::u16string(u"Привет, мир €𝄞"), std::u16string(u""),
                                       std::u16string(u"ab\xD800"), std::u16string(u"\xDC00x")}) {
        EXPECT_EQ(utf8FromUtf16(text.data(), text.size()),
                  QString::fromStdU16String(text).toUtf8().toStdString());
    }
}

}  // namespace
