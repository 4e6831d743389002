#include "tvdata/dates.h"

#include "platform/oledate.h"

#include <QDate>
#include <QLocale>

#include <cmath>

long long oleSeconds(double date)
{
    return std::llround(date * 86400.0);
}

int compareTimes(double a, double b)
{
    long long x = oleSeconds(a), y = oleSeconds(b);
    return x == y ? 0 : x < y ? -1 : 1;
}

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
