/*
 * Builds feed import jobs from the source settings and decides when the TV listing must be fetched
 * again. feedRefreshDue runs its tests from cheapest to dearest: the setting, whether the file
 * exists, its age, and only then a full parse for its last listed day.
 */
#include "shell/feedsource.h"

#include "platform/programfolder.h"
#include "settings/settings.h"
#include "platform/clock.h"
#include "platform/oledate.h"
#include "tvdata/datafile.h"
#include "tvdata/tvdata.h"
#include "tvdata/tvloader.h"

#include <QFileInfo>

QString feedDataFolder()
{
    // canonicalFilePath is empty for a folder that does not exist, so the configured path is then
    // kept as written.
    QString folder = QFileInfo(appSettings().DATPath.toQString()).canonicalFilePath();
    if (folder.isEmpty())
        folder = appSettings().DATPath.toQString();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

FeedUpdateJob makeFeedJob(const SourceSettings& source, bool fetch)
{
    FeedUpdateJob job;
    job.tv = source.tv;
    job.cinema = source.cinema;
    job.zone = source.zone;
    job.dataFolder = feedDataFolder();
    job.channelsFile = programFolder() + QLatin1String(kChannelsFileName);
    job.fetch = fetch;
    return job;
}

bool feedRefreshDue(const SourceSettings& source, const QDateTime& now)
{
    if (!source.usesFeeds() || source.refreshHours <= 0)
        return false;
    const QFileInfo info(feedDataFolder() + QString::fromUtf16(kTvDataFileName));
    if (!info.exists())
        return true;
    // With RefreshHours 6, a file modified 21600 seconds or more before now is due.
    if (info.lastModified().secsTo(now) >= qint64(source.refreshHours) * 3600)
        return true;
    // The listing's last day, read as the program reads it, without its
    // messages or logos.
    DataFile file = loadDataFile(kTvDataFileName);
    if (file.status != DataFileStatus::Loaded)
        return true;
    TvData tv;
    if (!parseTvPayload(tv, std::move(file.payload), file.length, nullptr, 0) || tv.dayCount <= 0)
        return true;
    // A listing whose last day is today or earlier is due, even when its file is recent.
    return tv.days[tv.dayCount - 1] <= oleDay(localNow());
}
