// The four digests dump databases list a good image by: CRC32 (the zip and
// PNG form), MD5, SHA-1 and SHA-256, all from libgcrypt.  One handle has the
// four algorithms enabled, and the image is fed to it in slices small enough
// to stay in the cache while each algorithm takes its turn, so the file is
// gone through once.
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

// False, with libgcrypt's reason in *error, when the library refuses an
// algorithm (as it does MD5 on a system in FIPS mode).
bool digest_compute(const unsigned char *data, std::size_t size, FileDigests *digests,
                    std::string *error);

#endif
