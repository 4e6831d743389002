// A TV feed of either kind read into a listing: XMLTV, or a JTV archive told
// by its first bytes, so that a user's feed address needs no kind given.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class FeedInput;
class QTimeZone;
class TvListing;

// Reads the opened feed into the listing. False with the reason (in
// English, naming the feed as `shown`). `cancelled` is asked between reads;
// when it says true the read ends with false and an empty reason.
bool readTvFeed(FeedInput& input, const QTimeZone& zone, TvListing& listing, QStringList& notes, QString* error,
                const QString& shown, const std::function<bool()>& cancelled = {});

// "orbpack channels FILE|URL|- [--tz ZONE]": the feed's channels, one
// tab-separated line each (id, names joined by "|", programmes, first and
// last day); the process exit code.
int channelsCommand(const QStringList& args);
