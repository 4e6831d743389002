// The settings file: read, applied, saved and read again. Whatever the file
// held, the program must read back what it wrote, and a value may change only
// by being cut at the line limit, never by losing another key.
#include "fuzzsupport.h"

#include "settings/settingsfile.h"

namespace {

// b holds a's text, or (a value too long for its line) a head of it.
bool kept(const String& a, const String& b)
{
    if (a == b)
        return true;
    return a.length() > 1000 && b.length() < a.length()
        && std::equal(b.text(), b.text() + b.length(), a.text());
}

template <typename Same>
void compare(const Settings& a, const Settings& b, Same same)
{
    FUZZ_CHECK(a.StartCategory == b.StartCategory);
    FUZZ_CHECK(a.DT == b.DT);
    FUZZ_CHECK(same(a.Login, b.Login));
    FUZZ_CHECK(same(a.Pass, b.Pass));
    FUZZ_CHECK(a.FullScreen == b.FullScreen && a.UseJoystick == b.UseJoystick && a.ShowPOOM == b.ShowPOOM);
    FUZZ_CHECK(same(a.DelayPOOM, b.DelayPOOM));
    FUZZ_CHECK(same(a.DATPath, b.DATPath));
    FUZZ_CHECK(a.Clock5 == b.Clock5);
    for (int i = 0; i < 2; ++i) {
        FUZZ_CHECK(a.BackgrdChanel[i] == b.BackgrdChanel[i] && a.BackgrdThem[i] == b.BackgrdThem[i]);
        FUZZ_CHECK(a.CIBackgrdFilm[i] == b.CIBackgrdFilm[i] && a.CIBackgrdCinema[i] == b.CIBackgrdCinema[i]);
    }
    FUZZ_CHECK(a.SelectedLine == b.SelectedLine && a.CISelectedLine == b.CISelectedLine);
    const FontSpec* fa[] = {&a.TimeFont, &a.ChanelFont, &a.DescribeFont, &a.CIFont, &a.CIFilmFont, &a.CITimeFont};
    const FontSpec* fb[] = {&b.TimeFont, &b.ChanelFont, &b.DescribeFont, &b.CIFont, &b.CIFilmFont, &b.CITimeFont};
    for (int i = 0; i < 6; ++i) {
        FUZZ_CHECK(fa[i]->face == fb[i]->face);
        FUZZ_CHECK(fa[i]->size == fb[i]->size && fa[i]->smoothing == fb[i]->smoothing);
        FUZZ_CHECK(fa[i]->bold == fb[i]->bold && fa[i]->italic == fb[i]->italic && fa[i]->colour == fb[i]->colour);
    }
    for (int k = 0; k < kTypeCount; ++k) {
        const TypeStyle& ta = a.ChanelType[k];
        const TypeStyle& tb = b.ChanelType[k];
        FUZZ_CHECK(same(ta.pattern, tb.pattern));
        FUZZ_CHECK(ta.size == tb.size && ta.bold == tb.bold && ta.italic == tb.italic && ta.colour == tb.colour);
    }
}

Settings saveAndReload(const Settings& s)
{
    SettingsFile file;
    FUZZ_CHECK(saveSettings(file, s));
    SettingsFile again;
    Settings t;
    loadSettings(again, true, t);
    FUZZ_CHECK(again.entries.size() == 30);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    writeInput(QStringLiteral("teleorb.ini"), data, size);
    SettingsFile file;
    Settings first;
    loadSettings(file, true, first);
    FUZZ_CHECK(file.entries.size() <= 30);
    for (const auto& font : {first.TimeFont, first.ChanelFont, first.CITimeFont})
        FUZZ_CHECK(font.face.length() <= kFaceLimit);

    Settings second = saveAndReload(first);
    compare(first, second, kept);
    Settings third = saveAndReload(second);
    compare(second, third, [](const String& a, const String& b) { return a == b; });
    return 0;
}
