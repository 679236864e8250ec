/*
 * Computes four digests over one stream of bytes with libgcrypt, and turns hex text back into
 * digest bytes. A run opens one handle with the four algorithms enabled, takes any number of
 * feeds, can be peeked at between them, and is closed by finish or abandon. The name, size and
 * algorithm tables are indexed by the same kind, so their order must follow DigestKind.
 */
#include "digest.h"

#include <gcrypt.h>

#include <cstring>

const char *const digest_names[digest_kinds] = {"crc32", "md5", "sha1", "sha256"};
const std::size_t digest_sizes[digest_kinds] = {4, 16, 20, 32};

namespace {

// GCRY_MD_CRC32 is the ISO 3309 form zip uses, not the RFC 1510 or 2440 ones.
const int digest_algorithms[digest_kinds] = {GCRY_MD_CRC32, GCRY_MD_MD5, GCRY_MD_SHA1,
                                             GCRY_MD_SHA256};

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

void digest_read_all(gcry_md_hd_t handle, FileDigests *digests)
{
    for (int kind = 0; kind < digest_kinds; ++kind) {
        // Clearing the whole array first leaves zeros after a shorter digest, as in bytes 4 to 31
        // for CRC32, so equal digests give equal arrays.
        digests->value[kind].fill(0);
        std::memcpy(digests->value[kind].data(), gcry_md_read(handle, digest_algorithms[kind]),
                    digest_sizes[kind]);
    }
}

} // namespace

bool digest_start(DigestRun *run, std::string *error)
{
    // A local static is initialised once, even when threads arrive together, and its result is
    // kept: if the setup fails, later starts fail too.
    static const bool library_ready = digest_library_start();
    run->handle = nullptr;
    if (!library_ready) {
        *error = std::string("libgcrypt is older than the ") + GCRYPT_VERSION +
                 " it was built with";
        return false;
    }
    gcry_error_t failure = gcry_md_open(&run->handle, 0, 0);
    // The condition stops at the first failure, so a failed open skips the loop and `failure`
    // still holds the reason below.
    for (int kind = 0; kind < digest_kinds && failure == 0; ++kind)
        failure = gcry_md_enable(run->handle, digest_algorithms[kind]);
    if (failure != 0) {
        digest_abandon(run);
        *error = digest_error_text(failure);
        return false;
    }
    return true;
}

void digest_feed(DigestRun *run, const unsigned char *data, std::size_t size)
{
    gcry_md_write(run->handle, data, size);
}

bool digest_peek(const DigestRun &run, FileDigests *digests, std::string *error)
{
    // Reading a digest finalises its handle, after which it takes no more data, so the copy is
    // read and the run stays open.
    gcry_md_hd_t copy = nullptr;
    const gcry_error_t failure = gcry_md_copy(&copy, run.handle);
    if (failure != 0) {
        *error = digest_error_text(failure);
        return false;
    }
    digest_read_all(copy, digests);
    gcry_md_close(copy);
    return true;
}

void digest_finish(DigestRun *run, FileDigests *digests)
{
    digest_read_all(run->handle, digests);
    // gcry_md_read returns memory that belongs to the handle, so closing has to come after the
    // digests are copied out.
    digest_abandon(run);
}

void digest_abandon(DigestRun *run)
{
    gcry_md_close(run->handle);
    run->handle = nullptr;
}

namespace {

int digest_hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool digest_hex_parse(const char *text, std::size_t length, std::size_t bytes, unsigned char *into)
{
    if (length != 2 * bytes)
        return false;
    for (std::size_t i = 0; i < bytes; ++i) {
        const int high = digest_hex_value(text[2 * i]);
        const int low = digest_hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // Two digits make one byte: "3c" gives 3 << 4 | 12, which is 60. Bytes converted before a
        // bad digit stay in `into`, so its content counts only when true is returned.
        into[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}
