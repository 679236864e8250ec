// The four digests against published test vectors (the CRC-32 check value,
// RFC 1321's MD5 suite, FIPS 180's SHA-1 and SHA-256 examples), and SHA-1 at
// every padding boundary, where a wrong length or block count shows; the
// digests of a run peeked at part way, and fed in pieces.
#include "check_report.h"
#include "digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The tests drive a digest run through start, feed and finish, turn the raw bytes into lowercase
// hex and compare that with fixed text. digest_of wraps the whole sequence for an input held in
// one string, and digest_hex picks one of the four results that a run fills together. The peek
// test calls the steps itself, since it has to read a result between two feeds. A row of this
// struct keeps its input as std::string, which carries its own length and may hold zero bytes,
// next to the hex expected from each algorithm.
struct DigestCase {
    std::string input;
    const char *crc32;
    const char *md5;
    const char *sha1;
    const char *sha256;
};

// The kind indexes both the stored bytes and digest_sizes, so the text covers just the bytes of
// that digest: 4 bytes of CRC-32 become 8 characters, 32 bytes of SHA-256 become 64.
std::string digest_hex(const FileDigests &digests, DigestKind kind)
{
    return report_digest_hex(digests.value[kind].data(), digest_sizes[kind]);
}

// A failed start is recorded with EXPECT, not ASSERT, because ASSERT returns without a value and
// so compiles only in a function returning void. The null handle then ends the call early with
// zeroed digests, and neither feed nor finish is given a run that never began.
FileDigests digest_of(const std::string &text)
{
    FileDigests digests{};
    DigestRun run;
    std::string error;
    EXPECT_TRUE(digest_start(&run, &error)) << error;
    if (run.handle == nullptr)
        return digests;
    digest_feed(&run, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    digest_finish(&run, &digests);
    return digests;
}

TEST(CheckDigest, MatchesThePublishedVectors)
{
    std::string all_bytes_four_times;
    // The inner counter is an int because an unsigned char would wrap from 255 to 0 and never end
    // the loop. The result is 4 * 256 = 1024 bytes and starts with a zero byte, so code that took
    // its input as C text would see nothing.
    for (int round = 0; round < 4; ++round)
        for (int byte = 0; byte < 256; ++byte)
            all_bytes_four_times.push_back(static_cast<char>(byte));
    const DigestCase cases[] = {
        {"", "00000000", "d41d8cd98f00b204e9800998ecf8427e",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a", "e8b7be43", "0cc175b9c0f1b6a831c399e269772661",
         "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
         "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
        {"abc", "352441c2", "900150983cd24fb0d6963f7d28e17f72",
         "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"message digest", "20159d7f", "f96b697d7cb7938d525a2f31aaf161d0",
         "c12252ceda8be8994d5fa0290a47231c1d16aae3",
         "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "171a3f5f",
         "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"The quick brown fox jumps over the lazy dog", "414fa339",
         "9e107d9d372bb6826bd81d3542a419d6", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
        {all_bytes_four_times, "b70b4c26", "b2ea9f7fcea831a4a63b213f41a8855b",
         "5b00669c480d5cffbdfa8bdba99561160f2d1b77",
         "785b0751fc2c53dc14a4ce3d800e69ef9ce1009eb327ccf458afe09c242c26c9"},
        // From Python's zlib and hashlib; then the million a's of FIPS 180.
        {std::string(131072, 'q'), "a83d2c93", "4637ddb7b6e1d61f5ea7598b0b803a97",
         "dc6bec4ef8fbde255d24e367fd5e5e4356ca8b8e",
         "9b80af61e2470c3eca3a34f60943e42f3591a62f02ccbafcf5cb7a6f18eda6cf"},
        {std::string(1000000, 'a'), "dc25bfbc", "7707d6ae4e027c70eea2a935c2296f21",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const DigestCase &c : cases) {
        const FileDigests digests = digest_of(c.input);
        // The message gives the size rather than the input, which can be a million characters
        // long.
        EXPECT_EQ(digest_hex(digests, digest_crc32), c.crc32) << c.input.size() << " bytes";
        EXPECT_EQ(digest_hex(digests, digest_md5), c.md5) << c.input.size() << " bytes";
        EXPECT_EQ(digest_hex(digests, digest_sha1), c.sha1) << c.input.size() << " bytes";
        EXPECT_EQ(digest_hex(digests, digest_sha256), c.sha256) << c.input.size() << " bytes";
    }
    EXPECT_EQ(digest_hex(digest_of("123456789"), digest_crc32), "cbf43926"); // the check value
}

TEST(CheckDigest, APeekPartWayGivesThePartAndTheRunGoesOn)
{
    DigestRun run;
    std::string error;
    ASSERT_TRUE(digest_start(&run, &error)) << error;
    // Joined, the two strings are the 56-byte vector of the table above, so the digests of the
    // part and of the whole are both known beforehand.
    const std::string first = "abc", rest = "dbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    digest_feed(&run, reinterpret_cast<const unsigned char *>(first.data()), first.size());
    FileDigests part, whole;
    ASSERT_TRUE(digest_peek(run, &part, &error)) << error;
    // The 53 bytes of rest go in as ten pieces of 5 and one of 3. At i = 50 std::min cuts the
    // piece to 53 - 50 = 3; without it the last feed would read past the end of the string.
    for (std::size_t i = 0; i < rest.size(); i += 5) // in uneven pieces
        digest_feed(&run, reinterpret_cast<const unsigned char *>(rest.data()) + i,
                    std::min<std::size_t>(5, rest.size() - i));
    digest_finish(&run, &whole);
    EXPECT_EQ(run.handle, nullptr);
    // The part is compared after the run has moved on and ended, so a peek has to leave finished
    // values behind, not a view of the live run.
    EXPECT_EQ(digest_hex(part, digest_sha256),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest_hex(part, digest_crc32), "352441c2");
    EXPECT_EQ(digest_hex(whole, digest_sha256),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digest_hex(whole, digest_md5), "8215ef0796a20bcaaae116d3876c664a");
}

TEST(CheckDigest, Sha1PadsRightAroundEveryBlockBoundary)
{
    // 55 bytes leave just room for the marker and length; 56 need a second
    // block; 64 and 120 are whole blocks before padding.
    const std::pair<std::size_t, const char *> cases[] = {
        {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {120, "f34c1488385346a55709ba056ddd08280dd4c6d6"},
    };
    // SHA-1 adds a marker byte and an 8-byte length, then fills up to a multiple of 64. So 55 + 9
    // = 64 fits one block, 119 + 9 = 128 fits two and 120 + 9 = 129 takes three.
    for (const auto &c : cases)
        EXPECT_EQ(digest_hex(digest_of(std::string(c.first, 'a')), digest_sha1), c.second)
            << c.first << " bytes of 'a'";
}

} // namespace
