// The download worker: one exchange with the publisher's server over
// libcurl, from the request to the stored file, reported through a host
// (the progress dialog, or the command line).
#pragma once

#include "platform/messages.h"
#include "platform/transferdeadline.h"

#include <QString>

// Everything the worker needs, taken on the caller's thread before it starts,
// so the worker reads nothing the user-interface thread writes.
struct DownloadJob {
    int kind = 0;  // RequestKind
    int view = 1;  // the category shown: 1 TV, 2 cinemas
    QString server;
    QString dataFolder;
    QString login;
    QString pass;
    // The category's day table: first and last day when dayCount > 0.
    int dayCount = 0;
    double firstDay = 0;
    double lastDay = 0;
    double today = 0;  // the local date now
    QString trustedKeys;  // trusted.pem of the program's folder
    int stallSeconds = 30;  // without a byte for this long the download ends
    int deadlineSeconds = transferDeadlineSeconds();  // the longest one answer may take
    int startDelayMs = 1000;
};

// Called on the worker's thread.
class DownloadHost {
public:
    virtual ~DownloadHost() = default;
    virtual void status(int status) = 0;
    virtual void progressRange(qint64 maximum) = 0;
    virtual void progress(qint64 position) = 0;
    // A message box over the dialog; returns once the user has seen it.
    virtual void message(const QString& text, MessageIcon icon) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool question(const QString& text) = 0;
    virtual bool cancelRequested() = 0;
};

struct DownloadOutcome {
    int status = 0;
    // 1 data, 2 installer, 3 logo module stored; 0 nothing to install.
    int updateMode = 0;
    // The type and code of the last answer's header; -1 when none was read.
    int answerType = -1;
    int answerCode = -1;
    bool finished() const;
};

// The whole exchange. Every failure leaves no file behind.
DownloadOutcome runDownload(const DownloadJob& job, DownloadHost& host);

// The path of a file of the data folder.
QString dataFolderFile(const QString& folder, const QString& name);
