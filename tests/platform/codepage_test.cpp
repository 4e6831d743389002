/*
 * Checks cp1251ToUnicode on known letters, that unicodeToCp1251 maps each of the 256 bytes back to
 * itself, and that it refuses characters outside the page.
 */
#include "platform/codepage1251.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage1251, KnownLettersAndRoundTrip)
{
    EXPECT_EQ(cp1251ToUnicode(0xC0), u'А');
    EXPECT_EQ(cp1251ToUnicode(0xFF), u'я');
    EXPECT_EQ(cp1251ToUnicode(0xA8), u'Ё');
    EXPECT_EQ(cp1251ToUnicode(0xB8), u'ё');
    EXPECT_EQ(cp1251ToUnicode(0xB9), u'№');
    EXPECT_EQ(cp1251ToUnicode(0x97), u'—');
    EXPECT_EQ(cp1251ToUnicode('A'), u'A');
    for (int b = 0; b < 256; ++b) {
        std::uint8_t back = 0;
        // back starts at 0, so a conversion that reports success without writing shows up for
        // every byte but 0.
        ASSERT_TRUE(unicodeToCp1251(cp1251ToUnicode(static_cast<std::uint8_t>(b)), back)) << b;
        EXPECT_EQ(back, b);
    }
    std::uint8_t byte = 0;
    EXPECT_FALSE(unicodeToCp1251(u'€' + 1, byte));
    EXPECT_FALSE(unicodeToCp1251(u'ß', byte));
}

}  // namespace
