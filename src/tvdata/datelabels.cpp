// The dates' labels, which take their Russian names from Qt's locale data.
#include "platform/oledate.h"
#include "tvdata/dates.h"

#include <QDate>
#include <QLocale>
#include <QString>

bool dayLabel(double date, String& label)
{
    DateParts parts;
    if (!partsFromOleDate(date, parts))
        return false;
    QDate day(parts.year, parts.month, parts.day);
    if (!day.isValid())
        return false;
    QString text = QLocale(QLocale::Russian, QLocale::Russia).toString(day, QStringLiteral("dd MMM ddd"));
    if (text.isEmpty())
        return false;
    label = String::fromQString(text.left(20));
    return true;
}
