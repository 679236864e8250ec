// The members of a .zip archive, read from the archive's bytes in memory,
// never written to disk: the end record (in the last 64 KiB and 22 bytes),
// the central directory it points to, and each member's local header and
// data, stored or deflated (zlib inflates).  Every offset and length is
// checked against the bytes there are, so a damaged archive is a reason,
// never a read out of bounds.  Multi-disk and ZIP64 archives are refused:
// a Game Boy collection's zips are far below 4 GiB.
//
// Zip bombs are bounded three ways: a member may declare and inflate to at
// most zip_member_max_bytes; its declared size may not exceed its packed
// size by more than deflate's own ceiling (about 1032 to 1), so a size no
// deflate stream can reach is refused before anything is inflated; and an
// archive's members may inflate to zip_total_max_bytes in all.  A member
// never inflates past the size it declares.
#ifndef QUORVANTIL_CHECK_ZIP_ARCHIVE_H
#define QUORVANTIL_CHECK_ZIP_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The CRC32 of zip (and PNG, and the DATs' crc) of `size` bytes, by zlib.
std::uint32_t zip_crc32(const unsigned char *bytes, std::size_t size);

// An archive is read whole; a larger one is refused.
constexpr std::size_t zip_archive_max_bytes = std::size_t(256) << 20;
// As for a loose file: far above the largest Game Boy ROM.
constexpr unsigned long long zip_member_max_bytes = 64ull << 20;
constexpr unsigned long long zip_ratio_max = 1040;
constexpr unsigned long long zip_total_max_bytes = 1024ull << 20;

struct ZipMember {
    std::string name;               // as the directory holds it
    unsigned flags;                 // general purpose bits: 1 encrypted, 0x800 UTF-8
    unsigned method;                // 0 stored, 8 deflated
    unsigned long crc32;
    unsigned long long packed;      // the compressed size the directory declares
    unsigned long long size;        // and the size it declares
    unsigned long long header_offset;
};

// True when the member is a folder (its name ends in '/').
bool zip_member_is_folder(const ZipMember &member);

// The members the central directory lists, in its order; false with what
// is wrong in *reason, and no member, for an archive that is not one or is
// damaged.
bool zip_directory_read(const unsigned char *bytes, std::size_t size,
                        std::vector<ZipMember> *members, std::string *reason);

// What an archive's members may still inflate to.
struct ZipBudget {
    unsigned long long left = zip_total_max_bytes;
};

// The member's bytes into *out, checked against the CRC32 and size the
// directory declares; false with the reason (encrypted, another method,
// a bomb's bound, damaged data) in *reason.
bool zip_member_read(const unsigned char *bytes, std::size_t size, const ZipMember &member,
                     ZipBudget *budget, std::vector<unsigned char> *out, std::string *reason);

#endif
