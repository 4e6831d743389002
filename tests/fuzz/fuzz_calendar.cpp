// The calendar store: whatever calendar.ics holds, the program either opens
// it and can add and remove a reminder that it then reads back, or leaves it
// byte for byte as it was.
#include "fuzzsupport.h"

#include "platform/oledate.h"
#include "reminders/calendarstore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString name = QStringLiteral("calendar.ics");
    const QString path = fuzzHome() + name;
    writeInput(name, data, size);
    const QByteArray before(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    AppointmentFields ours;
    ours.subject = QStringLiteral("«Новости»; итоги, спорт \\ погода #Канал Один");
    ours.categories = QStringLiteral("ORB");
    ours.start = oleDateFromParts(2026, 12, 16, 21, 30);
    ours.end = oleDateFromParts(2026, 12, 16, 22, 0);
    ours.leadMinutes = 15;

    CalendarStore store(path);
    if (store.logOn() != CalendarStore::Status::Open) {
        FUZZ_CHECK(!store.create(ours));
        FUZZ_CHECK(!store.remove(1));
        FUZZ_CHECK(!store.save());
        FUZZ_CHECK(readFile(name) == before);
        return 0;
    }
    const int n = store.count();
    for (int i = 1; i <= n; ++i) {
        AppointmentFields f;
        FUZZ_CHECK(store.read(i, f));
    }
    FUZZ_CHECK(store.create(ours));
    if (!store.save()) {
        FUZZ_CHECK(!store.error().isEmpty());
        FUZZ_CHECK(readFile(name) == before);  // refused: the file is as it was
        return 0;
    }

    CalendarStore again(path);
    FUZZ_CHECK(again.logOn() == CalendarStore::Status::Open);
    FUZZ_CHECK(again.count() == n + 1);
    AppointmentFields back;
    FUZZ_CHECK(again.read(n + 1, back));
    FUZZ_CHECK(back.subject == ours.subject && back.categories == ours.categories);
    FUZZ_CHECK(back.start == ours.start && back.end == ours.end && back.leadMinutes == 15);
    FUZZ_CHECK(back.hasAlarm && !back.acknowledged);
    // Delivered: the mark reads back, and the reminder still goes.
    FUZZ_CHECK(again.acknowledge(n + 1));
    FUZZ_CHECK(again.save());
    CalendarStore delivered(path);
    FUZZ_CHECK(delivered.logOn() == CalendarStore::Status::Open);
    FUZZ_CHECK(delivered.read(n + 1, back) && back.acknowledged && back.subject == ours.subject);
    FUZZ_CHECK(delivered.remove(n + 1));
    FUZZ_CHECK(delivered.save());

    CalendarStore third(path);
    FUZZ_CHECK(third.logOn() == CalendarStore::Status::Open);
    FUZZ_CHECK(third.count() == n);
    return 0;
}
