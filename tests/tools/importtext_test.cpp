// Texts of outside listings made into the program's texts.
#include "orbpack/importtext.h"
#include "orbpack/logomap.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each case gets a fresh Cp1251Fitter, so nothing carries over from one case to the next. The rows
// show what the output keeps: only what Windows-1251 can show, with white space collapsed and
// trimmed. A character with no equivalent becomes one question mark, so eight Greek letters give
// eight marks, and an emoji outside the basic plane gives one mark, not two for its surrogate
// pair.
TEST(Cp1251Fitter, WritesWhatTheCodePageLacksVisibly)
{
    struct Case {
        const char* what;
        const char16_t* in;
        const char16_t* out;
    };
    const Case cases[] = {
        {"Russian and Ukrainian stay", u"Ёлка і ґанок «№ 1» — €", u"Ёлка і ґанок «№ 1» — €"},
        {"white space runs become one space", u"  Итоги\n\t дня\u00a0\u2009. ", u"Итоги дня ."},
        {"control characters are white space", u"А\u0001Б\u0085В", u"А Б В"},
        {"accents come off Latin letters", u"Café Müller", u"Cafe Muller"},
        {"Kazakh letters become Russian ones", u"Қазақ әні", u"Казак ані"},
        {"dashes and minus", u"1\u20102 \u22125", u"1-2 -5"},
        {"title markers", u"\u22d7 Час новостей \u2605", u"> Час новостей *"},
        {"compatibility forms", u"ﬁlm ²", u"film 2"},
        {"no equivalent gives a question mark", u"Ειδήσεις", u"????????"},
        {"a character beyond the basic plane is one mark", u"Шоу 😀!", u"Шоу ?!"},
        {"invisible marks go", u"Сто\u200bп", u"Стоп"},
        {"letters with separate accents are composed", u"Мои\u0306 е\u0308ж", u"Мой ёж"},
        {"an accent on a letter the code page lacks comes off", u"ә\u0301 x\u0306", u"а x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cp1251Fitter fitter;
        EXPECT_EQ(fitter.fit(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
    }
}

// The fitter keeps a tally across calls to fit, so the second call's report counts both é's and
// both snowmen together, grouped by how each was replaced.
TEST(Cp1251Fitter, ReportsEveryChange)
{
    Cp1251Fitter fitter;
    fitter.fit(u"Новости");
    // Text already wholly in the code page must add nothing to the report.
    EXPECT_TRUE(fitter.report().isEmpty());
    fitter.fit(u"café é ☃ ☃");
    QString report = fitter.report();
    // The count is of occurrences, not distinct characters: "café é" holds é twice, and one
    // example pair of character and replacement is quoted.
    EXPECT_TRUE(report.contains(QStringLiteral("2 written as near equivalents (é as \"e\")"))) << report.toStdString();
    // Characters with no equivalent are counted with their code point, here U+2603 seen twice.
    EXPECT_TRUE(report.contains(QStringLiteral("2 written as \"?\" (U+2603)"))) << report.toStdString();
}

// Parts are joined with ". ", but only a space follows a part that already ends in sentence
// punctuation. So "Когда?" then "Финал" gives "Когда? Финал", while "«Весна»" still gets ". ".
// Empty parts are skipped, and three empty parts give an empty string.
TEST(ProgrammeText, JoinsTitleSubTitleAndDescription)
{
    EXPECT_EQ(joinProgrammeText(u"Новости"_s, {}, u"Итоги дня."_s), u"Новости. Итоги дня."_s);
    EXPECT_EQ(joinProgrammeText(u"Новости."_s, {}, u"Итоги дня."_s), u"Новости. Итоги дня."_s);
    EXPECT_EQ(joinProgrammeText(u"Что? Где? Когда?"_s, u"Финал"_s, {}), u"Что? Где? Когда? Финал"_s);
    EXPECT_EQ(joinProgrammeText(u"«Весна»"_s, u"Серия 2"_s, u"Комедия."_s), u"«Весна». Серия 2. Комедия."_s);
    EXPECT_EQ(joinProgrammeText({}, {}, u"Без названия."_s), u"Без названия."_s);
    EXPECT_EQ(joinProgrammeText({}, {}, {}), QString());
}

// The cases fix the numbers: 1 film, 2 documentary, 3 animated series, 4 series, 5 cartoon and 0
// anything else. Words may sit inside longer names in Russian or English, and the whole list
// counts. A series plus a cartoon name gives 3, a series plus a film name stays 4, and a
// documentary series stays 2.
TEST(ProgrammeText, CategoriesAsGrabbersWriteThem)
{
    struct Case {
        QStringList names;
        int category;
    };
    const Case cases[] = {
        {{u"Фильм"_s}, 1},
        {{u"Художественный фильм"_s, u"драма"_s}, 1},
        {{u"Movie / Drama"_s}, 1},
        {{u"Документальный"_s}, 2},
        {{u"Documentary"_s}, 2},
        {{u"Документальный сериал"_s}, 2},
        {{u"Мультсериал"_s}, 3},
        {{u"Сериал"_s, u"мультфильмы"_s}, 3},
        {{u"Animated series"_s}, 3},
        {{u"Сериал"_s}, 4},
        {{u"Series"_s, u"Comedy"_s}, 4},
        {{u"Сериал"_s, u"Фильм"_s}, 4},
        {{u"мультфильмы"_s}, 5},
        {{u"Cartoon"_s}, 5},
        {{u"Досуг"_s}, 0},
        {{u"Новости"_s, u"Спорт"_s}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(u'|').toStdString());
        EXPECT_EQ(categoryFromNames(c.names), c.category);
    }
}

// The title is taken by reference: a known abbreviation and the space after it are cut off, and
// its category is returned. A bare prefix, or one followed by more letters as in "Х/фильм", stays
// in place and gives 0. Lower case "м/ф" matches too.
TEST(ProgrammeText, TitlePrefixesGiveTheCategory)
{
    struct Case {
        const char16_t* title;
        int category;
        const char16_t* rest;
    };
    const Case cases[] = {
        {u"Х/ф «Весна»", 1, u"«Весна»"}, {u"Д/ф Байкал", 2, u"Байкал"}, {u"Д/с Планета", 2, u"Планета"},
        {u"М/с Смешарики", 3, u"Смешарики"}, {u"Т/с Улицы", 4, u"Улицы"}, {u"м/ф Ну, погоди!", 5, u"Ну, погоди!"},
        {u"Х/ф", 0, u"Х/ф"}, {u"Х/фильм", 0, u"Х/фильм"}, {u"Новости", 0, u"Новости"},
    };
    for (const Case& c : cases) {
        QString title = QString::fromUtf16(c.title);
        SCOPED_TRACE(title.toStdString());
        EXPECT_EQ(takeTitlePrefixCategory(title), c.category);
        EXPECT_EQ(title, QString::fromUtf16(c.rest));
    }
}

// The map file may start with a UTF-8 byte order mark and uses '#' for comments to the end of a
// line. Blank lines are skipped, and a name may itself contain '=' as "A=B = 7" shows. Lookups
// ignore case, extra spaces and a trailing "HD".
TEST(LogoMap, FindsNamesAsListingsWriteThem)
{
    ScratchHome home;
    writeWholeFile(home.file(u"map.txt"_s), "\xEF\xBB\xBF# logos\nПервый канал = 0\n  россия   1=1 # comment\nA=B = 7\n\n");
    LogoMap map;
    QString error;
    ASSERT_TRUE(map.load(home.file(u"map.txt"_s), &error)) << error.toStdString();
    // Three entries, because the comment line and the blank lines add none.
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.logoFor(u"Первый канал"_s), 0);
    EXPECT_EQ(map.logoFor(u"ПЕРВЫЙ  КАНАЛ HD"_s), 0);
    EXPECT_EQ(map.logoFor(u"Россия 1"_s), 1);
    EXPECT_EQ(map.logoFor(u"a=b"_s), 7);
    EXPECT_EQ(map.logoFor(u"Неизвестный"_s), LogoMap::kNoLogo);

    for (const char* bad : {"Первый\n", "= 4\n", "Первый = 256\n", "Первый = один\n"}) {
        SCOPED_TRACE(bad);
        writeWholeFile(home.file(u"bad.txt"_s), QByteArray("Культура = 3\n") + bad);
        EXPECT_FALSE(map.load(home.file(u"bad.txt"_s), &error));
        EXPECT_TRUE(error.endsWith(u"bad.txt:2: not \"channel name = logo number (0-255)\""_s)) << error.toStdString();
    }
    // A missing map file also makes load fail.
    EXPECT_FALSE(map.load(home.file(u"absent.txt"_s), &error));
}

}  // namespace
