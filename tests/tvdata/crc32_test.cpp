// The container's CRC-32 of our own gives zlib's value for every length and
// alignment, so a payload checked with it passes or fails as the file's own
// trailer says.
#include "tvdata/crc32.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::uint32_t zlibCrc(const std::uint8_t* bytes, std::size_t length)
{
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(length)));
}

TEST(ContainerCrc32, GivesZlibsValueForEveryLengthAndAlignment)
{
    std::mt19937 random(36);
    std::vector<std::uint8_t> bytes(1 << 20);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(containerCrc32(nullptr, 0), 0u);
    EXPECT_EQ(containerCrc32("123456789", 9), 0xCBF43926u) << "the check value of CRC-32";
    for (std::size_t length = 0; length <= 600; ++length) {
        for (std::size_t offset = 0; offset < 17; offset += 3)
            ASSERT_EQ(containerCrc32(bytes.data() + offset, length), zlibCrc(bytes.data() + offset, length))
                << length << " bytes at " << offset;
    }
    for (std::size_t length : {4095u, 4096u, 65536u + 7u, 1000003u, static_cast<unsigned>(bytes.size())})
        EXPECT_EQ(containerCrc32(bytes.data(), length), zlibCrc(bytes.data(), length)) << length;
    // Runs of one byte, where a wrong fold shows as readily as anywhere.
    for (std::uint8_t fill : {0x00, 0xFF, 0x80}) {
        std::vector<std::uint8_t> same(5000, fill);
        EXPECT_EQ(containerCrc32(same.data(), same.size()), zlibCrc(same.data(), same.size())) << int(fill);
    }
}

}  // namespace
