// String's bridge to Qt's strings, kept apart so that code using String
// alone needs no Qt.
#include "settings/string.h"

#include <QString>

#include <cstring>

QString String::toQString() const
{
    return QString(reinterpret_cast<const QChar*>(text()), length());
}

String String::fromQString(const QString& s)
{
    String result;
    int length = static_cast<int>(s.size());
    char16_t* buffer = result.reserve(length);
    if (length)
        std::memcpy(buffer, s.utf16(), sizeof(char16_t) * length);
    result.syncLength();
    return result;
}
