/*
 * Tests reading and writing the settings file teleorb.ini in a scratch home. loadSettings parses
 * the file into a Settings record and fills the SettingsFile's entries and status; saveSettings
 * replaces the whole file. Several tests first fill a record from an empty SettingsFile through
 * applySettings and change some fields. They then check the parsing rules, the ranges values are
 * held to, and the line and file size limits. Cuts never split a surrogate pair. Write failures
 * are forced with setWriteLimitForTesting and caught through the message sink.
 */
#include "platform/filewriter.h"
#include "platform/messages.h"
#include "settings/settingsfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

// Copies exactly length() UTF-16 units, so values compare by content, including a leading U+FEFF.
std::u16string text(const String& s)
{
    return std::u16string(s.text(), static_cast<size_t>(s.length()));
}

// Writes the lines as a settings file of the scratch home and loads it.
Settings loadFrom(const ScratchHome& home, const QByteArray& contents, bool* result = nullptr)
{
    // loadSettings' result is handed back through the optional pointer; it is false, for instance,
    // when the data folder named in DATPath does not exist.
    writeWholeFile(home.file(QStringLiteral("teleorb.ini")), contents);
    SettingsFile file;
    Settings s;
    bool ok = loadSettings(file, true, s);
    if (result)
        *result = ok;
    return s;
}

TEST(Settings, MissingFileWritesThirtyLinesOfDefaults)
{
    ScratchHome home;
    SettingsFile file;
    Settings s;
    // No file yet: the defaults are written and false is returned.
    EXPECT_FALSE(loadSettings(file, true, s));

    QByteArray written = readWholeFile(home.file(QStringLiteral("teleorb.ini")));
    QStringList lines = QString::fromUtf8(written).split(u'\n');
    // The final line feed leaves one empty part after the split, making 31 parts for 30 lines.
    ASSERT_EQ(lines.size(), 31);  // 30 lines, each ended by a line feed
    EXPECT_EQ(lines.last(), QString());
    EXPECT_EQ(lines[0], QStringLiteral("StartCategory=1"));
    // DATPath defaults to the home's ORBBase folder, which is also created, so the reread below
    // returns true.
    EXPECT_EQ(lines[8], QStringLiteral("DATPath=") + home.path() + QStringLiteral("ORBBase"));
    EXPECT_EQ(lines[13], QStringLiteral("TimeFont=Tahoma,8,0,0,0,0"));
    EXPECT_EQ(lines[16], QStringLiteral("ChanelType1=Худ. фильм. ,8,0,0,0"));
    EXPECT_EQ(lines[29], QStringLiteral("CISelectedLine=6541311"));
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral("ORBBase"))).isDir());
    EXPECT_EQ(s.ShowPOOM, 1);
    EXPECT_EQ(s.BackgrdThem[1], 6541311);
    EXPECT_EQ(text(s.ChanelType[2].pattern), u"Мульт. сериал. ");
    EXPECT_EQ(s.shadeChanel, 0xDEDEDE);

    // The file of defaults reads back to the same record.
    SettingsFile again;
    Settings t;
    EXPECT_TRUE(loadSettings(again, true, t));
    EXPECT_EQ(again.entries.size(), 30u);
    EXPECT_EQ(text(t.DATPath), text(s.DATPath));
}

TEST(Settings, TextsRoundTripWithCyrillic)
{
    ScratchHome home;
    // Created so that DATPath names an existing folder and the reload below returns true.
    QDir().mkpath(home.file(QStringLiteral("Данные ТВ")));
    Settings s;
    SettingsFile defaults;
    applySettings(defaults, s);
    s.Login = u"Пользователь";
    s.Pass = u"0123456789ABCDEF0123456789ABCDEF";
    s.DATPath = String::fromQString(home.file(QStringLiteral("Данные ТВ")));
    s.DelayPOOM = u"15";
    s.TimeFont.face = u"Гарнитура";
    s.ChanelType[5].pattern = u"новости | спорт";
    s.ChanelType[0].pattern = u"Кино ";
    s.CIFont.colour = -16777216;
    s.StartCategory = 2;
    s.Clock5 = 1;
    SettingsFile file;
    ASSERT_TRUE(saveSettings(file, s));

    QByteArray raw = readWholeFile(home.file(QStringLiteral("teleorb.ini")));
    // The 32-character digest must not appear anywhere in the raw bytes.
    EXPECT_FALSE(raw.contains("0123456789ABCDEF")) << "the password digest must never be stored in the clear";

    Settings t;
    SettingsFile reread;
    EXPECT_TRUE(loadSettings(reread, true, t));
    EXPECT_EQ(text(t.Login), u"Пользователь");
    EXPECT_EQ(text(t.Pass), u"0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(text(t.DATPath), text(s.DATPath));
    EXPECT_EQ(text(t.DelayPOOM), u"15");
    EXPECT_EQ(text(t.TimeFont.face), u"Гарнитура");
    EXPECT_EQ(text(t.ChanelType[5].pattern), u"новости | спорт");
    EXPECT_EQ(text(t.ChanelType[0].pattern), u"Кино ");
    EXPECT_EQ(t.CIFont.colour, -16777216);
    EXPECT_EQ(t.StartCategory, 2);
    EXPECT_EQ(t.Clock5, 1);
}

TEST(Settings, PlainDigestOfOlderFilesIsStillRead)
{
    ScratchHome home;
    // A bare 32-hex-digit value is taken as the password as it stands.
    Settings s = loadFrom(home, "Pass=00112233445566778899AABBCCDDEEFF\n");
    EXPECT_EQ(text(s.Pass), u"00112233445566778899AABBCCDDEEFF");
    // A protected value whose key is gone reads as no password.
    Settings t = loadFrom(home, "Pass=orbenc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
    EXPECT_EQ(t.Pass.length(), 0);
    EXPECT_TRUE(passwordUnreadable(t)) << "and is kept to be written back";
}

TEST(Settings, ReadingRules)
{
    struct Case {
        const char* description;
        QByteArray contents;
        std::function<void(const Settings&)> check;
    };
    // Each case loads one small file and checks only the fields it concerns; the others keep their
    // defaults.
    const Case cases[] = {
        {"flag of one character", "FullScreen=1\n", [](const Settings& s) { EXPECT_EQ(s.FullScreen, 1); }},
        {"flag 10 keeps default", "FullScreen=10\nShowPOOM=01\n",
         [](const Settings& s) { EXPECT_EQ(s.FullScreen, 0); EXPECT_EQ(s.ShowPOOM, 1); }},
        {"empty flag keeps default", "FullScreen=\n5Clock=1\n",
         [](const Settings& s) { EXPECT_EQ(s.FullScreen, 0); EXPECT_EQ(s.Clock5, 1); }},
        {"pair without comma", "BackgrdThem=255\n",
         [](const Settings& s) { EXPECT_EQ(s.BackgrdThem[0], 255); EXPECT_EQ(s.BackgrdThem[1], 255); }},
        {"pair with comma", "BackgrdThem=255,0\n",
         [](const Settings& s) { EXPECT_EQ(s.BackgrdThem[0], 255); EXPECT_EQ(s.BackgrdThem[1], 0); }},
        {"pair with leading comma", "BackgrdChanel=,7\n",
         [](const Settings& s) { EXPECT_EQ(s.BackgrdChanel[0], 0); EXPECT_EQ(s.BackgrdChanel[1], 0); }},
        {"cinema colours follow the TV ones", "BackgrdChanel=1,2\nSelectedLine=3\n",
         [](const Settings& s) {
             // With no cinema keys present, the cinema colours copy the TV ones.
             EXPECT_EQ(s.CIBackgrdFilm[0], 1);
             EXPECT_EQ(s.CIBackgrdFilm[1], 2);
             EXPECT_EQ(s.CISelectedLine, 3);
         }},
        {"font with fewer fields repeats the last number", "TimeFont=Arial,9\n",
         [](const Settings& s) {
             EXPECT_EQ(text(s.TimeFont.face), u"Arial");
             EXPECT_EQ(s.TimeFont.size, 9);
             // 9 repeated, then held to the flags' range
             EXPECT_EQ(s.TimeFont.smoothing, 1);
             EXPECT_EQ(s.TimeFont.bold, 1);
             EXPECT_EQ(s.TimeFont.italic, 1);
             EXPECT_EQ(s.TimeFont.colour, 9);
         }},
        {"font field order", "ChanelFont=Verdana,10,1,0,1,255\n",
         [](const Settings& s) {
             EXPECT_EQ(s.ChanelFont.size, 10);
             EXPECT_EQ(s.ChanelFont.smoothing, 1);
             EXPECT_EQ(s.ChanelFont.bold, 0);
             EXPECT_EQ(s.ChanelFont.italic, 1);
             EXPECT_EQ(s.ChanelFont.colour, 255);
             // empty categories take the ChanelFont values
             EXPECT_EQ(s.ChanelType[2].size, 10);
             EXPECT_EQ(s.ChanelType[2].italic, 1);
             EXPECT_EQ(s.ChanelType[2].colour, 255);
         }},
        {"font without a comma", "DescribeFont=Arial\n",
         [](const Settings& s) {
             EXPECT_EQ(text(s.DescribeFont.face), u"Arial");
             // A face with no numbers gets size 0, which is then raised to kMinFontSize.
             EXPECT_EQ(s.DescribeFont.size, kMinFontSize) << "0, held to the sizes offered";
         }},
        {"face of 40 characters keeps 31", "TimeFont=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd,8,0,0,0,0\n",
         [](const Settings& s) { EXPECT_EQ(text(s.TimeFont.face), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"); }},
        {"type with a fifth number", "ChanelType1=Кино,12,1,1,255,77\n",
         [](const Settings& s) {
             // A fifth number after the colour is ignored.
             EXPECT_EQ(text(s.ChanelType[0].pattern), u"Кино");
             EXPECT_EQ(s.ChanelType[0].size, 12);
             EXPECT_EQ(s.ChanelType[0].colour, 255);
         }},
        {"blanks around key and value", " DT = 2 \n", [](const Settings& s) { EXPECT_EQ(s.DT, 2); }},
        {"lines without or starting with =", "=5\nDT\nDT=3\n", [](const Settings& s) { EXPECT_EQ(s.DT, 3); }},
        {"repeated key takes the first", "DT=1\nDT=2\n", [](const Settings& s) { EXPECT_EQ(s.DT, 1); }},
        {"CR, LF and CRLF end lines", "DT=2\rStartCategory=2\r\nLogin=Иван\n",
         [](const Settings& s) {
             EXPECT_EQ(s.DT, 2);
             EXPECT_EQ(s.StartCategory, 2);
             EXPECT_EQ(text(s.Login), u"Иван");
         }},
        {"numbers stop at other characters", "DT=3x\nSelectedLine=-5\nStartCategory=abc\n",
         [](const Settings& s) {
             // Numbers are read from their leading sign and digits; "abc" gives 0.
             EXPECT_EQ(s.DT, 3);
             EXPECT_EQ(s.SelectedLine, -5);
             EXPECT_EQ(s.StartCategory, 0);
         }},
        {"last line without line end", "DT=4", [](const Settings& s) { EXPECT_EQ(s.DT, 4); }},
    };
    ScratchHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Every case reuses the same home, and each load rewrites teleorb.ini first.
        c.check(loadFrom(home, c.contents));
    }
}

TEST(Settings, OnlyTheFirstThirtyKeyLinesCount)
{
    ScratchHome home;
    QByteArray contents;
    // Each unknown key line is followed by a blank line; blank lines do not count, but unknown
    // keys do, so DT is the 31st key line and is ignored.
    for (int i = 0; i < 30; ++i)
        contents += "Unknown" + QByteArray::number(i) + "=1\n\n";
    contents += "DT=3\n";
    Settings s = loadFrom(home, contents);
    EXPECT_EQ(s.DT, 0);

    SettingsFile file;
    loadSettings(file, false, s);
    // Even with false as the second argument, the file records exactly 30 entries.
    EXPECT_EQ(file.entries.size(), 30u);
}

TEST(Settings, OddFilesLoadWithDefaults)
{
    ScratchHome home;
    QByteArray binary;
    // Varied bytes that are not valid text; loading them must simply not fail.
    for (int i = 0; i < 4096; ++i)
        binary.append(static_cast<char>((i * 7919) & 0xFF));
    QByteArray manyLines;
    for (int i = 0; i < 10000; ++i)
        manyLines += "x" + QByteArray::number(i) + "\n";
    manyLines += "DT=2\n";
    QByteArray hugeLine = "Login=" + QByteArray(1 << 20, 'a') + "\nDT=1\n";

    Settings s = loadFrom(home, binary);
    EXPECT_EQ(s.StartCategory >= INT_MIN, true);  // read without harm
    s = loadFrom(home, manyLines);
    // 10000 lines without "=" are not key lines, so DT is still read.
    EXPECT_EQ(s.DT, 2);
    s = loadFrom(home, hugeLine);
    // "Login=" takes 6 of the kMaxLineUnits units, and the value gets the rest.
    EXPECT_EQ(s.Login.length(), int(SettingsFile::kMaxLineUnits) - 6) << "cut where the writer cuts a line";
    EXPECT_EQ(s.DT, 1);
    // A NUL and invalid bytes after "DT=" leave no digits to read, so DT is 0.
    s = loadFrom(home, QByteArray("DT=\xff\xfe\x00" "2\n", 7));
    EXPECT_EQ(s.DT, 0);
    // A byte-order mark and Windows line ends, as an editor may leave them.
    s = loadFrom(home, "\xEF\xBB\xBF" "DT=3\r\nLogin=\xD0\x98\xD0\xB2\r\n");
    EXPECT_EQ(s.DT, 3);
    EXPECT_EQ(text(s.Login), u"Ив");

    // A folder in the file's place is no file: the defaults, and false.
    ScratchHome folderHome;
    ASSERT_TRUE(QDir().mkpath(folderHome.file(QStringLiteral("teleorb.ini"))));
    SettingsFile file;
    Settings d;
    EXPECT_FALSE(loadSettings(file, true, d));
    EXPECT_TRUE(file.entries.empty());
    // A folder in the file's place cannot be read: no entries, Unreadable status and default
    // values.
    EXPECT_EQ(file.status, SettingsFile::Status::Unreadable);
    EXPECT_EQ(d.DT, Settings{}.DT);
}

TEST(Settings, LongLinesAndLargeFilesAreReadOnlyAsFarAsTheyCount)
{
    ScratchHome home;
    // A line of 8 MB ends in a cut value, a surrogate pair never split; the
    // next key is still read.
    QByteArray line = "Login=" + QByteArray(int(SettingsFile::kMaxLineUnits) - 7, 'a') + "\xF0\x9F\x93\xBA"
        + QByteArray(8 << 20, 'b') + "\nDT=3\n";
    Settings s = loadFrom(home, line);
    EXPECT_EQ(s.Login.length(), int(SettingsFile::kMaxLineUnits) - 7);
    EXPECT_EQ(s.DT, 3);

    // Keys after the first 16 MB are not read.
    QByteArray padded = "DT=2\n" + QByteArray(int(SettingsFile::kMaxFileBytes), '\n') + "Login=late\n";
    s = loadFrom(home, padded);
    EXPECT_EQ(s.DT, 2);
    EXPECT_EQ(s.Login.length(), 0);
}

TEST(Settings, NumbersAreHeldToTheirRanges)
{
    struct Case {
        const char* line;
        std::function<void(const Settings&)> check;
    };
    const Case cases[] = {
        {"DT=-2147483648", [](const Settings& s) { EXPECT_EQ(s.DT, 0); }},
        {"DT=5", [](const Settings& s) { EXPECT_EQ(s.DT, 4); }},
        {"DT=4", [](const Settings& s) { EXPECT_EQ(s.DT, 4); }},
        {"StartCategory=7", [](const Settings& s) { EXPECT_EQ(s.StartCategory, 2); }},
        {"StartCategory=-3", [](const Settings& s) { EXPECT_EQ(s.StartCategory, 0); }},
        {"FullScreen=7", [](const Settings& s) { EXPECT_EQ(s.FullScreen, 1); }},
        {"5Clock=-", [](const Settings& s) { EXPECT_EQ(s.Clock5, 0); }},
        {"ShowPOOM=0", [](const Settings& s) { EXPECT_EQ(s.ShowPOOM, 0); }},
        {"DelayPOOM=999", [](const Settings& s) { EXPECT_EQ(s.DelayPOOM.toQString(), QStringLiteral("180")); }},
        {"DelayPOOM=-5", [](const Settings& s) { EXPECT_EQ(s.DelayPOOM.toQString(), QStringLiteral("0")); }},
        {"DelayPOOM=15", [](const Settings& s) { EXPECT_EQ(s.DelayPOOM.toQString(), QStringLiteral("15")); }},
        {"TimeFont=Arial,2147483647,5,-1,2,255",
         [](const Settings& s) {
             EXPECT_EQ(s.TimeFont.size, kMaxFontSize);
             EXPECT_EQ(s.TimeFont.smoothing, 1);
             EXPECT_EQ(s.TimeFont.bold, 0);
             EXPECT_EQ(s.TimeFont.italic, 1);
             EXPECT_EQ(s.TimeFont.colour, 255);
         }},
        {"CIFilmFont=Arial,-2147483648,0,0,0,0", [](const Settings& s) { EXPECT_EQ(s.CIFilmFont.size, kMinFontSize); }},
        {"ChanelType4=Сериал,99,3,-3,-16777216",
         [](const Settings& s) {
             // ChanelType4 is stored at index 3: key numbers start at 1.
             EXPECT_EQ(s.ChanelType[3].size, kMaxFontSize);
             EXPECT_EQ(s.ChanelType[3].bold, 1);
             EXPECT_EQ(s.ChanelType[3].italic, 0);
             EXPECT_EQ(s.ChanelType[3].colour, -16777216) << "colours keep every bit";
         }},
    };
    ScratchHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        c.check(loadFrom(home, QByteArray(c.line) + "\n"));
    }
}

TEST(Settings, ResultTellsWhetherTheDataFolderExists)
{
    ScratchHome home;
    bool ok = true;
    // DATPath names a folder that does not exist, so loading reports false.
    loadFrom(home, "DATPath=" + QFile::encodeName(home.file(QStringLiteral("nowhere"))) + "\n", &ok);
    EXPECT_FALSE(ok);
    loadFrom(home, "DATPath=" + QFile::encodeName(home.path()) + "\n", &ok);
    EXPECT_TRUE(ok);
}

TEST(Settings, SaveReplacesTheFileWhole)
{
    ScratchHome home;
    writeWholeFile(home.file(QStringLiteral("teleorb.ini")), "Old=1\nDT=2\n");
    Settings s;
    SettingsFile file;
    applySettings(file, s);
    ASSERT_TRUE(saveSettings(file, s));
    QByteArray written = readWholeFile(home.file(QStringLiteral("teleorb.ini")));
    // Saving writes only the 30 known keys; the unknown Old key is dropped.
    EXPECT_FALSE(written.contains("Old="));
    EXPECT_EQ(written.count('\n'), 30);
    // no temporary file is left beside it
    EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("teleorb.ini*")}, QDir::Files).size(), 1);

    // A folder in the way of the file: nothing written, false.
    SettingsFile blocked(String::fromQString(home.file(QStringLiteral("ORBBase"))));
    EXPECT_FALSE(saveSettings(blocked, s));
}

// Saves the record and reads it back through a fresh file object.
Settings saveAndReload(const Settings& s)
{
    SettingsFile file;
    EXPECT_TRUE(saveSettings(file, s));
    SettingsFile reread;
    Settings t;
    loadSettings(reread, true, t);
    return t;
}

TEST(Settings, LongValuesAreCutWithinTheirOwnLine)
{
    ScratchHome home;
    Settings s;
    SettingsFile defaults;
    applySettings(defaults, s);
    s.Login = String::fromQString(QString(5000, u'л'));
    s.Pass = u"0123456789ABCDEF0123456789ABCDEF";
    // A pattern that reaches the limit, ending in a surrogate pair right at the cut.
    const int room = String::kFormatLimit - 12 - 12;  // "ChanelType7=" and ",11,0,0,255\n"
    // room−1 letters and then a pair: the pair would end one unit past the room, so the cut falls
    // before it.
    QString pattern = QString(room - 1, u'x') + QString::fromUtf16(u"\U0001F4FA") + QStringLiteral("yyyy");
    s.ChanelType[6].pattern = String::fromQString(pattern);
    s.ChanelType[6].size = 11;
    s.ChanelType[6].colour = 255;
    s.DelayPOOM = u"15";

    Settings t = saveAndReload(s);
    EXPECT_EQ(text(t.Pass), u"0123456789ABCDEF0123456789ABCDEF") << "a long Login must not take the Pass line";
    // The line's room loses 6 units to "Login=" and 1 to the line feed.
    EXPECT_EQ(t.Login.length(), String::kFormatLimit - 7);  // "Login=" and the line feed
    EXPECT_EQ(t.ChanelType[6].size, 11);
    EXPECT_EQ(t.ChanelType[6].colour, 255);
    EXPECT_EQ(t.ChanelType[6].pattern.toQString(), pattern.left(room - 1)) << "a pair is never split";
    EXPECT_EQ(text(t.DelayPOOM), u"15");
    QByteArray raw = readWholeFile(home.file(QStringLiteral("teleorb.ini")));
    EXPECT_EQ(raw.count('\n'), 30);
    // Every written line, counted in UTF-16 units with its line feed, must fit within
    // kFormatLimit.
    for (const QByteArray& line : raw.split('\n'))
        EXPECT_LE(QString::fromUtf8(line).size() + 1, String::kFormatLimit);

    // What was cut once stays as it is.
    Settings u = saveAndReload(t);
    EXPECT_EQ(u.Login, t.Login);
    EXPECT_EQ(u.ChanelType[6].pattern, t.ChanelType[6].pattern);
}

TEST(Settings, EveryValueRoundTripsUnitForUnit)
{
    ScratchHome home;
    Settings s;
    SettingsFile defaults;
    applySettings(defaults, s);
    // A leading U+FEFF is part of a value, not a byte-order mark.
    s.Login = u"\uFEFFuser";
    s.Pass = u"\uFEFF0123456789ABCDEF0123456789ABCDE";
    s.DelayPOOM = u"\uFEFF";
    s.TimeFont.face = u"\uFEFFFace";
    s.ChanelType[7].pattern = u"\uFEFFслово|\U0001F4FA";
    Settings t = saveAndReload(s);
    EXPECT_EQ(text(t.Login), text(s.Login));
    EXPECT_EQ(text(t.Pass), text(s.Pass));
    EXPECT_EQ(text(t.DelayPOOM), text(s.DelayPOOM));
    EXPECT_EQ(text(t.TimeFont.face), text(s.TimeFont.face));
    EXPECT_EQ(text(t.ChanelType[7].pattern), text(s.ChanelType[7].pattern));

    // A face longer than 31 units is cut before a pair, not inside it.
    ScratchHome other;
    // 30 letters and then a four-byte sequence: keeping 31 units would split the pair, so only the
    // 30 letters remain.
    QByteArray face = QByteArray(30, 'F') + "\xF0\x9F\x93\xBA";
    Settings f = loadFrom(other, "TimeFont=" + face + ",9\n");
    EXPECT_EQ(f.TimeFont.face.length(), 30);
}

TEST(Settings, FullDiskKeepsTheOldFileAndTellsTheUser)
{
    ScratchHome home;
    const QString path = home.file(QStringLiteral("teleorb.ini"));
    const QByteArray old = "DT=2\nLogin=старый\n";
    writeWholeFile(path, old);
    Settings s;
    SettingsFile file;
    loadSettings(file, true, s);
    s.Login = u"новый";

    QStringList shown;
    // The sink checks that every failure is reported as an error; the previous sink is restored
    // before the asserts below.
    MessageSink previous = setMessageSink([&shown](const QString& text, const QString& caption, MessageIcon icon) {
        shown << caption + u'|' + text;
        EXPECT_EQ(icon, MessageIcon::Error);
    });
    // Each limit fails the save at a different point, from the first byte to part way through.
    // Every time the old file must stay intact and be the only file in the folder.
    for (qint64 limit : {0, 1, 100, 600}) {
        setWriteLimitForTesting(limit);
        EXPECT_FALSE(saveSettings(file, s)) << limit;
        setWriteLimitForTesting(-1);
        EXPECT_EQ(readWholeFile(path), old) << limit;
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no half-written file is left";
    }
    setMessageSink(previous);
    // One message for each failed save.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], QStringLiteral("Ошибка|Не удалось сохранить настройки в файл ") + path
                            + QStringLiteral(": на диске нет места. Прежний файл не изменен."));

    // With room again the save goes through.
    EXPECT_TRUE(saveSettings(file, s));
    EXPECT_TRUE(readWholeFile(path).contains("Login=новый\n"));
}

TEST(Settings, DarkShade)
{
    // Each byte is lowered by 0x21, stopping at 0. For example, 0x63→0x42, 0xCF→0xAE and
    // 0xFF→0xDE.
    EXPECT_EQ(darkShade(0x63CFFF), 0x42AEDE);
    EXPECT_EQ(darkShade(0xFFFFFF), 0xDEDEDE);
    // 0x20, 0x1F and 0x21 all reach or pass 0, so each byte becomes 0.
    EXPECT_EQ(darkShade(0x201F21), 0);
    // Only the low 24 bits are used: 0xFF222222 is shaded as 0x222222, which gives 0x010101.
    EXPECT_EQ(darkShade(static_cast<Colour>(0xFF000000u | 0x222222)), 0x010101);
}

}  // namespace
