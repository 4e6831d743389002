// Answers that break the protocol in one way each, for tests of the client.
// Only the test server (orbserve-hostile) has them; orbserve never does.
#pragma once

#include "server.h"

#include <string>

// The names of the modes, for the test server's usage text.
extern const char kHostileModes[];

// Whether mode names a misbehaving answer; fills it for the request.
bool hostileAnswer(const std::string& mode, const std::string& root, Answer& answer);
