#include "settings/settingsfile.h"

#include "platform/filewriter.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "platform/secretstore.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

namespace {

String folderText(const QString& folder)
{
    return String::fromQString(folder);
}

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// Stores one finished line as an entry; false once the entries are full and
// reading must stop.
bool takeLine(const QString& line, SettingsFile& file)
{
    qsizetype eq = line.indexOf(u'=');
    if (line.isEmpty() || eq <= 0)
        return true;
    if (static_cast<int>(file.entries.size()) >= SettingsFile::kMaxEntries)
        return false;
    String key = String::fromQString(line.left(eq));
    String value = String::fromQString(line.mid(eq + 1));
    key.trimLeft();
    key.trimRight();
    value.trimLeft();
    value.trimRight();
    file.entries.emplace_back(std::move(key), std::move(value));
    return true;
}

// Reads the entries; false when the file can't be opened.
bool readEntries(SettingsFile& file)
{
    QFile in(file.path.toQString());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    file.entries.clear();
    QStringDecoder decode(QStringDecoder::Utf8);
    QString line;
    bool more = true;
    // Read in pieces, so an odd huge file is never held whole; a usual one
    // (a few kilobytes) comes in one piece of its own size.
    const qint64 piece = in.size() > 0 ? std::min<qint64>(in.size() + 1, 64 * 1024) : 64 * 1024;
    while (more) {
        QByteArray chunk = in.read(piece);
        if (chunk.isEmpty())
            break;
        QString text = decode(chunk);
        for (QChar c : text) {
            if (!isLineEnd(c)) {
                line += c;
                continue;
            }
            more = takeLine(line, file);
            line.clear();
            if (!more)
                break;
        }
    }
    if (more && !line.isEmpty())
        takeLine(line, file);
    return true;
}

// The longest head of the text of at most limit units that does not end
// inside a surrogate pair.
int wholeUnits(const String& text, int limit)
{
    if (text.length() <= limit)
        return text.length();
    return limit > 0 && QChar::isHighSurrogate(text.text()[limit - 1]) ? limit - 1 : limit;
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

void numberRule(const SettingsFile& file, const char16_t* key, int& field)
{
    if (const String* value = nonEmpty(file, key))
        field = numberOf(value->text());
}

void flagRule(const SettingsFile& file, const char16_t* key, int& field)
{
    const String* value = file.find(key);
    if (value && value->length() == 1)
        field = numberOf(value->text());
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
    font.size = fields.next();
    font.smoothing = fields.next();
    font.bold = fields.next();
    font.italic = fields.next();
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
    type.size = fields.next();
    type.bold = fields.next();
    type.italic = fields.next();
    type.colour = fields.next();
}

// A stored Pass: the protected form turns back into the digest; anything
// else (a plain digest of older files) is taken as it stands.
void passRule(const SettingsFile& file, String& pass)
{
    const String* value = nonEmpty(file, u"Pass");
    if (!value)
        return;
    QString stored = value->toQString();
    if (!isProtectedForm(stored)) {
        pass = *value;
        return;
    }
    auto plain = unprotectSecret(stored);
    pass = plain ? String::fromQString(*plain) : String(u"");
}

const char16_t* const kTypeKeys[kTypeCount] = {
    u"ChanelType1", u"ChanelType2", u"ChanelType3", u"ChanelType4",
    u"ChanelType5", u"ChanelType6", u"ChanelType7", u"ChanelType8",
};

// One line "key=text" followed by rest (the numbers and the line feed).
// Lines are at most String::kFormatLimit units: a text too long for that is
// cut, never the rest, so a long value can't swallow the line end and with
// it the next key.
void appendLine(std::u16string& out, const char16_t* key, const String& text, const String& rest)
{
    const int room = String::kFormatLimit - textLength(key) - 1 - rest.length();
    String value = text;
    value.truncate(wholeUnits(value, std::max(room, 0)));
    // Appended to a growing buffer: a line at the length limit must not make
    // the whole file be copied again for every line after it.
    out += key;
    out += u'=';
    out.append(value.text(), size_t(value.length()));
    out.append(rest.text(), size_t(rest.length()));
}

void appendNumber(std::u16string& out, const char16_t* key, int value)
{
    String rest;
    rest.format(u"%d\n", value);
    appendLine(out, key, String(u""), rest);
}

void appendText(std::u16string& out, const char16_t* key, const String& value)
{
    appendLine(out, key, value, String(u"\n"));
}

void appendPair(std::u16string& out, const char16_t* key, const Colour (&pair)[2])
{
    String rest;
    rest.format(u"%d,%d\n", pair[0], pair[1]);
    appendLine(out, key, String(u""), rest);
}

void appendFont(std::u16string& out, const char16_t* key, const FontSpec& font)
{
    String rest;
    rest.format(u",%d,%d,%d,%d,%d\n", font.size, font.smoothing, font.bold, font.italic, font.colour);
    appendLine(out, key, font.face, rest);
}

void appendType(std::u16string& out, const char16_t* key, const TypeStyle& type)
{
    String rest;
    rest.format(u",%d,%d,%d,%d\n", type.size, type.bold, type.italic, type.colour);
    appendLine(out, key, type.pattern, rest);
}

// The 30 lines; false, with the reason, when the file could not be replaced.
bool writeSettings(const SettingsFile& file, const Settings& s, QString* error)
{
    // The password never reaches the disk in the clear: when it can't be
    // protected the line stays empty.
    // A password too long for its line once protected is cut before it is
    // protected: a cut protected form would not open at all.
    String pass;
    String plain = s.Pass;
    const int room = String::kFormatLimit - 6;  // "Pass=" and the line feed
    while (!plain.isEmpty()) {
        auto stored = protectSecret(plain.toQString());
        if (!stored)
            break;
        if (stored->size() <= room) {
            pass = String::fromQString(*stored);
            break;
        }
        plain.truncate(wholeUnits(plain, static_cast<int>(plain.length() * qint64(room) / stored->size()) - 1));
    }

    std::u16string out;
    appendNumber(out, u"StartCategory", s.StartCategory);
    appendNumber(out, u"DT", s.DT);
    appendText(out, u"Login", s.Login);
    appendText(out, u"Pass", pass);
    appendNumber(out, u"FullScreen", s.FullScreen);
    appendNumber(out, u"UseJoystick", s.UseJoystick);
    appendNumber(out, u"ShowPOOM", s.ShowPOOM);
    appendText(out, u"DelayPOOM", s.DelayPOOM);
    appendText(out, u"DATPath", s.DATPath);
    appendNumber(out, u"5Clock", s.Clock5);
    appendPair(out, u"BackgrdChanel", s.BackgrdChanel);
    appendPair(out, u"BackgrdThem", s.BackgrdThem);
    appendNumber(out, u"SelectedLine", s.SelectedLine);
    appendFont(out, u"TimeFont", s.TimeFont);
    appendFont(out, u"ChanelFont", s.ChanelFont);
    appendFont(out, u"DescribeFont", s.DescribeFont);
    for (int k = 0; k < kTypeCount; ++k)
        appendType(out, kTypeKeys[k], s.ChanelType[k]);
    appendFont(out, u"CIFont", s.CIFont);
    appendFont(out, u"CIFilmFont", s.CIFilmFont);
    appendFont(out, u"CITimeFont", s.CITimeFont);
    appendPair(out, u"CIBackgrdFilm", s.CIBackgrdFilm);
    appendPair(out, u"CIBackgrdCinema", s.CIBackgrdCinema);
    appendNumber(out, u"CISelectedLine", s.CISelectedLine);
    return replaceFile(file.path.toQString(), QString::fromStdU16String(out).toUtf8(), error);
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

SettingsFile::SettingsFile() : path(folderText(programFolder() + QStringLiteral("teleorb.ini"))) {}

const String* SettingsFile::find(const char16_t* key) const
{
    for (const auto& [k, v] : entries) {
        if (k.equals(key))
            return &v;
    }
    return nullptr;
}

bool loadSettings(SettingsFile& file, bool apply, Settings& settings)
{
    if (!readEntries(file)) {
        file.entries.clear();
        applySettings(file, settings);
        writeSettings(file, settings, nullptr);  // the defaults; a failure is not worth a message
        return false;
    }
    return apply ? applySettings(file, settings) : true;
}

bool applySettings(const SettingsFile& file, Settings& s)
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
    s.DATPath = folderText(programFolder() + QStringLiteral("ORBBase"));

    numberRule(file, u"DT", s.DT);
    numberRule(file, u"StartCategory", s.StartCategory);
    textRule(file, u"Login", s.Login);
    passRule(file, s.Pass);
    flagRule(file, u"FullScreen", s.FullScreen);
    flagRule(file, u"UseJoystick", s.UseJoystick);
    flagRule(file, u"ShowPOOM", s.ShowPOOM);
    textRule(file, u"DelayPOOM", s.DelayPOOM);

    if (const String* path = nonEmpty(file, u"DATPath")) {
        s.DATPath = *path;
    } else {
        std::error_code ignored;
        std::filesystem::create_directory(QFile::encodeName(s.DATPath.toQString()).toStdString(), ignored);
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

    std::error_code ignored;
    return std::filesystem::is_directory(QFile::encodeName(s.DATPath.toQString()).toStdString(), ignored);
}

bool saveSettings(const SettingsFile& file, const Settings& s)
{
    QString error;
    if (writeSettings(file, s, &error))
        return true;
    showMessage(QStringLiteral("Не удалось сохранить настройки в файл %1: %2. Прежний файл не изменен.")
                    .arg(file.path.toQString(), error),
                QStringLiteral("Ошибка"), MessageIcon::Error);
    return false;
}
