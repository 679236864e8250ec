// CRC32 and SHA-1 against the published test vectors, and SHA-1 at every
// padding boundary, where a wrong length field or block count shows.
#include "crc32.h"
#include "sha1.h"
#include "check_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Only the pointer is handed over, so text must outlive the call that uses it. The length travels
// separately, which lets zero bytes inside the input count like any others.
const unsigned char *digest_input(const std::string &text)
{
    return reinterpret_cast<const unsigned char *>(text.data());
}

// The vectors below are in lower case and compared as text, so this relies on report_digest_hex
// giving lower-case digits.
std::string sha1_hex(const std::string &text)
{
    const Sha1Digest digest = sha1_compute(digest_input(text), text.size());
    return report_digest_hex(digest.data(), digest.size());
}

struct Crc32Case {
    std::string input;
    std::uint32_t crc;
};

TEST(CheckCrc32, MatchesTheStandardVectors)
{
    // 1024 bytes, with each value from 0 to 255 four times. Bytes of 0x80 and up reach a table
    // lookup here, where a sign-extended char would pick the wrong entry.
    std::string all_bytes_four_times;
    for (int round = 0; round < 4; ++round)
        for (int byte = 0; byte < 256; ++byte)
            all_bytes_four_times.push_back(static_cast<char>(byte));
    const Crc32Case cases[] = {
        {"123456789", 0xCBF43926u},
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {all_bytes_four_times, 0xB70B4C26u},
    };
    for (const Crc32Case &c : cases)
        EXPECT_EQ(crc32_compute(digest_input(c.input), c.input.size()), c.crc)
            << "input of " << c.input.size() << " bytes";
}

struct Sha1Case {
    std::string input;
    const char *hex;
};

TEST(CheckSha1, MatchesTheStandardVectors)
{
    // The 56-byte text needs 56 + 1 marker + 8 length bytes = 65, so its padding spills into a
    // second block. The million bytes are exactly 15625 blocks of 64, and their length in bits,
    // 8,000,000, fills more than two bytes of the length field.
    const Sha1Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"The quick brown fox jumps over the lazy dog",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Sha1Case &c : cases)
        EXPECT_EQ(sha1_hex(c.input), c.hex) << "input of " << c.input.size() << " bytes";
}

// Padding adds one marker byte and eight length bytes at least. So 119 + 9 = 128 still ends in the
// second block, while 120 + 9 = 129 needs a third. At 63 the marker takes the last byte of the
// block, and at 64 it opens a new one.
TEST(CheckSha1, PadsRightAroundEveryBlockBoundary)
{
    // 55 bytes leave just room for the marker and length; 56 need a second
    // block; 64 and 120 are whole blocks before padding.
    const Sha1Case cases[] = {
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
    };
    for (const Sha1Case &c : cases)
        EXPECT_EQ(sha1_hex(c.input), c.hex) << c.input.size() << " bytes of 'a'";
}

} // namespace
