// Installing what the download worker left in the data folder: a data file
// put in place of the category's file, a new logo module, the installer of a
// new program version.
#pragma once

#include "update/downloadworker.h"

#include <QString>
#include <QUrl>

#include <functional>

class DataSet;

// The worker's job for the category shown, from the settings and the
// category's data object (none when the category has no data object).
DownloadJob makeDownloadJob(int kind, int view, const DataSet* data);

// True when the file is a complete listings container of format 3: every
// member inflates, every CRC matches and the lengths agree.
bool isSoundContainer(const QString& path);

// Puts the downloaded file of the category in place of its data file with
// one rename, after checking the data folder and the download. The old file
// stays as it was on every failure, which is told to the user. True when the
// new file is in place.
bool installDownloadedData(int view);

// Moves logopak.new from the data folder over the program's logo module once
// it loads as a logo module. True when the new module is in place.
bool installLogoModule();

// Opens the downloaded installer with the desktop; true when it was opened.
bool openInstaller();

// How documents are opened: QDesktopServices by default; tests replace it.
using DocumentOpener = std::function<bool(const QUrl& url)>;
DocumentOpener setDocumentOpener(DocumentOpener opener);
