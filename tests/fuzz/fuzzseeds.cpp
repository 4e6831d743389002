// fuzzseeds: writes starting inputs for the settings and calendar targets
// with the program's own writers.
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "reminders/calendarstore.h"
#include "settings/settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool settingsSeeds(const QString& dir)
{
    Settings s;
    SettingsFile none(String::fromQString(dir + QStringLiteral("/none.ini")));
    applySettings(none, s);
    s.DATPath = u"/home/user/ORBBase";
    if (!saveSettings(SettingsFile(String::fromQString(dir + QStringLiteral("/defaults.ini"))), s))
        return false;
    s.Login = u"Пользователь";
    s.Pass = u"0123456789ABCDEF0123456789ABCDEF";
    s.DelayPOOM = u"15";
    s.TimeFont.face = u"Гарнитура";
    s.ChanelType[5].pattern = u"новости|спорт";
    s.BackgrdThem[1] = 255;
    s.StartCategory = 2;
    return saveSettings(SettingsFile(String::fromQString(dir + QStringLiteral("/changed.ini"))), s);
}

bool calendarSeeds(const QString& dir)
{
    CalendarStore store(dir + QStringLiteral("/reminders.ics"));
    if (store.logOn() != CalendarStore::Status::Open)
        return false;
    for (int i = 0; i < 2; ++i) {
        AppointmentFields f;
        f.subject = QStringLiteral("Новости #Канал %1").arg(i + 1);
        f.categories = QStringLiteral("ORB");
        f.start = oleDateFromParts(2026, 12, 16, 20 + i, 0);
        f.end = oleDateFromParts(2026, 12, 16, 21 + i, 0);
        f.leadMinutes = 5 * i;
        if (!store.create(f))
            return false;
    }
    return store.save();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzzseeds settings|calendar DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + QStringLiteral("/.config")));
    const bool ok = QByteArray(argv[1]) == "settings" ? settingsSeeds(dir) : calendarSeeds(dir);
    QDir(dir + QStringLiteral("/.config")).removeRecursively();
    return ok ? 0 : 1;
}
