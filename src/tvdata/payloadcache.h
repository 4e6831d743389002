// A kept copy of the last inflated listings payload, for a tool that loads
// the same file again and again in fresh processes (orbpack query): a hit
// costs reading the copy and comparing bytes instead of the inflate.
//
// The copy is found by the file's whole content, never by its name, size or
// times: the cache holds the container's bytes beside the payload, and a hit
// needs them equal byte for byte to the file's, and the payload to pass the
// container's own CRC-32 and length. A changed, damaged or odd file (one the
// whole-file inflate doesn't take) never hits, and takes the loader's own
// path with its own messages. The cache lives in the user's cache folder,
// never in the data folder.
#pragma once

#include "tvdata/datafile.h"

#include <string>

// The cache file: $XDG_CACHE_HOME/orbiscope/query-payload, or under
// ~/.cache; empty when neither is an absolute path.
std::string payloadCachePath();

// The payload of the data folder's file name when the cache at cachePath
// holds it: true with out Loaded. False, out untouched, on a miss.
bool readCachedPayload(const char16_t* name, const std::string& cachePath, DataFile& out);

// Keeps payload as the inflate of the container bytes file (of fileSize
// bytes) it came from, replacing any copy at cachePath; its folder is made
// (private to the user) when missing. Quietly does nothing on any failure.
void storeCachedPayload(const std::string& cachePath, const std::uint8_t* file, std::uint64_t fileSize,
                        const std::uint8_t* payload, std::uint32_t length);
