// orbpack jtv: a JTV archive (per channel a .ndx index of Windows file times
// and a .pdt of code page 1251 titles, in a zip) into chanels.dat.
#pragma once

#include <QString>
#include <QStringList>

class TvListing;

// Adds the channels of the archive, in archive order and named after their
// files, with their programmes. False with the reason when the archive can't
// be read or a channel's files are malformed. Messages name the archive
// `shown` when it is given (the file may be a copy of a download).
bool readJtvArchive(const QString& file, TvListing& listing, QStringList& notes, QString* error,
                    const QString& shown = QString());

// "orbpack jtv ARCHIVE.zip|URL|- OUT.dat [--from YYYY-MM-DD] [--days N] [--logos
// FILE]"; the process exit code.
int jtvCommand(const QStringList& args);
