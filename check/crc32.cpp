/*
 * Computes a CRC-32 in one pass over the data, keeping nothing between calls but the table.
 */
#include "crc32.h"

#include <array>

namespace {

constexpr std::uint32_t crc32_reflected_polynomial = 0xEDB88320u;

std::array<std::uint32_t, 256> crc32_table_build()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t remainder = byte;
        // Byte 0x80 shifts down to 1 in seven steps and the eighth yields the polynomial, so
        // table[0x80] is 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            remainder = (remainder & 1u) ? (remainder >> 1) ^ crc32_reflected_polynomial
                                         : remainder >> 1;
        table[byte] = remainder;
    }
    return table;
}

} // namespace

std::uint32_t crc32_compute(const unsigned char *data, std::size_t size)
{
    static const std::array<std::uint32_t, 256> table = crc32_table_build();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    // Empty input leaves the start value untouched, so its result is 0.
    return crc ^ 0xFFFFFFFFu;
}
