/*
 * Holds the one program-wide Settings, made on first use with category patterns from
 * defaultTypePattern, and the shading helper.
 */
#include "settings/settings.h"

Settings::Settings()
{
    for (int k = 0; k < kTypeCount; ++k)
        ChanelType[k].pattern = defaultTypePattern(k + 1);
}

Settings& appSettings()
{
    static Settings settings;
    return settings;
}

Colour darkShade(Colour colour)
{
    // For 0x63CFFF, red 0xFF→0xDE, green 0xCF→0xAE and blue 0x63→0x42, giving 0x42AEDE.
    auto reduce = [](int channel) { return channel > 33 ? channel - 33 : 0; };
    int red = reduce(colour & 0xFF);
    int green = reduce((colour >> 8) & 0xFF);
    int blue = reduce((colour >> 16) & 0xFF);
    return red | (green << 8) | (blue << 16);
}

const char16_t* defaultTypePattern(int category)
{
    static const char16_t* const patterns[kTypeCount] = {
        u"Худ. фильм. ", u"Док. фильм. ", u"Мульт. сериал. ", u"Телесериал. ", u"Мультфильм. ", u"", u"", u"",
    };
    // Categories outside 1..8 get the empty pattern.
    return category >= 1 && category <= kTypeCount ? patterns[category - 1] : u"";
}
