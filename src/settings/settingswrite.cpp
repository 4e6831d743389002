// Writing the settings file, and the stored password's protection, which
// need Qt; reading and applying the rest is in settingsfile.cpp.
#include "settings/settingsfile.h"

#include "platform/filewriter.h"
#include "platform/messages.h"
#include "platform/secretstore.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// A stored Pass: the protected form turns back into the digest; anything
// else (a plain digest of older files) is taken as it stands. A protected
// form that can't be opened here is kept as it is.
void passRule(const SettingsFile& file, String& pass, String& storedPass)
{
    storedPass = String(u"");
    const String* value = file.find(u"Pass");
    if (!value || value->isEmpty())
        return;
    QString stored = value->toQString();
    if (!isProtectedForm(stored)) {
        pass = *value;
        return;
    }
    auto plain = unprotectSecret(stored);
    if (plain)
        pass = String::fromQString(*plain);
    else
        storedPass = *value;
}

QString readErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на чтение");
    case EISDIR:
        return QStringLiteral("на его месте папка");
    case EINVAL:
        return QStringLiteral("это не обычный файл");
    default:
        return fileErrorText(error);
    }
}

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
    if (plain.isEmpty())
        pass = s.storedPass;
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

bool loadSettings(SettingsFile& file, bool apply, Settings& settings)
{
    if (!readSettingsEntries(file)) {
        file.entries.clear();
        applySettings(file, settings);
        // Only a file that is not there gets the defaults; one that can't be
        // read holds the user's settings and stays as it is.
        if (file.status == SettingsFile::Status::Missing)
            writeSettings(file, settings, nullptr);  // the defaults; a failure is not worth a message
        return false;
    }
    return apply ? applySettings(file, settings) : true;
}

bool applySettings(const SettingsFile& file, Settings& s)
{
    const bool folder = applySettingsWithoutPassword(file, s);
    passRule(file, s.Pass, s.storedPass);
    return folder;
}

bool passwordUnreadable(const Settings& s)
{
    return s.Pass.isEmpty() && !s.storedPass.isEmpty();
}

bool reportSettingsProblems(const SettingsFile& file, const Settings& s)
{
    bool any = false;
    if (file.status == SettingsFile::Status::Unreadable) {
        showMessage(QStringLiteral("Не удалось прочитать файл настроек %1: %2. Файл не изменен, "
                                   "используются настройки по умолчанию.")
                        .arg(file.path.toQString(), readErrorText(file.error)),
                    QStringLiteral("Ошибка"), MessageIcon::Error);
        any = true;
    }
    if (passwordUnreadable(s)) {
        showMessage(QString::fromUtf16(kPassUnreadableText), QStringLiteral("Сообщение"), MessageIcon::Warning);
        any = true;
    }
    return any;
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
