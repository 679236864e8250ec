#include "digest.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>

const char *const digest_names[digest_kinds] = {"crc32", "md5", "sha1", "sha256"};
const std::size_t digest_sizes[digest_kinds] = {4, 16, 20, 32};

namespace {

// GCRY_MD_CRC32 is the ISO 3309 form zip uses, not the RFC 1510 or 2440 ones.
const int digest_algorithms[digest_kinds] = {GCRY_MD_CRC32, GCRY_MD_MD5, GCRY_MD_SHA1,
                                             GCRY_MD_SHA256};

// 64 KiB: four passes over a slice this size find it still in the cache.
constexpr std::size_t digest_slice_bytes = 65536;

// libgcrypt wants its version check before any other call; digests need no
// secure memory, and without it the library never warns about it.
bool digest_library_start()
{
    if (gcry_check_version(GCRYPT_VERSION) == nullptr)
        return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
}

std::string digest_error_text(gcry_error_t failure)
{
    return std::string("libgcrypt: ") + gcry_strsource(failure) + ": " + gcry_strerror(failure);
}

} // namespace

bool digest_compute(const unsigned char *data, std::size_t size, FileDigests *digests,
                    std::string *error)
{
    static const bool library_ready = digest_library_start();
    if (!library_ready) {
        *error = std::string("libgcrypt is older than the ") + GCRYPT_VERSION +
                 " it was built with";
        return false;
    }
    gcry_md_hd_t handle = nullptr;
    gcry_error_t failure = gcry_md_open(&handle, 0, 0);
    for (int kind = 0; kind < digest_kinds && failure == 0; ++kind)
        failure = gcry_md_enable(handle, digest_algorithms[kind]);
    if (failure != 0) {
        gcry_md_close(handle);
        *error = digest_error_text(failure);
        return false;
    }
    for (std::size_t done = 0; done < size; done += digest_slice_bytes)
        gcry_md_write(handle, data + done, std::min(digest_slice_bytes, size - done));
    for (int kind = 0; kind < digest_kinds; ++kind) {
        digests->value[kind].fill(0);
        std::memcpy(digests->value[kind].data(), gcry_md_read(handle, digest_algorithms[kind]),
                    digest_sizes[kind]);
    }
    gcry_md_close(handle);
    return true;
}
