#include "orbpack/query.h"

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/oledate.h"
#include "platform/programfolder.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "tvdata/datafile.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "tvviews/tvrows.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <string>

namespace {

int usageError(const char* what)
{
    std::fprintf(stderr, "orbpack query: %s\n", what);
    return 2;
}

std::optional<int> numberArgument(const QString& text, int low, int high)
{
    bool ok = false;
    int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// "YYYY-MM-DDTHH:MM" as an OLE date.
std::optional<double> clockArgument(const QString& text)
{
    int year, month, day, hour, minute;
    char tail;
    QByteArray bytes = text.toLatin1();
    if (std::sscanf(bytes.constData(), "%4d-%2d-%2dT%2d:%2d%c", &year, &month, &day, &hour, &minute, &tail) != 5
        || bytes.size() != 16)
        return std::nullopt;
    QDate date(year, month, day);
    if (!date.isValid() || year < 2000 || year > 2099 || hour > 23 || minute > 59)
        return std::nullopt;
    return oleDateFromParts(year, month, day, hour, minute);
}

// "HH:MM" as minutes after midnight.
std::optional<int> timeArgument(const QString& text)
{
    int hour, minute;
    char tail;
    QByteArray bytes = text.toLatin1();
    if (std::sscanf(bytes.constData(), "%2d:%2d%c", &hour, &minute, &tail) != 2 || bytes.size() != 5 || hour < 0
        || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

// The settings of teleorb.ini in the program folder (the defaults without
// one), read without writing anything, the data folder being the file's.
void applyQuerySettings(const QString& dataFolder)
{
    SettingsFile file;
    // loadSettings writes the defaults over a file it can't open: only a
    // file that opens is handed to it.
    if (QFile(file.path.toQString()).open(QIODevice::ReadOnly))
        loadSettings(file, false);
    std::erase_if(file.entries, [](const auto& entry) {
        return entry.first.equals(u"DATPath") || entry.first.equals(u"Pass");
    });
    file.entries.emplace_back(String(u"DATPath"), String::fromQString(dataFolder));
    applySettings(file);
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A text in UTF-8 with tabs, line ends and backslashes escaped, as dump
// writes them.
void appendText(std::string& out, const char16_t* text, int length)
{
    for (int i = 0; i < length; ++i) {
        char16_t c = text[i];
        switch (c) {
        case u'\\': out += "\\\\"; continue;
        case u'\t': out += "\\t"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        default: break;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, c);
        }
    }
}

void appendDate(std::string& out, double date, bool withTime)
{
    DateParts d;
    if (!partsFromOleDate(date, d)) {
        out += '?';
        return;
    }
    char text[32];
    int n = withTime ? std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour, d.minute)
                     : std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    out.append(text, static_cast<std::size_t>(n));
}

void appendRow(std::string& out, const TvData& tv, quintptr row)
{
    switch (tvRowKind(row)) {
    case TvRowKind::DateLine:
        out += "date\t";
        appendDate(out, tvRowProgramme(row)->start, false);
        break;
    case TvRowKind::Channel: {
        const Channel& c = *tvRowChannel(row);
        out += "channel\t" + std::to_string(c.index) + '\t';
        appendText(out, c.name, c.nameLength);
        break;
    }
    case TvRowKind::Programme: {
        const Programme& p = *tvRowProgramme(row);
        out += "programme\t" + std::to_string(p.channel) + '\t';
        appendDate(out, p.start, true);
        out += '\t' + std::to_string(p.category) + '\t';
        appendText(out, tv.textOf(p), p.textLength);
        break;
    }
    case TvRowKind::None:
        return;
    }
    out += '\n';
}

}  // namespace

int queryCommand(const QStringList& args)
{
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--")))
        return usageError("a listings file comes first");
    const QString path = args[0];
    std::optional<double> at;
    int day = 0, channel = 0, expand = 0, from = 0, to = 0;
    std::optional<int> start, dt;
    bool five = false;
    std::optional<QString> search;

    for (int i = 1; i < args.size(); ++i) {
        const QString& option = args[i];
        if (option == QLatin1String("--five")) {
            five = true;
            continue;
        }
        if (i + 1 >= args.size())
            return usageError("an option lacks its value");
        const QString& value = args[++i];
        std::optional<int> number;
        if (option == QLatin1String("--at")) {
            if (!(at = clockArgument(value)))
                return usageError("--at takes YYYY-MM-DDTHH:MM");
        } else if (option == QLatin1String("--day")) {
            if (!(number = numberArgument(value, 0, DataSet::kMaxDays)))
                return usageError("--day takes 0 or a day of the table");
            day = *number;
        } else if (option == QLatin1String("--channel")) {
            if (!(number = numberArgument(value, 0, 255)))
                return usageError("--channel takes 0 or a channel of the table");
            channel = *number;
        } else if (option == QLatin1String("--start")) {
            if (!(start = timeArgument(value)))
                return usageError("--start takes HH:MM");
        } else if (option == QLatin1String("--dt")) {
            if (!(dt = numberArgument(value, 0, 4)))
                return usageError("--dt takes 0 to 4");
        } else if (option == QLatin1String("--expand")) {
            if (!(number = numberArgument(value, 1, 255)))
                return usageError("--expand takes a channel of the table");
            expand = *number;
        } else if (option == QLatin1String("--search")) {
            search = value;
        } else if (option == QLatin1String("--from")) {
            if (!(number = numberArgument(value, 1, DataSet::kMaxDays)))
                return usageError("--from takes a day of the table");
            from = *number;
        } else if (option == QLatin1String("--to")) {
            if (!(number = numberArgument(value, 1, DataSet::kMaxDays)))
                return usageError("--to takes a day of the table");
            to = *number;
        } else {
            return usageError(qPrintable(QStringLiteral("unknown option %1").arg(option)));
        }
    }
    if ((from || to) && !search)
        return usageError("--from and --to belong to --search");

    QFileInfo info(path);
    applyQuerySettings(info.absolutePath());
    Settings& settings = appSettings();
    if (dt)
        settings.DT = *dt;
    if (five)
        settings.Clock5 = 1;
    if (at) {
        const double now = *at;
        setClockForTesting([now] { return now; });
    }

    QString failure;
    setMessageSink([&failure](const QString& text, const QString&, MessageIcon) { failure = text; });
    // Left to the end of the process: freeing the tables only delays it.
    TvData& tv = *new TvData;
    String name = String::fromQString(info.fileName());
    if (!loadTvData(tv, name.text(), TvLogos::None)) {
        if (failure.isEmpty()) {
            DataFile file = loadDataFile(name.text());
            failure = QStringLiteral("%1: %2").arg(path, QString::fromLatin1(dataFileStatusName(file.status)));
        }
        std::fprintf(stderr, "orbpack: %s\n", qPrintable(failure));
        return 1;
    }
    if (day > tv.dayCount)
        return usageError("--day is past the day table");
    if (channel > tv.channelCount() || expand > tv.channelCount())
        return usageError("no such channel in the table");
    if (from > tv.dayCount || to > tv.dayCount)
        return usageError("--from or --to is past the day table");

    TvListChoice choice;
    choice.mode = tvListMode(channel, day);
    choice.channel = channel;
    choice.day = day;
    choice.customStartMinutes = start ? *start : -1;
    if (expand)
        tv.channels[expand - 1].expansion = 2;
    if (search) {
        std::u16string text = search->toStdU16String();
        tv.setSearchText(text.c_str());
        tv.searchActive = 1;
        choice.search = SearchCriteria{channel, (from ? from : 1) - 1, (to ? to : tv.dayCount) - 1};
    }
    TvRowVector rows;
    buildTvRows(tv, choice, rows);

    std::string out;
    out.reserve(rows.rows.size() * 96);
    for (quintptr row : rows.rows)
        appendRow(out, tv, row);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orbpack: can't write the rows\n");
        return 1;
    }
    return 0;
}
