// Installing what the download worker left in the data folder: a data file
// put in place of the category's file, a new logo module, the installer of a
// new program version.
#pragma once

#include "tvdata/tvloader.h"
#include "update/downloadworker.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class DataSet;
class QFileSystemWatcher;
class QTimer;

// Said when a downloaded data file does not load as listings of its category.
inline constexpr char16_t kDamagedDownloadText[] = u"Загруженный файл с данными поврежден. Старые данные сохранены.";
// Said when a downloaded data file loads but holds no programme (TV) or no
// screening from today on (cinemas).
inline constexpr char16_t kEmptyDownloadText[] =
    u"Полученные данные не содержат ни одной передачи. Старые данные сохранены.";
inline constexpr char16_t kEmptyCinemaDownloadText[] =
    u"Полученные данные не содержат ни одного сеанса. Старые данные сохранены.";
// Said when another download into the same data folder is running.
inline constexpr char16_t kDownloadBusyText[] = u"Данные уже загружаются. Повторите позже.";

// The worker's job for the category shown, from the settings and the
// category's data object (none when the category has no data object).
DownloadJob makeDownloadJob(int kind, int view, const DataSet* data);

// The data folder as the program uses it: DATPath through its real path
// (a folder reached by a symbolic link is installed into where it leads).
QString realDataFolder();

// True when the file of the data folder loads as listings of the category
// (1 TV, 2 cinemas) with the category's own reader, saying nothing.
bool loadsAsCategory(int view, const char16_t* fileName);
// What the file of the data folder holds as listings of the category, by
// the same check the importers and the server make before a listing
// replaces another.
ListingContent listingContentOf(int view, const char16_t* fileName);

// Puts the downloaded file of the category in place of its data file with
// one rename, after checking the data folder and that the download loads as
// the category's listings. The old file stays as it was on every failure,
// which is told to the user; a download that does not load is deleted. True
// when the new file is in place.
bool installDownloadedData(int view);

// Moves logopak.new from the data folder over the program's logo module once
// it loads as a logo module. True when the new module is in place.
bool installLogoModule();

// An exclusive lock on the downloads into one data folder, held from the
// request until the installation ended, so two downloads never install over
// each other's files. Released when destroyed.
class DownloadLock {
public:
    explicit DownloadLock(const QString& folder);
    ~DownloadLock();
    DownloadLock(const DownloadLock&) = delete;
    DownloadLock& operator=(const DownloadLock&) = delete;
    // Takes the lock at once or says false when another holds it.
    bool tryLock();
    // Waits for the lock. A folder without a lock file to make (it is
    // missing or read-only) counts as locked: the download then fails there
    // with its own message.
    bool lock();

private:
    bool take(bool wait);
    QString path_;
    int fd_ = -1;
};

// Watches the data file of the category shown, so a file replaced by another
// program (orbpack download) is loaded again. changed is called on the
// thread of the watch once the file differs from the one last accepted; it
// returns false when it can't reload now (a dialog is open), and is then
// asked again a little later.
class DataFileWatch {
public:
    explicit DataFileWatch(std::function<bool()> changed);
    ~DataFileWatch();
    // The category's file is about to be loaded: it is the one shown now.
    void watch(int view);

private:
    void check();
    std::function<bool()> changed_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::unique_ptr<QTimer> settle_;
    QString path_;
    QByteArray identity_;
};

// Opens the downloaded installer with the desktop; true when it was opened.
bool openInstaller();

// How documents are opened: QDesktopServices by default; tests replace it.
using DocumentOpener = std::function<bool(const QUrl& url)>;
DocumentOpener setDocumentOpener(DocumentOpener opener);
