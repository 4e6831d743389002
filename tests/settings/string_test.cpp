/*
 * Checks the settings text types by what they produce: String for UTF-16 text with assign, append,
 * format, trim, search and case mapping; ByteString for single-byte text; and OwnedText for a
 * copied field that may be null. Each test builds a value, changes it and compares its units
 * through the text helper. That helper copies exactly length() units, so it also catches a length
 * that disagrees with the zero-terminated text. The tests share no state and may run in any order.
 */
#include "settings/bytestring.h"
#include "settings/ownedtext.h"
#include "settings/string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies length() units starting at text(), so a comparison checks the length field as well as the
// units: a String whose length is wrong fails even when its zero unit is in the right place.
std::u16string text(const String& s)
{
    return std::u16string(s.text(), static_cast<size_t>(s.length()));
}

TEST(String, NewStringHasNoBufferAndReadsEmpty)
{
    String s;
    EXPECT_FALSE(s.hasBuffer());
    EXPECT_EQ(s.length(), 0);
    // A String with no buffer still returns a readable text() whose first unit is zero, so it can
    // be read before anything is assigned.
    EXPECT_EQ(s.text()[0], 0);
}

TEST(String, AssignAndAppendCopyAndMeasureByZeroUnit)
{
    String s;
    // Assigning null gives an allocated, empty buffer rather than leaving the String with no
    // buffer.
    s.assign(nullptr);
    ASSERT_TRUE(s.hasBuffer());
    EXPECT_EQ(s.length(), 0);

    char16_t source[] = u"Кино";
    s.assign(source);
    // Changing the source after assign must not show in s, because assign copies the units into
    // its own buffer.
    source[0] = u'X';  // a copy, never adopted
    EXPECT_EQ(text(s), u"Кино");

    s.append(u" и ТВ");
    // Appending null leaves the text as it was.
    s.append(nullptr);
    EXPECT_EQ(text(s), u"Кино и ТВ");
    // Length counts UTF-16 units: 4 for Кино plus 5 for the space, и, space, Т and В, giving 9.
    EXPECT_EQ(s.length(), 9);
    EXPECT_EQ(text(String::concat(s, u"!")), u"Кино и ТВ!");

    // append measures the old text by its zero unit, not by the length field
    char16_t* buffer = s.reserve(10);
    // The expected abc holds only if the unit after b is zero when append scans for the end, so
    // append starts writing at index 2 whatever length() says.
    buffer[0] = u'a';
    buffer[1] = u'b';
    s.append(u"c");
    EXPECT_EQ(text(s), u"abc");
}

struct FormatCase {
    const char* description;
    const char16_t* pattern;
    std::u16string expected;
};

TEST(String, FormatFillsPlaceholders)
{
    String s;
    // %s takes a char16_t pointer here, and the doubled backslash in the pattern is a single
    // backslash in the result.
    s.format(u"%s\\%s", u"a", u"b");
    EXPECT_EQ(text(s), u"a\\b");
    s.format(u"%d.%02d", 2, 5);
    EXPECT_EQ(text(s), u"2.05");
    // %08X pads to eight upper-case hex digits, %x writes lower case, and 4000000000 needs %u
    // because it does not fit in an int.
    s.format(u"%08X|%x|%u|%d|%%", 0xBEEFu, 255u, 4000000000u, -42);
    EXPECT_EQ(text(s), u"0000BEEF|ff|4000000000|-42|%");
    // %5d right-aligns in five columns, %-5d left-aligns, and %05d puts the zeros after the sign,
    // so -0042 is five wide; a %s width counts UTF-16 units, so Я fills one column.
    s.format(u"[%5d][%-5d][%05d][%3s][%-3s]", 42, 42, -42, u"Я", u"Я");
    EXPECT_EQ(text(s), u"[   42][42   ][-0042][  Я][Я  ]");
    s.format(u"Файл %s поврежден или не найден.!", u"logopak.dll");
    EXPECT_EQ(text(s), u"Файл logopak.dll поврежден или не найден.!");
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal;
    // all of its digits must come out.
    s.format(u"%d%s", -2147483647 - 1, u"");
    EXPECT_EQ(text(s), u"-2147483648");
}

TEST(String, FormatWithoutPatternUsesOwnText)
{
    String s(u"%d");
    // A null pattern makes format use the String's current text, here %d, as the pattern.
    s.format(nullptr, 7);
    EXPECT_EQ(text(s), u"7");
}

TEST(String, FormatCutsAt4095Units)
{
    // 5000 units are more than the 4095 that are kept, whether they come from an argument or, on
    // the next call, from a width.
    std::u16string longText(5000, u'ж');
    String s;
    s.format(u"%s", longText.c_str());
    EXPECT_EQ(s.length(), 4095);
    s.format(u"%5000d", 1);
    EXPECT_EQ(s.length(), 4095);
}

TEST(String, TruncateAndKeepRange)
{
    String s(u"abcdef");
    s.truncate(6);
    // Truncating to the current length or beyond leaves the text unchanged.
    s.truncate(60);
    EXPECT_EQ(text(s), u"abcdef");
    // Four plus three would reach past the six units, and the text stays whole; keepRange(2, 3)
    // then keeps units 2 to 4, which are cde.
    s.keepRange(4, 3);
    EXPECT_EQ(text(s), u"abcdef");
    s.keepRange(2, 3);
    EXPECT_EQ(text(s), u"cde");
    s.truncate(1);
    EXPECT_EQ(text(s), u"c");
}

TEST(String, TrimRemovesBlanksAtEnds)
{
    String s(u"   ab");
    s.trimLeft();
    EXPECT_EQ(text(s), u"ab");
    // length() follows the trim: 5 units less 3 blanks gives 2.
    EXPECT_EQ(s.length(), 2);
    String blanks(u" \t\r\n ");
    blanks.trimRight();
    // Tab, CR and LF count as blanks along with spaces; trimming every unit leaves length 0 and a
    // zero first unit.
    EXPECT_EQ(blanks.length(), 0);
    EXPECT_EQ(blanks.text()[0], 0);
    String inner(u"\ta b\n");
    inner.trimLeft();
    inner.trimRight();
    EXPECT_EQ(text(inner), u"a b");
}

TEST(String, FindTextAndCharWithAndWithoutCase)
{
    String s(u"xAB");
    // The second argument set to true makes case count. An empty needle matches at 0, and a needle
    // longer than the text gives -1.
    EXPECT_EQ(s.findText(u"ab", false), 1);
    EXPECT_EQ(s.findText(u"ab", true), -1);
    EXPECT_EQ(s.findText(u"", true), 0);
    EXPECT_EQ(s.findText(u"xABx", false), -1);

    String cyrillic(u"Новости СПОРТА");
    // Case folding covers Cyrillic: спорт matches СПОРТ at 8, which is the 7 units of Новости plus
    // the space.
    EXPECT_EQ(cyrillic.findText(u"спорт", false), 8);
    EXPECT_EQ(cyrillic.findText(u"спорт", true), -1);
    // findChar follows the same case rule: lower-case п occurs only as П at index 9, so it is
    // found only when case is ignored.
    EXPECT_EQ(cyrillic.findChar(u'в', false), 2);
    EXPECT_EQ(cyrillic.findChar(u'п', true), -1);
    EXPECT_EQ(cyrillic.findChar(u'п', false), 9);

    // toUpper maps Cyrillic lower-case letters too.
    cyrillic.toUpper();
    EXPECT_EQ(text(cyrillic), u"НОВОСТИ СПОРТА");
}

TEST(String, CopiesOwnTheirText)
{
    String a(u"один");
    // A copy has its own buffer, so appending to b leaves a as it was.
    String b = a;
    b.append(u"!");
    EXPECT_EQ(text(a), u"один");
    EXPECT_EQ(text(b), u"один!");
    String c = std::move(b);
    // A moved-from String has no buffer, and after release c also has none and reads as empty.
    EXPECT_FALSE(b.hasBuffer());
    EXPECT_EQ(text(c), u"один!");
    c.release();
    EXPECT_FALSE(c.hasBuffer());
    EXPECT_EQ(c.length(), 0);
}

TEST(ByteString, AppendAssignReserve)
{
    ByteString b;
    // appendByte works on a ByteString that has no text yet.
    b.appendByte('x');
    EXPECT_EQ(b.length(), 1);
    EXPECT_STREQ(b.text(), "x");
    b.assign(nullptr);
    EXPECT_EQ(b.length(), 0);
    b.assign("abc");
    b.appendByte('d');
    EXPECT_STREQ(b.text(), "abcd");
    // reserve(3) drops the old text: the buffer starts with a zero and length() is 0.
    char* buffer = b.reserve(3);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(b.length(), 0);
}

TEST(OwnedText, SetCopiesAndNoneClears)
{
    OwnedText field;
    char16_t source[] = u"поиск";
    // set copies its argument, so the later change to source does not reach the field;
    // set(nullptr) makes get() return null rather than empty text.
    field.set(source);
    source[0] = u'X';
    EXPECT_EQ(std::u16string(field.get()), u"поиск");
    field.set(nullptr);
    EXPECT_EQ(field.get(), nullptr);
}

}  // namespace
