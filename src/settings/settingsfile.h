// The settings file teleorb.ini in the program's folder: thirty "key=value"
// lines in UTF-8. Reading keeps up to 30 entries; applying fills a Settings.
#pragma once

#include "settings/settings.h"
#include "settings/string.h"

#include <cstddef>
#include <utility>
#include <vector>

// The keys of the eight category lines.
inline constexpr const char16_t* kTypeKeys[kTypeCount] = {
    u"ChanelType1", u"ChanelType2", u"ChanelType3", u"ChanelType4",
    u"ChanelType5", u"ChanelType6", u"ChanelType7", u"ChanelType8",
};

class SettingsFile {
public:
    static constexpr int kMaxEntries = 30;
    // The longest line the writer makes (without its line end); longer lines
    // are cut there when read.
    static constexpr std::size_t kMaxLineUnits = String::kFormatLimit - 1;
    // What follows this much of the file is not read. Thirty lines at the
    // limit take under 400 KB; the rest of an overlong line costs no more
    // than a scan for its end.
    static constexpr std::size_t kMaxFileBytes = 16 << 20;

    // What the last read found.
    enum class Status { Missing, Read, Unreadable };

    // The file of the program's folder.
    SettingsFile();
    explicit SettingsFile(const String& path) : path(path) {}

    // The value of the first entry whose key equals the given one (case
    // matters), or none.
    const String* find(const char16_t* key) const;

    String path;
    std::vector<std::pair<String, String>> entries;
    Status status = Status::Missing;
    int error = 0;  // errno of an unreadable file (EINVAL: not a regular file)
};

// Reads the file into its entries and, with apply set, applies them. False
// when the file could not be read or when the data folder does not exist
// afterwards. A missing file is then written with the defaults; one that
// exists but can't be read is left alone (status Unreadable) and the
// defaults are used.
bool loadSettings(SettingsFile& file, bool apply, Settings& settings = appSettings());

// Sets every field to its default, then to each value found. Creates the
// default data folder when DATPath is not given. Returns whether DATPath
// names an existing folder.
bool applySettings(const SettingsFile& file, Settings& settings = appSettings());
// The same but for the stored password (Pass stays empty), which needs the
// secret store: for tools that answer from the listings alone.
bool applySettingsWithoutPassword(const SettingsFile& file, Settings& settings = appSettings());

// Reads the file's entries (at most kMaxEntries) and nothing else; false,
// with status and error set, when the file can't be read.
bool readSettingsEntries(SettingsFile& file);

// The longest head of the text of at most limit units that does not end
// inside a surrogate pair.
int wholeUnits(const String& text, int limit);

// True when a protected password is stored that this machine can't open:
// Pass is then empty and no request should go out with it.
bool passwordUnreadable(const Settings& settings);
inline constexpr char16_t kPassUnreadableText[] =
    u"Сохраненный пароль не удается прочитать на этом компьютере. "
    u"Введите пароль заново в настройках, на странице \"Аккаунт\".";

// Tells the user, once, what the last load could not do: a settings file
// that exists but can't be read, a stored password that can't be opened.
// True when there was anything to tell.
bool reportSettingsProblems(const SettingsFile& file, const Settings& settings = appSettings());

// Writes the 30 lines of the settings through a temporary file renamed over
// the file, so the old file stays whole until the new one is. False when it
// could not be written; the user is then told why.
bool saveSettings(const SettingsFile& file, const Settings& settings = appSettings());

// The number of a text: blanks skipped, an optional sign, the digits up to
// the first other character; no digits give 0. Saturates at the int range.
int numberOf(const char16_t* text);
