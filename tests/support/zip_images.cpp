/*
 * Builds the archive in a string, front to back. Each member's local header and data are appended
 * at once, while its directory entry gathers in a second string that follows the last member,
 * before the end record. The shared fields are built once per member, so both headers agree even
 * when they lie.
 */
#include "zip_images.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void put16(std::string *out, unsigned value)
{
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04, the first two being "PK".
void put32(std::string *out, unsigned long value)
{
    put16(out, static_cast<unsigned>(value & 0xFFFF));
    put16(out, static_cast<unsigned>((value >> 16) & 0xFFFF));
}

std::string zip_deflate(const std::string &bytes)
{
    z_stream stream{};
    // Negative window bits give raw deflate, without zlib's header and checksum, as zip's method 8
    // wants it.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Asked after the init, since the bound depends on the stream's settings; with this much room
    // one Z_FINISH call must reach the end.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string test_zip_bytes(const std::vector<TestZipMember> &members)
{
    std::string archive, directory;
    for (const TestZipMember &member : members) {
        const std::string data = member.deflated ? zip_deflate(member.bytes) : member.bytes;
        // Taken over the uncompressed bytes, so storing or deflating a member gives the same
        // CRC32.
        unsigned long crc = crc32(0L, reinterpret_cast<const Bytef *>(member.bytes.data()),
                                  static_cast<uInt>(member.bytes.size()));
        if (member.crc_wrong)
            crc ^= 1;
        // Zero can be declared too; any negative number means the true size. The compressed size
        // written below stays true either way.
        const unsigned long size = member.declared_size >= 0
                                       ? static_cast<unsigned long>(member.declared_size)
                                       : static_cast<unsigned long>(member.bytes.size());
        // Read before this member's header is appended, so it points at the header's signature; 0
        // for the first.
        const unsigned long offset = static_cast<unsigned long>(archive.size());
        const unsigned method = member.deflated ? 8 : 0;
        // The fields both headers share, from the version needed on.
        std::string common;
        put16(&common, 20);
        put16(&common, member.flags);
        put16(&common, method);
        put16(&common, 0); // time
        put16(&common, 0x21); // date: 1980-01-01
        put32(&common, crc);
        put32(&common, static_cast<unsigned long>(data.size()));
        put32(&common, size);
        put16(&common, static_cast<unsigned>(member.name.size()));
        put16(&common, 0); // extra
        put32(&archive, 0x04034b50);
        archive += common + member.name + data;
        put32(&directory, 0x02014b50);
        put16(&directory, 20); // made by
        directory += common;
        put16(&directory, 0); // comment
        put16(&directory, 0); // disk
        put16(&directory, 0); // internal attributes
        put32(&directory, 0); // external attributes
        put32(&directory, offset);
        directory += member.name;
    }
    const unsigned long directory_offset = static_cast<unsigned long>(archive.size());
    archive += directory;
    put32(&archive, 0x06054b50);
    put16(&archive, 0);
    put16(&archive, 0);
    put16(&archive, static_cast<unsigned>(members.size()));
    put16(&archive, static_cast<unsigned>(members.size()));
    put32(&archive, static_cast<unsigned long>(directory.size()));
    put32(&archive, directory_offset);
    put16(&archive, 0);
    return archive;
}
