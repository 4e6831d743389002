// The CRC-32 of the listings container's trailer (the one of gzip and zlib),
// without a library: a query answered from its cache checks the payload with
// it and so loads no inflate library at all.
#pragma once

#include <cstddef>
#include <cstdint>

std::uint32_t containerCrc32(const void* bytes, std::size_t length);
