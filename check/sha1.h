// SHA-1 of a byte buffer held whole in memory.  The message is padded with
// one 0x80 byte, zeros and its length in bits (64-bit big-endian) to a
// multiple of 64 bytes; each 64-byte block is expanded to 80 words and mixed
// into five 32-bit state words, which, big-endian, are the 20-byte digest.
#ifndef QUORVANTIL_CHECK_SHA1_H
#define QUORVANTIL_CHECK_SHA1_H

#include <array>
#include <cstddef>

using Sha1Digest = std::array<unsigned char, 20>;

Sha1Digest sha1_compute(const unsigned char *data, std::size_t size);

#endif
