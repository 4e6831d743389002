// The statuses of one exchange with the publisher's server: their numbers,
// the texts the progress dialog shows and the colours it shows them in.
#pragma once

#include <QString>

enum UpdateStatus : int {
    kStatusConnecting = 0,
    kStatusWaiting = 1,
    kStatusConnected = 2,
    kStatusDisconnected = 3,
    kStatusReleased = 4,
    kStatusLoading = 5,
    kStatusLoaded = 6,
    kStatusConnectionError = 7,
    kStatusLoadError = 8,
    kStatusWriteError = 9,
    kStatusCancelled = 10,
    kStatusNoMemory = 11,
    kStatusSiteDown = 12,
    kStatusNoChannels = 13,
};

// Below kStatusLoaded a run is in progress; above it, it failed.
inline bool statusInProgress(int status) { return status < kStatusLoaded; }

// The text of a status number ("" for a number the table lacks).
QString statusText(int status);

// The colour of a status text as 0x00BBGGRR.
int statusColour(int status);
