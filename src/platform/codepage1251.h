// Code page 1251 (Windows Cyrillic), both directions.
#pragma once

#include <cstdint>

// The UTF-16 unit of one code page 1251 byte. Every byte has one; the single
// unassigned byte 0x98 maps to U+0098 so that it round-trips.
char16_t cp1251ToUnicode(std::uint8_t byte);

// The 256 UTF-16 units of the code page's bytes, for bulk conversion.
const char16_t* cp1251Table();

// The code page 1251 byte of a UTF-16 unit; false when the code page lacks it.
bool unicodeToCp1251(char16_t unit, std::uint8_t& byte);
