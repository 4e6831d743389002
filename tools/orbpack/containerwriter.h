// Writing listings containers: header, raw deflate stream, CRC-32 and length.
#pragma once

#include <QByteArray>
#include <QString>

// A one-member container of the payload with the given format byte.
QByteArray packContainer(const QByteArray& payload, int format = 3);

// Writes a container to a file through a temporary file and a rename; false
// with a reason when it could not.
bool writeContainerFile(const QString& path, const QByteArray& payload, int format, QString* error);
