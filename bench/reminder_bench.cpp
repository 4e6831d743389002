// The watcher's work with a large calendar: 10,000 reminders whose alarms
// come a second apart. Each second it reads the calendar and delivers one
// alarm (read afresh under the lock, marked, written back, read back).
//   build/bin/reminder_bench
// Figures on a shared machine are noisy; compare runs of the same build.
#include "platform/oledate.h"
#include "reminders/alarms.h"
#include "reminders/calendarstore.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kReminders = 10000;
const double kFirst = oleDateFromParts(2026, 12, 16, 21, 0);

struct Calendar {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("calendar.ics"));
    QByteArray bytes;

    Calendar()
    {
        CalendarStore store(path);
        store.logOn();
        for (int i = 0; i < kReminders; ++i) {
            AppointmentFields f;
            f.subject = QStringLiteral("Передача %1 #Канал Один").arg(i);
            f.categories = QStringLiteral("ORB");
            f.start = kFirst + i * kOleSecond;
            f.end = f.start + kOleHour;
            store.create(f);
        }
        store.save();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    }
    void restore() const
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
};

Calendar& calendar()
{
    static Calendar c;
    return c;
}

void BM_ReadAlarms(benchmark::State& state)
{
    calendar().restore();
    std::vector<ReminderAlarm> alarms;
    for (auto _ : state) {
        readReminderAlarms(calendar().path, alarms);
        benchmark::DoNotOptimize(alarms.data());
    }
    state.counters["alarms"] = static_cast<double>(alarms.size());
}
BENCHMARK(BM_ReadAlarms)->Unit(benchmark::kMillisecond);

// One second of the watcher: the alarm of that second delivered.
void BM_DeliverOneDueAlarm(benchmark::State& state)
{
    calendar().restore();
    int second = 0;
    for (auto _ : state) {
        if (second == kReminders) {
            state.PauseTiming();
            calendar().restore();
            second = 0;
            state.ResumeTiming();
        }
        const DeliveryResult r = deliverDueAlarms(calendar().path, kFirst + second++ * kOleSecond,
                                                  [](const ReminderAlarm&) { return true; });
        benchmark::DoNotOptimize(r.next);
    }
}
BENCHMARK(BM_DeliverOneDueAlarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
