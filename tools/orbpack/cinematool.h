// The cinema commands of orbpack: cinema-build and the dump of a cinema.dat.
#pragma once

#include <QStringList>

// cinema-build SOURCE.json OUT.dat
int cinemaBuildCommand(const QStringList& args);
// dump FILE of a file named cinema.dat
int cinemaDumpCommand(const QStringList& args);
// Whether dump should read the file as cinema listings.
bool isCinemaFileName(const QString& path);
