// The largest chanels.dat the layout holds: 255 channels, 14 days and 65,535
// programmes with texts of realistic length, for the benchmarks.
#pragma once

#include <QByteArray>
#include <QDate>

inline constexpr int kMaximalChannels = 255;
inline constexpr int kMaximalDays = 14;
inline constexpr int kMaximalProgrammes = 65535;

// The payload, and its first day.
QByteArray maximalTvPayload(QDate first = QDate(2026, 12, 14));
