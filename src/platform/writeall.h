// Writing all of a buffer to an open file. Needs no Qt, so that the query
// executable takes it too.
#pragma once

#include <cstdint>

// Writes all bytes to an open file; false with errno set when the disk (or
// the test's limit below) refuses some of them.
bool writeAllBytes(int fd, const char* data, std::int64_t size);

// Tests make the disk full: after this many more bytes every write fails as
// a full disk does. A negative limit ends it.
void setWriteLimitForTesting(std::int64_t bytes);
