// fuzzseeds: writes starting inputs for the settings and calendar targets
// with the program's own writers.
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "reminders/calendarstore.h"
#include "settings/settingsfile.h"
#include "update/protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Writes defaults.ini from the settings as applySettings leaves them after reading none.ini, with
// only DATPath set. It then writes changed.ini with Cyrillic text fields, a category pattern
// containing '|' and other values in the numeric fields. The first save that fails returns false.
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
    // logOn must report Open before anything is created, otherwise no seed is written.
    CalendarStore store(dir + QStringLiteral("/reminders.ics"));
    if (store.logOn() != CalendarStore::Status::Open)
        return false;
    // Creates two appointments an hour apart with leads of 0 and 5 minutes (5 * i). save writes
    // them only after both are created.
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

// Answers of the server as the answer target takes them: a byte saying how
// the network splits them, then the answer.
bool answerSeeds(const QString& dir, const QString& dataFile)
{
    // Reads a chanels.dat named on the command line and refuses files under 18 bytes. body drops
    // the first seven bytes, and the header length is the body size minus 4: a 1000-byte file
    // gives a 993-byte body and a length of 989.
    QFile in(dataFile);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray file = in.readAll();
    if (file.size() < 18)
        return false;
    const QByteArray body = file.mid(7);
    // Four zero bytes follow the headers of the answers whose length is 0.
    const QByteArray empty(4, '\0');
    const struct {
        const char* name;
        char split;
        QByteArray bytes;
    } seeds[] = {
        {"data", 0x3F, answerHeader(3, 1, std::uint32_t(body.size() - 4)) + body},
        {"data-split", 0x04, answerHeader(3, 2, std::uint32_t(body.size() - 4)) + body},
        {"logos", 0x10, answerHeader(2, 1, 60) + QByteArray(64, 'L')},
        {"installer-cancelled", char(0x82), answerHeader(2, 0, 2000) + QByteArray(2004, 'I')},
        {"current", 0x00, answerHeader(0, 2, 0) + empty},
        {"question", 0x0C, answerHeader(1, 0, 0) + empty},
        {"busy", 0x01, answerHeader(0, 0, 0) + empty},
        {"short", 0x20, answerHeader(3, 1, 100) + QByteArray(50, 'x')},
    };
    // Each seed file, named after its seed, holds the split byte followed by the answer. Any
    // failed open or write stops the run.
    for (const auto& seed : seeds) {
        QFile out(dir + u'/' + QString::fromLatin1(seed.name));
        if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(1, seed.split) + seed.bytes) < 0)
            return false;
    }
    return true;
}

// Requests as the program sends them, with a few a client might send.
bool requestSeeds(const QString& dir)
{
    // The data request covers days 16 to 22 of one month. cinema copies it and changes only view.
    DataRequest data;
    data.login = QStringLiteral("12345");
    data.pass = QStringLiteral("0123456789abcdef0123456789abcdef");
    data.stamp.crc = 0x1234ABCD;
    data.fromYear = data.toYear = 2026;
    data.fromMonth = data.toMonth = 12;
    data.fromDay = 16;
    data.toDay = 22;
    DataRequest cinema = data;
    cinema.view = 2;
    // head ends in a blank line, so each request is complete.
    const QByteArray head = " HTTP/1.0\r\nUser-Agent: Orbiscope\r\nPragma: no-cache\r\n\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
    } seeds[] = {
        {"data", "GET " + dataRequestPath(data) + head},
        {"cinema", "GET " + dataRequestPath(cinema) + head},
        {"check", "GET " + checkRequestPath(105) + head},
        {"file", "GET " + fileRequestPath(1) + head},
        {"range", "GET " + fileRequestPath(1) + " HTTP/1.1\r\nHost: a\r\nRange: bytes=5-20,100-\r\n\r\n"},
        {"encoded-pass", "GET /index.php?do=teleorb&tvc=0&login=12345&pa%73s=0123456789abcdef0123456789abcdef"
                         " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"},
    };
    for (const auto& seed : seeds) {
        QFile out(dir + u'/' + QString::fromLatin1(seed.name));
        if (!out.open(QIODevice::WriteOnly) || out.write(seed.bytes) < 0)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // answers needs exactly four arguments (its data file) and every other kind exactly three. For
    // "settings DIR", argc is 3, so false != false passes; "answers DIR" with argc 3 gives true !=
    // false and is refused.
    if (argc < 3 || (QByteArray(argv[1]) == "answers") != (argc == 4)) {
        std::fprintf(stderr, "usage: fuzzseeds settings|calendar|requests DIR | fuzzseeds answers DIR CHANELS.DAT\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    // XDG_CONFIG_HOME is pointed into DIR, so any config the writers touch stays there until it is
    // removed below.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + QStringLiteral("/.config")));
    const QByteArray kind = argv[1];
    // Any kind other than settings, requests or answers writes the calendar seeds.
    const bool ok = kind == "settings" ? settingsSeeds(dir)
                  : kind == "requests" ? requestSeeds(dir)
                  : kind == "answers"  ? answerSeeds(dir, QString::fromLocal8Bit(argv[3]))
                                       : calendarSeeds(dir);
    // Removing .config leaves only the seed files in DIR.
    QDir(dir + QStringLiteral("/.config")).removeRecursively();
    return ok ? 0 : 1;
}
