// The user's feeds as the program's source: the import job of source.ini and
// the channel list, and when the listings are due for a refresh.
#pragma once

#include "update/feedjob.h"
#include "update/sourcesettings.h"

#include <QDateTime>
#include <QString>

// The data folder as imports write into it, ending with "/".
QString feedDataFolder();

// The job for the program folder's settings; `fetch` false imports the kept
// copy again.
FeedUpdateJob makeFeedJob(const SourceSettings& source, bool fetch);

// True when the TV listing of the data folder wants fetching anew: there is
// none (or it does not load), its last day is today or earlier, or its file
// is older than RefreshHours. Never with RefreshHours 0 (only by hand) or
// with the server as the source. Reads the listing: not for the
// user-interface thread.
bool feedRefreshDue(const SourceSettings& source, const QDateTime& now);
