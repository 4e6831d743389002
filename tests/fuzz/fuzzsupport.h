// What every fuzz target shares: a scratch program folder on a memory file
// system, a silent message sink, and a way to stop with a finding.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Sets up once: the program folder (with the build's logopak.dll), the data
// folder (DATPath) and a config folder for the password key. Returns the
// program folder, ending with "/".
const QString& fuzzHome();

// Writes the input as a file of the program folder.
void writeInput(const QString& name, const std::uint8_t* data, std::size_t size);
QByteArray readFile(const QString& name);

// A sound container around the payload, its deflate stream made of stored
// blocks: as good a container as any for the reader, without the cost of
// compressing on every run.
QByteArray storedContainer(const QByteArray& payload, int format = 3);
// Writes the input as the payload of such a container, a file of the program
// folder; false for an empty input, which no container holds.
bool writePayloadInput(const QString& name, const std::uint8_t* data, std::size_t size);

// An invariant of the program failed: report it and stop, so that libFuzzer
// keeps the input.
[[noreturn]] void finding(const char* what);
#define FUZZ_CHECK(condition)    \
    do {                         \
        if (!(condition))        \
            finding(#condition); \
    } while (0)

// Hands the input to take(bytes, n) in uneven pieces from first bytes on, as a
// network delivers them (some past a block); stops where take uses less than
// it was given.
template <typename Take>
void takeInPieces(const std::uint8_t* data, std::size_t size, std::size_t first, Take take)
{
    std::size_t piece = first;
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(piece, size - at);
        const std::size_t used = take(reinterpret_cast<const char*>(data + at), n);
        FUZZ_CHECK(used <= n);
        if (used < n)
            return;
        at += n;
        piece = piece * 3 % 700 + 1;
    }
}
