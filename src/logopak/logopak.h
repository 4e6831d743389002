// The interface between the program and logopak.dll: one exported C lookup
// function that hands out the exports by ordinal and the bitmap resources.
#pragma once

#include <cstdint>

extern "C" {

// kind 0: the function of export ordinal id, or none.
// kind 1: the bytes of bitmap resource id (their count in *size), or none.
typedef const void* (*LogoPakLookupFunction)(int kind, int id, std::uint32_t* size);
}

inline constexpr char kLogoPakFileName[] = "logopak.dll";
inline constexpr char kLogoPakLookupName[] = "LogoPakLookup";
inline constexpr int kLogoLookupExport = 0;
inline constexpr int kLogoLookupResource = 1;
inline constexpr int kLogoStripResource = 103;
