// The feed import as the program calls it: the module is opened by the
// program with its first import, so that the program starts without the
// importers and the network and compression libraries they bring.
#include "orbpack/feedupdate.h"

extern "C" __attribute__((visibility("default"))) void orbpackFeedUpdate(const FeedUpdateJob* job,
                                                                         FeedUpdateHost* host,
                                                                         FeedUpdateOutcome* outcome)
{
    *outcome = runFeedUpdate(*job, *host);
}

extern "C" __attribute__((visibility("default"))) bool orbpackFeedChannels(const QString* dataFolder,
                                                                           const QString* zone,
                                                                           QList<FeedChannel>* channels,
                                                                           QString* error)
{
    return readKeptFeedChannels(*dataFolder, *zone, *channels, error);
}
