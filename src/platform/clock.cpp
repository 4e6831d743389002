#include "platform/clock.h"

#include "platform/oledate.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace {

std::function<double()>& testClock()
{
    static std::function<double()> clock;
    return clock;
}

double realNow()
{
    QDateTime now = QDateTime::currentDateTime();
    QDate d = now.date();
    QTime t = now.time();
    return oleDateFromParts(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second())
        + t.msec() / 86400000.0;
}

// Offset between the pinned start and the real clock, fixed on first use.
std::optional<double> pinnedOffset()
{
    static const std::optional<double> offset = []() -> std::optional<double> {
        QByteArray pinned = qgetenv("ORBISCOPE_NOW");
        if (pinned.isEmpty())
            return std::nullopt;
        QDateTime when = QDateTime::fromString(QString::fromLatin1(pinned), Qt::ISODate);
        if (!when.isValid())
            return std::nullopt;
        QDate d = when.date();
        QTime t = when.time();
        double start = oleDateFromParts(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
        return start - realNow();
    }();
    return offset;
}

}  // namespace

double localNow()
{
    if (testClock())
        return testClock()();
    double now = realNow();
    if (auto offset = pinnedOffset())
        return now + *offset;
    return now;
}

void setClockForTesting(std::function<double()> clock)
{
    testClock() = std::move(clock);
}
