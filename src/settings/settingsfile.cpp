#include "settings/settingsfile.h"

#include "platform/programpath.h"
#include "platform/regularfile.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path of the file system as a text.
String pathText(const std::string& path)
{
    return String(utf16FromUtf8(path).c_str());
}

bool isLineEnd(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// Stores one finished line as an entry; false once the entries are full and
// reading must stop.
bool takeLine(const std::u16string& line, SettingsFile& file)
{
    const std::size_t eq = line.find(u'=');
    if (line.empty() || eq == std::u16string::npos || eq == 0)
        return true;
    if (static_cast<int>(file.entries.size()) >= SettingsFile::kMaxEntries)
        return false;
    String key(line.substr(0, eq).c_str());
    String value(line.substr(eq + 1).c_str());
    key.trimLeft();
    key.trimRight();
    value.trimLeft();
    value.trimRight();
    file.entries.emplace_back(std::move(key), std::move(value));
    return true;
}

// A line cut at its limit never ends in half a surrogate pair.
void endWithWholePair(std::u16string& line)
{
    if (!line.empty() && line.back() >= 0xD800 && line.back() < 0xDC00)
        line.pop_back();
}

bool isBlankUnit(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

const String* nonEmpty(const SettingsFile& file, const char16_t* key)
{
    const String* value = file.find(key);
    return value && !value->isEmpty() ? value : nullptr;
}

int clamped(int value, int low, int high)
{
    return std::clamp(value, low, high);
}

void numberRule(const SettingsFile& file, const char16_t* key, int& field)
{
    if (const String* value = nonEmpty(file, key))
        field = numberOf(value->text());
}

// A number with a range: a hand-edited value outside it would reach the
// views as a span of -2147483648 hours or a font of no size.
void numberRule(const SettingsFile& file, const char16_t* key, int& field, int low, int high)
{
    numberRule(file, key, field);
    field = clamped(field, low, high);
}

void flagRule(const SettingsFile& file, const char16_t* key, int& field)
{
    const String* value = file.find(key);
    if (value && value->length() == 1)
        field = clamped(numberOf(value->text()), 0, 1);
}

// DelayPOOM is kept as text; a number outside the minutes the dialogs allow
// is stored back as the nearest one.
void minutesRule(const SettingsFile& file, const char16_t* key, String& field)
{
    const String* value = nonEmpty(file, key);
    if (!value)
        return;
    field = *value;
    const int minutes = numberOf(value->text());
    if (minutes != clamped(minutes, 0, kMaxDelayMinutes))
        field.format(u"%d", clamped(minutes, 0, kMaxDelayMinutes));
}

void textRule(const SettingsFile& file, const char16_t* key, String& field)
{
    if (const String* value = nonEmpty(file, key))
        field = *value;
}

void pairRule(const SettingsFile& file, const char16_t* key, Colour (&pair)[2])
{
    const String* value = nonEmpty(file, key);
    if (!value)
        return;
    int comma = value->findChar(u',', true);
    if (comma > 0) {
        pair[0] = numberOf(value->text());
        pair[1] = numberOf(value->text() + comma + 1);
    } else {
        pair[0] = pair[1] = numberOf(value->text());
    }
}

// Splits "first,n1,n2,..." the way the file has always been read: each number
// comes from the text after the previous comma, and once the commas run out
// the same remaining text gives every further number.
class FieldReader {
public:
    explicit FieldReader(const String& value) : text_(value.text())
    {
        int comma = value.findChar(u',', true);
        first_ = value;
        if (comma >= 0) {
            first_.truncate(comma);
            position_ = comma + 1;
        }
    }
    const String& first() const { return first_; }
    int next()
    {
        int n = numberOf(text_ + position_);
        for (int i = position_; text_[i]; ++i) {
            if (text_[i] == u',') {
                position_ = i + 1;
                break;
            }
        }
        return n;
    }

private:
    const char16_t* text_;
    String first_;
    int position_ = 0;
};

void fontRule(const SettingsFile& file, const char16_t* key, FontSpec& font)
{
    const String* value = nonEmpty(file, key);
    if (!value) {
        font.face = u"Tahoma";
        font.size = 8;
        font.smoothing = font.bold = font.italic = 0;
        font.colour = 0;
        return;
    }
    FieldReader fields(*value);
    font.face = fields.first();
    font.face.truncate(wholeUnits(font.face, kFaceLimit));
    font.size = clamped(fields.next(), kMinFontSize, kMaxFontSize);
    font.smoothing = clamped(fields.next(), 0, 1);
    font.bold = clamped(fields.next(), 0, 1);
    font.italic = clamped(fields.next(), 0, 1);
    font.colour = fields.next();
}

void typeRule(const SettingsFile& file, const char16_t* key, int category, const FontSpec& chanelFont, TypeStyle& type)
{
    const String* value = nonEmpty(file, key);
    if (!value) {
        type.pattern = defaultTypePattern(category);
        type.size = chanelFont.size;
        type.bold = chanelFont.bold;
        type.italic = chanelFont.italic;
        type.colour = chanelFont.colour;
        return;
    }
    FieldReader fields(*value);
    type.pattern = fields.first();
    type.size = clamped(fields.next(), kMinFontSize, kMaxFontSize);
    type.bold = clamped(fields.next(), 0, 1);
    type.italic = clamped(fields.next(), 0, 1);
    type.colour = fields.next();
}


}  // namespace

int numberOf(const char16_t* text)
{
    if (!text)
        return 0;
    while (isBlankUnit(*text))
        ++text;
    bool negative = false;
    if (*text == u'+' || *text == u'-')
        negative = *text++ == u'-';
    long long n = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        n = n * 10 + (*text - u'0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX)
        n = INT_MAX;
    return static_cast<int>(n);
}

SettingsFile::SettingsFile() : path(pathText(programFolderPath() + "teleorb.ini")) {}

const String* SettingsFile::find(const char16_t* key) const
{
    for (const auto& [k, v] : entries) {
        if (k.equals(key))
            return &v;
    }
    return nullptr;
}

int wholeUnits(const String& text, int limit)
{
    if (text.length() <= limit)
        return text.length();
    const char16_t last = limit > 0 ? text.text()[limit - 1] : 0;
    return last >= 0xD800 && last < 0xDC00 ? limit - 1 : limit;
}

bool readSettingsEntries(SettingsFile& file)
{
    file.entries.clear();
    file.error = 0;
    const std::string path = utf8FromUtf16(file.path.text(), static_cast<std::size_t>(file.path.length()));
    const RegularFile opened = openRegularFile(path);
    if (!opened.opened()) {
        file.status = opened.result == OpenResult::Missing ? SettingsFile::Status::Missing
                                                             : SettingsFile::Status::Unreadable;
        file.error = opened.error;
        return false;
    }
    // Read in pieces and never more than kMaxFileBytes, so an odd huge file
    // is never held whole; a usual one (a few kilobytes) comes in one piece
    // of its own size.
    const std::size_t piece = opened.size > 0
        ? std::min<std::size_t>(static_cast<std::size_t>(opened.size) + 1, 64 * 1024)
        : 64 * 1024;
    std::string bytes(piece, '\0');
    Utf8Decoder decode;
    std::u16string text, line;
    bool more = true;
    bool cut = false;  // the rest of an overlong line is being skipped
    std::size_t total = 0;
    while (more && total < SettingsFile::kMaxFileBytes) {
        const ssize_t n = ::read(opened.fd, bytes.data(), std::min(piece, SettingsFile::kMaxFileBytes - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file.error = errno;
            ::close(opened.fd);
            file.entries.clear();
            file.status = SettingsFile::Status::Unreadable;
            return false;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
        const char* from = bytes.data();
        const char* end = from + n;
        // The rest of an overlong line is passed over undecoded: in UTF-8 a
        // line end is a byte of its own.
        while (cut && from < end && *from != '\r' && *from != '\n')
            ++from;
        text.clear();
        decode.decode(from, static_cast<std::size_t>(end - from), text);
        for (char16_t c : text) {
            if (!isLineEnd(c)) {
                // No line the program writes is longer: a longer one is cut
                // there, as the writer would have cut its value.
                if (line.size() < SettingsFile::kMaxLineUnits)
                    line += c;
                else
                    cut = true;
                continue;
            }
            if (cut)
                endWithWholePair(line);
            cut = false;
            more = takeLine(line, file);
            line.clear();
            if (!more)
                break;
        }
    }
    ::close(opened.fd);
    if (more && !line.empty()) {
        if (cut)
            endWithWholePair(line);
        takeLine(line, file);
    }
    file.status = SettingsFile::Status::Read;
    return true;
}

bool applySettingsWithoutPassword(const SettingsFile& file, Settings& s)
{
    // Only the settings sheet's working copies use "modified"; keep it.
    const int modified[] = {s.TimeFont.modified, s.ChanelFont.modified, s.DescribeFont.modified,
                            s.CIFont.modified, s.CIFilmFont.modified, s.CITimeFont.modified};
    s = Settings{};
    s.TimeFont.modified = modified[0];
    s.ChanelFont.modified = modified[1];
    s.DescribeFont.modified = modified[2];
    s.CIFont.modified = modified[3];
    s.CIFilmFont.modified = modified[4];
    s.CITimeFont.modified = modified[5];
    s.DATPath = pathText(programFolderPath() + "ORBBase");

    numberRule(file, u"DT", s.DT, 0, 4);
    // 0 stands for the TV listings, as 1 does.
    numberRule(file, u"StartCategory", s.StartCategory, 0, 2);
    textRule(file, u"Login", s.Login);
    flagRule(file, u"FullScreen", s.FullScreen);
    flagRule(file, u"UseJoystick", s.UseJoystick);
    flagRule(file, u"ShowPOOM", s.ShowPOOM);
    minutesRule(file, u"DelayPOOM", s.DelayPOOM);

    if (const String* path = nonEmpty(file, u"DATPath")) {
        // A relative folder is the program folder's, never the current one.
        s.DATPath = path->text()[0] == u'/' ? *path : pathText(programFolderPath());
        if (path->text()[0] != u'/')
            s.DATPath.append(path->text());
    } else {
        ::mkdir(utf8FromUtf16(s.DATPath.text(), size_t(s.DATPath.length())).c_str(), 0777);
    }

    flagRule(file, u"5Clock", s.Clock5);
    pairRule(file, u"BackgrdChanel", s.BackgrdChanel);
    pairRule(file, u"BackgrdThem", s.BackgrdThem);
    numberRule(file, u"SelectedLine", s.SelectedLine);

    for (int i = 0; i < 2; ++i) {
        s.CIBackgrdFilm[i] = s.BackgrdChanel[i];
        s.CIBackgrdCinema[i] = s.BackgrdThem[i];
    }
    s.CISelectedLine = s.SelectedLine;
    pairRule(file, u"CIBackgrdFilm", s.CIBackgrdFilm);
    pairRule(file, u"CIBackgrdCinema", s.CIBackgrdCinema);
    numberRule(file, u"CISelectedLine", s.CISelectedLine);

    fontRule(file, u"TimeFont", s.TimeFont);
    fontRule(file, u"ChanelFont", s.ChanelFont);
    fontRule(file, u"DescribeFont", s.DescribeFont);
    fontRule(file, u"CIFont", s.CIFont);
    fontRule(file, u"CIFilmFont", s.CIFilmFont);
    fontRule(file, u"CITimeFont", s.CITimeFont);

    s.shadeChanel = darkShade(s.BackgrdChanel[0]);
    s.shadeThem = darkShade(s.BackgrdThem[0]);

    for (int k = 0; k < kTypeCount; ++k)
        typeRule(file, kTypeKeys[k], k + 1, s.ChanelFont, s.ChanelType[k]);

    struct stat info;
    return ::stat(utf8FromUtf16(s.DATPath.text(), size_t(s.DATPath.length())).c_str(), &info) == 0
        && S_ISDIR(info.st_mode);
}

