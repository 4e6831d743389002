// Zip archives of JTV listings for the jtv targets and their seeds.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// Writes a zip of the entries, names as given (bytes; the UTF-8 flag when
// asked), stored or deflated; false when it could not.
bool writeJtvZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries, bool utf8Names = false,
                 bool deflated = false);

struct JtvProgramme {
    QDateTime start;   // the wall clock of the listing
    QByteArray title;  // code page 1251
};

// The .ndx and .pdt of one channel's programmes.
QPair<QByteArray, QByteArray> jtvFiles(const QList<JtvProgramme>& programmes);
