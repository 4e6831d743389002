// The program's own import of the user's feeds: a feed is fetched into a
// kept copy in the data folder (gzip), and the copy is imported with the
// channel list into the category's file, installed by rename. Whatever
// fails, is cancelled or is no listing leaves the old files byte for byte.
#pragma once

#include "update/feedjob.h"

FeedUpdateOutcome runFeedUpdate(const FeedUpdateJob& job, FeedUpdateHost& host);

// The channels of the kept TV copy in file order; false with the reason in
// Russian when there is none or it can't be read.
bool readKeptFeedChannels(const QString& dataFolder, const QString& zone, QList<FeedChannel>& channels,
                          QString* error);
