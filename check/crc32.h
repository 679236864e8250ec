// CRC-32 in the form zip, PNG and the dump databases use: the polynomial
// 0x04C11DB7 taken bit-reflected (0xEDB88320), start value and final XOR
// 0xFFFFFFFF.  A 256-entry table, built on first use, turns each byte into
// one lookup and one shift.
#ifndef QUORVANTIL_CHECK_CRC32_H
#define QUORVANTIL_CHECK_CRC32_H

#include <cstddef>
#include <cstdint>

std::uint32_t crc32_compute(const unsigned char *data, std::size_t size);

#endif
