#include "orbpack/query.h"

#include "platform/clock.h"
#include "platform/codepage1251.h"
#include "platform/oledate.h"
#include "platform/programpath.h"
#include "platform/utf8.h"
#include "platform/writeall.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "tvdata/datafile.h"
#include "tvdata/payloadcache.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"
#include "tvviews/tvrows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

// No Qt here: a query starts without loading it, which is most of what a
// whole-process query would otherwise cost.

namespace {

int usageError(const char* what)
{
    std::fprintf(stderr, "orbpack query: %s\nTry 'orbpack query --help' for more information.\n", what);
    return 2;
}

// The options that take a value; --five is the one that takes none.
bool takesValue(const std::string& option)
{
    static const char* const kOptions[] = {"--at", "--day", "--channel", "--start", "--dt",
                                           "--expand", "--search", "--from", "--to"};
    return std::any_of(std::begin(kOptions), std::end(kOptions), [&](const char* o) { return option == o; });
}

// A whole decimal number, with an optional sign, within low .. high.
std::optional<int> numberArgument(const std::string& text, int low, int high)
{
    std::size_t i = text.size() > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size() || text.size() > 11)
        return std::nullopt;
    long long value = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
        value = value * 10 + (text[k] - '0');
    }
    if (text[0] == '-')
        value = -value;
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<int>(value);
}

// "YYYY-MM-DDTHH:MM" as an OLE date.
std::optional<double> clockArgument(const std::string& text)
{
    DateParts d;
    if (text.size() != 16 || !partsFromIsoText(text.c_str(), d) || d.year < 2000 || d.year > 2099)
        return std::nullopt;
    return oleDateFromParts(d.year, d.month, d.day, d.hour, d.minute);
}

// "HH:MM" as minutes after midnight.
std::optional<int> timeArgument(const std::string& text)
{
    int hour, minute;
    char tail;
    if (std::sscanf(text.c_str(), "%2d:%2d%c", &hour, &minute, &tail) != 2 || text.size() != 5 || hour < 0
        || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

String textOf(const std::string& bytes)
{
    return String(utf16FromUtf8(bytes).c_str());
}

// The settings of teleorb.ini in the program folder (the defaults without
// one), read without writing anything, the data folder being the file's.
void applyQuerySettings(const std::string& dataFolder)
{
    SettingsFile file;
    readSettingsEntries(file);
    std::erase_if(file.entries, [](const auto& entry) {
        return entry.first.equals(u"DATPath");
    });
    file.entries.emplace_back(String(u"DATPath"), textOf(dataFolder));
    applySettingsWithoutPassword(file);
}

// A text in UTF-8 with tabs, line ends and backslashes escaped, as dump
// writes them.
void appendText(std::string& out, const char16_t* text, int length)
{
    int from = 0;
    for (int i = 0; i < length; ++i) {
        const char* escape = text[i] == u'\\' ? "\\\\"
            : text[i] == u'\t'                ? "\\t"
            : text[i] == u'\n'                ? "\\n"
            : text[i] == u'\r'                ? "\\r"
                                              : nullptr;
        if (!escape)
            continue;
        appendUtf8(out, text + from, static_cast<std::size_t>(i - from));
        out += escape;
        from = i + 1;
    }
    appendUtf8(out, text + from, static_cast<std::size_t>(length - from));
}

// value in exactly width digits when it fits them, as %0*d writes it.
bool appendDigits(std::string& out, int value, int width)
{
    char digits[4];
    if (value < 0 || width > 4 || value >= (width == 4 ? 10000 : width == 2 ? 100 : 10))
        return false;
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<std::size_t>(width));
    return true;
}

void appendDate(std::string& out, double date, bool withTime)
{
    DateParts d;
    if (!partsFromOleDate(date, d)) {
        out += '?';
        return;
    }
    const std::size_t before = out.size();
    bool fits = appendDigits(out, d.year, 4);
    out += '-';
    fits = fits && appendDigits(out, d.month, 2);
    out += '-';
    fits = fits && appendDigits(out, d.day, 2);
    if (withTime) {
        out += ' ';
        fits = fits && appendDigits(out, d.hour, 2);
        out += ':';
        fits = fits && appendDigits(out, d.minute, 2);
    }
    if (fits)
        return;
    out.resize(before);
    char text[64];
    int n = withTime ? std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour, d.minute)
                     : std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    out.append(text, static_cast<std::size_t>(n));
}

// Each code page byte as appendText writes its unit: UTF-8, or the escape of
// a tab, line end or backslash. A programme's text goes from the payload's
// bytes to the answer in one step, without its UTF-16 form.
struct ByteTexts {
    char bytes[256][4];
    unsigned char length[256];
    bool usable = true;
};

const ByteTexts& byteTexts()
{
    static const ByteTexts table = [] {
        ByteTexts t{};
        const char16_t* units = cp1251Table();
        for (int b = 0; b < 256; ++b) {
            std::string piece;
            appendText(piece, units + b, 1);
            if (piece.size() > 3 || (units[b] >= 0xD800 && units[b] <= 0xDFFF))
                t.usable = false;
            std::memcpy(t.bytes[b], piece.data(), piece.size());
            t.length[b] = static_cast<unsigned char>(piece.size());
        }
        return t;
    }();
    return table;
}

void appendProgrammeText(std::string& out, const TvData& tv, const Programme& p)
{
    const ByteTexts& table = byteTexts();
    if (!table.usable || !tv.payload) {
        appendText(out, tv.textOf(p), p.textLength);
        return;
    }
    const std::uint8_t* bytes = tv.payload.get() + p.textAt;
    const std::size_t at = out.size();
    out.resize(at + 3 * static_cast<std::size_t>(p.textLength) + 1);
    char* to = out.data() + at;
    for (int i = 0; i < p.textLength; ++i) {
        const std::uint8_t b = bytes[i];
        std::memcpy(to, table.bytes[b], 4);  // the table's spare bytes are overwritten next
        to += table.length[b];
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

void appendRow(std::string& out, const TvData& tv, TvRow row)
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
        appendProgrammeText(out, tv, p);
        break;
    }
    case TvRowKind::None:
        return;
    }
    out += '\n';
}

// The bytes appendRow writes for the row, or a few more: a text unit gives
// at most three (UTF-8 of the basic plane, an escape, half of a pair), and
// the rest of a line of real dates is under 48 (a string that needs more
// grows all the same).
std::size_t rowBound(TvRow row)
{
    switch (tvRowKind(row)) {
    case TvRowKind::Channel:
        return 48 + 3 * static_cast<std::size_t>(tvRowChannel(row)->nameLength);
    case TvRowKind::Programme:
        return 48 + 3 * static_cast<std::size_t>(tvRowProgramme(row)->textLength) + 1;
    case TvRowKind::DateLine:
    case TvRowKind::None:
        break;
    }
    return 48;
}

// The answer straight to standard output, past stdio (nothing else is
// written there): no buffer to set aside, and few writes for a whole answer.
bool writeAll(const std::string& out)
{
    std::fflush(stdout);
    return writeAllBytes(STDOUT_FILENO, out.data(), static_cast<std::int64_t>(out.size()));
}

}  // namespace

int queryCommand(const std::vector<std::string>& args)
{
    if (args.empty() || args[0].rfind("--", 0) == 0)
        return usageError("a listings file comes first");
    const std::string& path = args[0];
    std::optional<double> at;
    int day = 0, channel = 0, expand = 0, from = 0, to = 0;
    std::optional<int> start, dt;
    bool five = false;
    std::optional<std::string> search;

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--five") {
            five = true;
            continue;
        }
        if (!takesValue(option))
            return usageError(((option.rfind('-', 0) == 0 ? "unknown option '" : "unexpected argument '") + option + "'").c_str());
        if (i + 1 >= args.size())
            return usageError((option + " needs a value").c_str());
        const std::string& value = args[++i];
        std::optional<int> number;
        if (option == "--at") {
            if (!(at = clockArgument(value)))
                return usageError("--at takes YYYY-MM-DDTHH:MM");
        } else if (option == "--day") {
            if (!(number = numberArgument(value, 0, DataSet::kMaxDays)))
                return usageError("--day takes 0 or a day of the table");
            day = *number;
        } else if (option == "--channel") {
            if (!(number = numberArgument(value, 0, 255)))
                return usageError("--channel takes 0 or a channel of the table");
            channel = *number;
        } else if (option == "--start") {
            if (!(start = timeArgument(value)))
                return usageError("--start takes HH:MM");
        } else if (option == "--dt") {
            if (!(dt = numberArgument(value, 0, 4)))
                return usageError("--dt takes 0 to 4");
        } else if (option == "--expand") {
            if (!(number = numberArgument(value, 1, 255)))
                return usageError("--expand takes a channel of the table");
            expand = *number;
        } else if (option == "--search") {
            search = value;
        } else if (option == "--from") {
            if (!(number = numberArgument(value, 1, DataSet::kMaxDays)))
                return usageError("--from takes a day of the table");
            from = *number;
        } else if (option == "--to") {
            if (!(number = numberArgument(value, 1, DataSet::kMaxDays)))
                return usageError("--to takes a day of the table");
            to = *number;
        }
    }
    if ((from || to) && !search)
        return usageError("--from and --to belong to --search");

    if (path.empty())
        return usageError("a listings file comes first");
    const std::string file = lexicallyNormalPath(absolutePath(path));
    applyQuerySettings(parentPath(file));
    Settings& settings = appSettings();
    if (dt)
        settings.DT = *dt;
    if (five)
        settings.Clock5 = 1;
    if (at) {
        const double now = *at;
        setClockForTesting([now] { return now; });
    }

    // The loader's steps without the logo module, which a query doesn't need.
    // Left to the end of the process: freeing the tables only delays it.
    TvData& tv = *new TvData;
    String name = textOf(fileNamePart(file));
    // The same file queried again is read from the user's cache instead of
    // inflated, when its bytes are the very bytes the copy was made from.
    const std::string cachePath = payloadCachePath();
    DataFile data;
    const bool cached = readCachedPayload(name.text(), cachePath, data);
    if (!cached)
        data = loadDataFile(name.text(), true);
    const std::uint32_t payloadLength = data.length;
    if (data.status != DataFileStatus::Loaded && data.status != DataFileStatus::Damaged) {
        std::fprintf(stderr, "orbpack: %s: %s\n", path.c_str(), dataFileStatusName(data.status));
        return 1;
    }
    if (data.status == DataFileStatus::Damaged
        || !parseTvPayload(tv, std::move(data.payload), data.length, nullptr, 0)) {
        std::fprintf(stderr, "orbpack: %s: %s\n", path.c_str(), utf8FromUtf16(kDamagedText, textLength(kDamagedText)).c_str());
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
        std::u16string text = utf16FromUtf8(*search);
        tv.setSearchText(text.c_str());
        tv.searchActive = 1;
        choice.search = SearchCriteria{channel, (from ? from : 1) - 1, (to ? to : tv.dayCount) - 1};
    }
    TvRowVector rows;
    buildTvRows(tv, choice, rows);

    std::string out;
    // Room for the whole answer at once: a growing string copies what it
    // has into fresh pages each time.
    std::size_t bound = 0;
    for (TvRow row : rows.rows)
        bound += rowBound(row);
    out.reserve(bound);
    for (TvRow row : rows.rows)
        appendRow(out, tv, row);
    if (!writeAll(out)) {
        std::fprintf(stderr, "orbpack: can't write the rows: %s\n", std::strerror(errno));
        return 1;
    }
    // Kept once the answer is out, and only for a payload that parsed.
    if (!cached && data.fileBytes)
        storeCachedPayload(cachePath, data.fileBytes, data.fileSize, tv.payload.get(), payloadLength);
    return 0;
}
