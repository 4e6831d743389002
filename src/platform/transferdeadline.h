// The longest a whole transfer may take (a data answer, a module, a feed),
// besides the stall clock that only notices silence: a server that trickles
// a byte now and then would otherwise hold a download for ever.
#pragma once

inline constexpr int kTransferDeadlineSeconds = 10 * 60;

// kTransferDeadlineSeconds, or the seconds ORBISCOPE_TRANSFER_DEADLINE
// gives (tests set a short one).
int transferDeadlineSeconds();
