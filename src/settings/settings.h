// Settings: the one settings record of the program, its font and category
// records, and the colour helper that belongs to it.
#pragma once

#include "settings/string.h"

#include <cstdint>

// A colour as 0x00BBGGRR: red in the low byte.
using Colour = std::int32_t;

struct FontSpec {
    int modified = 0;  // working copies of the settings sheet only; never stored
    int size = 8;
    int bold = 0;
    int italic = 0;
    int smoothing = 0;
    Colour colour = 0;
    String face = u"Tahoma";  // at most 31 units
};

struct TypeStyle {
    int size = 8;
    int bold = 0;
    int italic = 0;
    Colour colour = 0;
    String pattern;
};

inline constexpr Colour kWhite = 16777215;
inline constexpr Colour kDefaultSecond = 6541311;  // 0x63CFFF
inline constexpr int kFaceLimit = 31;
inline constexpr int kTypeCount = 8;
// The sizes the font editors offer, and the reminder lead the dialogs allow.
inline constexpr int kMinFontSize = 7;
inline constexpr int kMaxFontSize = 16;
inline constexpr int kMaxDelayMinutes = 180;

struct Settings {
    // Every field at its default.
    Settings();

    int StartCategory = 1;
    int DT = 0;
    String Login;
    String Pass;  // the 32-digit MD5 digest in memory
    // A protected Pass this machine can't open (its key is elsewhere or
    // gone): written back as it was stored while Pass stays empty, so the
    // password is not lost before the user types it again.
    String storedPass;
    int FullScreen = 0;
    int UseJoystick = 0;
    int ShowPOOM = 1;
    String DelayPOOM;
    String DATPath;
    int Clock5 = 0;  // the "5Clock" key
    Colour BackgrdChanel[2] = {kWhite, kDefaultSecond};
    Colour BackgrdThem[2] = {kWhite, kDefaultSecond};
    Colour SelectedLine = kDefaultSecond;
    FontSpec TimeFont;
    FontSpec ChanelFont;
    FontSpec DescribeFont;
    TypeStyle ChanelType[kTypeCount];  // categories 1..8 at 0..7
    FontSpec CIFont;
    FontSpec CIFilmFont;
    FontSpec CITimeFont;
    Colour CIBackgrdFilm[2] = {kWhite, kDefaultSecond};
    Colour CIBackgrdCinema[2] = {kWhite, kDefaultSecond};
    Colour CISelectedLine = kDefaultSecond;

    // Derived, never stored: the logo frame colours of the TV list.
    Colour shadeChanel = 0;
    Colour shadeThem = 0;
};

// The program-wide record.
Settings& appSettings();

// Each of red, green and blue less 33, not below 0; the high byte 0.
Colour darkShade(Colour colour);

// The default pattern of category 1..8 ("" for the keyword categories).
const char16_t* defaultTypePattern(int category);
