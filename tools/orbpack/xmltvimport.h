// orbpack xmltv: listings of any XMLTV grabber into chanels.dat, read as a
// stream so that files of any size take little memory.
#pragma once

#include <QString>
#include <QStringList>

class QIODevice;
class QTimeZone;
class TvListing;

// Adds the channels and programmes of an XMLTV document to the listing,
// their starts in the given zone. False with the reason (and where in the
// file) when the document is not well-formed XMLTV; what was read of the
// programmes that could not be placed is said in `notes`.
bool readXmltv(QIODevice& device, const QTimeZone& zone, TvListing& listing, QStringList& notes, QString* error);

// "orbpack xmltv FILE.xml|URL|- OUT.dat [--tz ZONE] [--from YYYY-MM-DD] [--days N]
// [--logos FILE]"; the process exit code.
int xmltvCommand(const QStringList& args);
