/*
 * Computes the digest in one call, with no state kept between calls. The whole blocks are mixed
 * straight from the caller's buffer, and the bytes left over are copied to a small local tail,
 * padded there and mixed last. Both go through sha1_mix_block, which updates the five state words
 * in place, so the blocks must be fed in message order.
 */
#include "sha1.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t sha1_block_bytes = 64;

struct Sha1State {
    std::uint32_t h[5];
};

// bits must be 1 to 31, since a shift by 0 or 32 would make one of the two shifts as wide as the
// word, which is undefined. The callers pass 1, 5 and 30.
std::uint32_t sha1_rotate_left(std::uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

void sha1_mix_block(Sha1State &state, const unsigned char *block)
{
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    // Each new word needs the one three places back, so the words have to be filled in rising
    // order.
    for (int i = 16; i < 80; ++i)
        w[i] = sha1_rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = state.h[0], b = state.h[1], c = state.h[2], d = state.h[3],
                  e = state.h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t next = sha1_rotate_left(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = sha1_rotate_left(b, 30);
        b = a;
        a = next;
    }
    // Adding to the old state, not replacing it, is what chains this block to those before it.
    state.h[0] += a;
    state.h[1] += b;
    state.h[2] += c;
    state.h[3] += d;
    state.h[4] += e;
}

} // namespace

Sha1Digest sha1_compute(const unsigned char *data, std::size_t size)
{
    Sha1State state{{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}};
    std::size_t whole_blocks = size / sha1_block_bytes;
    for (std::size_t i = 0; i < whole_blocks; ++i)
        sha1_mix_block(state, data + i * sha1_block_bytes);

    // The rest, the 0x80 marker and the bit length need one block, or two
    // when fewer than 9 bytes of the first are left for them.
    unsigned char tail[2 * sha1_block_bytes] = {};
    const std::size_t rest = size % sha1_block_bytes;
    // An empty message may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (rest > 0)
        std::memcpy(tail, data + whole_blocks * sha1_block_bytes, rest);
    tail[rest] = 0x80;
    // With rest 55, 55 + 9 = 64 fits one block; with 56 the sum is 65 and the tail takes 128
    // bytes.
    const std::size_t tail_bytes = rest + 9 <= sha1_block_bytes ? sha1_block_bytes
                                                                : 2 * sha1_block_bytes;
    const std::uint64_t bit_length = std::uint64_t(size) * 8;
    // Fills from the last byte backwards, low byte first, which gives big-endian order. A 3-byte
    // message has 24 bits, so tail[63] becomes 0x18 and the seven bytes before it 0.
    for (int i = 0; i < 8; ++i)
        tail[tail_bytes - 1 - i] = static_cast<unsigned char>(bit_length >> (8 * i));
    for (std::size_t offset = 0; offset < tail_bytes; offset += sha1_block_bytes)
        sha1_mix_block(state, tail + offset);

    Sha1Digest digest{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(state.h[i] >> (24 - 8 * j));
    return digest;
}
