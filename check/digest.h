// The four digests dump databases list a good image by: CRC32 (the zip and
// PNG form), MD5, SHA-1 and SHA-256, all from libgcrypt.  A run is one
// libgcrypt handle with the four algorithms enabled, fed slice by slice as a
// file is read, so the file is gone through once and never has to be held
// whole; digest_peek gives the digests of what was fed so far (of the first
// part of a file) and the run goes on.
#ifndef QUORVANTIL_CHECK_DIGEST_H
#define QUORVANTIL_CHECK_DIGEST_H

#include <array>
#include <cstddef>
#include <string>

enum DigestKind { digest_crc32, digest_md5, digest_sha1, digest_sha256, digest_kinds };

constexpr std::size_t digest_max_bytes = 32;
// Each digest's name, as the report shows it, and its size in bytes.
extern const char *const digest_names[digest_kinds];
extern const std::size_t digest_sizes[digest_kinds];

struct FileDigests {
    // The first digest_sizes[kind] bytes of each are used; CRC32 big-endian.
    std::array<unsigned char, digest_max_bytes> value[digest_kinds];
};

struct gcry_md_handle; // libgcrypt's, behind its gcry_md_hd_t
struct DigestRun {
    gcry_md_handle *handle;
};

// Each returns false, with libgcrypt's reason in *error, when the library
// refuses (as it refuses MD5 on a system in FIPS mode).  A started run ends
// with digest_finish or digest_abandon.
bool digest_start(DigestRun *run, std::string *error);
void digest_feed(DigestRun *run, const unsigned char *data, std::size_t size);
bool digest_peek(const DigestRun &run, FileDigests *digests, std::string *error);
void digest_finish(DigestRun *run, FileDigests *digests);
void digest_abandon(DigestRun *run);

// A digest of `bytes` bytes written as hex, as DATs list them: exactly
// 2 * bytes digits of either case into `into`; false for anything else.
bool digest_hex_parse(const char *text, std::size_t length, std::size_t bytes, unsigned char *into);

#endif
