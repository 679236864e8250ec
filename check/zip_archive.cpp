/*
 * Lists the members of a zip archive held whole in memory and unpacks one member at a time, stored
 * or deflated, into a buffer. Reading starts at the archive's tail: the end record gives the
 * central directory, each directory entry gives a member's sizes, CRC and header offset, and that
 * offset leads through the local header to the packed bytes. So zip_directory_read comes first and
 * its members are then passed to zip_member_read with the same bytes. The caller's ZipBudget is
 * shared by those reads and shrinks with each. A failure returns false with a sentence in the
 * reason.
 */
#include "zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr unsigned long zip_end_signature = 0x06054b50;
constexpr unsigned long zip_central_signature = 0x02014b50;
constexpr unsigned long zip_local_signature = 0x04034b50;
constexpr std::size_t zip_end_bytes = 22;
constexpr std::size_t zip_central_bytes = 46;
constexpr std::size_t zip_local_bytes = 30;
constexpr std::size_t zip_comment_max = 65535;
constexpr unsigned zip_stored = 0, zip_deflated = 8;

// Zip fields are little-endian and may lie at odd offsets, so they are put together byte by byte:
// 0x34 0x12 gives 0x1234.
unsigned zip_u16(const unsigned char *at)
{
    return static_cast<unsigned>(at[0]) | static_cast<unsigned>(at[1]) << 8;
}

unsigned long zip_u32(const unsigned char *at)
{
    return static_cast<unsigned long>(zip_u16(at)) |
           static_cast<unsigned long>(zip_u16(at + 2)) << 16;
}

// Returns false so that a caller can set the reason and leave in one statement.
bool zip_failed(std::string *reason, const std::string &what)
{
    *reason = what;
    return false;
}

std::string zip_hex(unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", value);
    return text;
}

// The end record's offset: the last one whose comment reaches the end.
bool zip_end_find(const unsigned char *bytes, std::size_t size, std::size_t *end)
{
    if (size < zip_end_bytes)
        return false;
    // The size test above keeps this subtraction from wrapping.
    const std::size_t last = size - zip_end_bytes;
    // The comment length is a 16-bit field, so the record starts at most 65535 bytes before the
    // last place it fits. For 100000 bytes the search runs from 99978 down to 34443; for 100
    // bytes, from 78 down to 0.
    const std::size_t first = last > zip_comment_max ? last - zip_comment_max : 0;
    // Testing before the decrement visits offset first itself and still ends when first is 0,
    // where an unsigned at >= 0 would hold forever.
    for (std::size_t at = last + 1; at-- > first;) {
        // A signature whose comment would run past the buffer is passed over, as it may be chance
        // bytes inside a real comment.
        if (zip_u32(bytes + at) == zip_end_signature &&
            at + zip_end_bytes + zip_u16(bytes + at + 20) <= size) {
            *end = at;
            return true;
        }
    }
    return false;
}

} // namespace

bool zip_member_is_folder(const ZipMember &member)
{
    // back() on an empty string is undefined, hence the first test.
    return !member.name.empty() && member.name.back() == '/';
}

bool zip_directory_read(const unsigned char *bytes, std::size_t size,
                        std::vector<ZipMember> *members, std::string *reason)
{
    members->clear();
    std::size_t end = 0;
    if (!zip_end_find(bytes, size, &end))
        return zip_failed(reason, "no zip end record: not a zip archive, or cut short");
    const unsigned char *record = bytes + end;
    const unsigned disk = zip_u16(record + 4), directory_disk = zip_u16(record + 6);
    const unsigned here = zip_u16(record + 8), count = zip_u16(record + 10);
    const unsigned long directory_size = zip_u32(record + 12);
    const unsigned long directory_offset = zip_u32(record + 16);
    // All ones in a field means that the real value is in a ZIP64 record, so this must come before
    // the values are used as counts or offsets.
    if (count == 0xFFFF || directory_size == 0xFFFFFFFFul || directory_offset == 0xFFFFFFFFul)
        return zip_failed(reason, "a ZIP64 archive, which this reader does not take");
    if (disk != 0 || directory_disk != 0 || here != count)
        return zip_failed(reason, "an archive split over several disks, which this reader "
                                  "does not take");
    // The offset is tested first so that the subtraction cannot wrap. With the end record at 1000
    // and the directory at 900, a directory size of 200 exceeds the 100 left and is refused.
    if (directory_offset > end || directory_size > end - directory_offset)
        return zip_failed(reason, "damaged: its central directory (" +
                                      std::to_string(directory_size) + " bytes at " +
                                      std::to_string(directory_offset) +
                                      ") does not lie before its end record");
    // Bounds the reserve below by what the directory can hold: 92 bytes have room for two 46-byte
    // entries, so a count of 3 is refused.
    if (count > directory_size / zip_central_bytes)
        return zip_failed(reason, "damaged: " + std::to_string(count) +
                                      " members cannot fit in a central directory of " +
                                      std::to_string(directory_size) + " bytes");
    // Filled aside, so a directory damaged halfway gives no members at all.
    std::vector<ZipMember> listed;
    listed.reserve(count);
    std::size_t at = directory_offset;
    const std::size_t stop = directory_offset + directory_size;
    for (unsigned k = 0; k < count; ++k) {
        const std::string which = "damaged: the central directory's entry " + std::to_string(k + 1);
        if (stop - at < zip_central_bytes || zip_u32(bytes + at) != zip_central_signature)
            return zip_failed(reason, which + " is not where the directory says");
        const unsigned char *entry = bytes + at;
        const std::size_t name_length = zip_u16(entry + 28);
        // The name, extra field and comment follow the fixed part; all three must be stepped over
        // to reach the next entry.
        const std::size_t rest = name_length + zip_u16(entry + 30) + zip_u16(entry + 32);
        // This also keeps at from passing stop, on which the unsigned stop - at of the next round
        // depends.
        if (stop - at - zip_central_bytes < rest)
            return zip_failed(reason, which + " runs past the directory's end");
        ZipMember member;
        member.flags = zip_u16(entry + 8);
        member.method = zip_u16(entry + 10);
        member.crc32 = zip_u32(entry + 16);
        member.packed = zip_u32(entry + 20);
        member.size = zip_u32(entry + 24);
        member.header_offset = zip_u32(entry + 42);
        member.name.assign(reinterpret_cast<const char *>(entry + zip_central_bytes), name_length);
        listed.push_back(std::move(member));
        at += zip_central_bytes + rest;
    }
    members->swap(listed);
    return true;
}

// The declared sizes are judged before the buffer is allocated. On failure out may hold partial
// data, so its contents count only when this returns true.
bool zip_member_read(const unsigned char *bytes, std::size_t size, const ZipMember &member,
                     ZipBudget *budget, std::vector<unsigned char> *out, std::string *reason)
{
    out->clear();
    if ((member.flags & 1u) != 0)
        return zip_failed(reason, "encrypted, which the checker cannot read");
    if (member.method != zip_stored && member.method != zip_deflated)
        return zip_failed(reason, "packed by compression method " + std::to_string(member.method) +
                                      ", neither stored (0) nor deflated (8)");
    if (member.size > zip_member_max_bytes)
        return zip_failed(reason, "declares " + std::to_string(member.size) +
                                      " bytes, more than the " +
                                      std::to_string(zip_member_max_bytes) +
                                      " an image may hold: refused unread");
    // Dividing avoids a product that could overflow. It rounds down, so a deflated member smaller
    // than zip_ratio_max passes here whatever its packed size.
    if (member.method == zip_stored ? member.packed != member.size
                                    : member.size / zip_ratio_max > member.packed)
        return zip_failed(reason, "declares " + std::to_string(member.size) + " bytes from " +
                                      std::to_string(member.packed) +
                                      (member.method == zip_stored
                                           ? " stored: damaged"
                                           : " deflated, more than deflate can reach: a zip "
                                             "bomb, refused unread"));
    if (member.size > budget->left)
        return zip_failed(reason, "would take the archive's members past " +
                                      std::to_string(zip_total_max_bytes) +
                                      " bytes in all: refused unread");
    const std::size_t at = static_cast<std::size_t>(member.header_offset);
    if (member.header_offset > size || size - at < zip_local_bytes ||
        zip_u32(bytes + at) != zip_local_signature)
        return zip_failed(reason, "damaged: no local header at " +
                                      std::to_string(member.header_offset));
    // The local header has its own name and extra lengths, which can differ from the directory's.
    // An 8-byte name and no extra field put the data 38 bytes after the header's start.
    const std::size_t data = at + zip_local_bytes + zip_u16(bytes + at + 26) +
                             zip_u16(bytes + at + 28);
    if (data > size || size - data < member.packed)
        return zip_failed(reason, "damaged: its " + std::to_string(member.packed) +
                                      " packed bytes run past the archive's end");
    // The check against left above keeps this from wrapping. The charge stands even if the member
    // later proves damaged.
    budget->left -= member.size;
    const unsigned char *packed = bytes + data;
    out->resize(static_cast<std::size_t>(member.size));
    if (member.method == zip_stored) {
        // Stored members have equal packed and declared sizes by now, so the range check on packed
        // covers this copy.
        out->assign(packed, packed + member.size);
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate, the form zip uses, without zlib's header or
        // checksum; the CRC32 below does the checking instead.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return zip_failed(reason, "zlib could not start inflating");
        // zlib refuses a null output, which an empty member's buffer is.
        unsigned char beyond = 0;
        stream.next_in = const_cast<unsigned char *>(packed);
        stream.avail_in = static_cast<uInt>(member.packed);
        stream.next_out = out->empty() ? &beyond : out->data();
        stream.avail_out = static_cast<uInt>(out->size());
        int result = inflate(&stream, Z_FINISH);
        // A stream that fills the declared size and still has more to give
        // inflates past it: one byte more tells.
        if (result == Z_BUF_ERROR && stream.avail_out == 0) {
            stream.next_out = &beyond;
            stream.avail_out = 1;
            result = inflate(&stream, Z_FINISH);
        }
        // Taken before inflateEnd so that the returns below have nothing to release. The total
        // spans both calls: a member declared as 100 bytes that yields the extra one gives 101.
        const unsigned long long inflated = stream.total_out;
        const std::string message = stream.msg != nullptr ? stream.msg : "";
        inflateEnd(&stream);
        // Tested before the result code, since a stream stopped at the extra byte has not ended
        // and would otherwise be reported as cut short.
        if (inflated > member.size)
            return zip_failed(reason, "inflates to more than the " + std::to_string(member.size) +
                                          " bytes it declares: refused");
        if (result == Z_DATA_ERROR)
            return zip_failed(reason, "damaged: its deflated data is not valid (zlib: " +
                                          message + ")");
        if (result != Z_STREAM_END)
            return zip_failed(reason, "damaged: its deflated data ends before the stream does");
        if (inflated != member.size)
            return zip_failed(reason, "damaged: inflates to " + std::to_string(inflated) +
                                          " bytes, not the " + std::to_string(member.size) +
                                          " it declares");
    }
    const unsigned long crc = zip_crc32(out->data(), out->size());
    if (crc != member.crc32)
        return zip_failed(reason, "damaged: its CRC32 is " + zip_hex(crc) + ", the directory's " +
                                      zip_hex(member.crc32));
    return true;
}

std::uint32_t zip_crc32(const unsigned char *bytes, std::size_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes a length of at most uInt's range at a time.
    for (std::size_t done = 0; done < size;) {
        // Parts of 2^30 bytes fit uInt, and the running crc carries over: 2.5 GiB goes in as 1, 1
        // and 0.5 GiB. Empty input skips the loop and gives 0.
        const std::size_t part = std::min<std::size_t>(size - done, 1u << 30);
        crc = crc32(crc, bytes + done, static_cast<uInt>(part));
        done += part;
    }
    return static_cast<std::uint32_t>(crc);
}
