// The demo listings a new user first sees: about twenty channels with full
// day schedules, made up but shaped like a real week of television.
#pragma once

#include "orbpack/tvwriter.h"

TvSource makeDemoTv(const QDate& from, int days);
