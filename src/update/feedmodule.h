// The feed importer as the program reaches it: in orbpack's module, opened
// with the first use (beside the program in a build, in its library folder
// once installed), so that start-up loads none of it.
#pragma once

#include "update/feedjob.h"

// False with the reason in Russian when the module can't be opened.
bool runFeedUpdateInModule(const FeedUpdateJob& job, FeedUpdateHost& host, FeedUpdateOutcome& outcome);
bool readFeedChannelsInModule(const QString& dataFolder, const QString& zone, QList<FeedChannel>& channels,
                              QString* error);
