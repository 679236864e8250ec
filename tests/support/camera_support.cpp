/*
 * Draws a computed picture into a Game Boy Camera save, and reads PNG files back to see whether
 * that picture came through. Both ends rest on camera_test_shade: camera_test_save packs its
 * shades into tiles, and png_slot_shown calls it again for the gray a pixel should have.
 * png_gray_decode stands between them, turning PNG bytes into a PngGray, and must have succeeded
 * before png_slot_shown looks at the image.
 */
#include "camera_support.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Reads four bytes as a big-endian number, the order PNG uses. The cast to unsigned char comes
// first because char may be signed: a byte 0x89 would otherwise widen to 0xFFFFFF89 and spoil the
// higher bytes. at + 3 must lie inside the string.
std::uint32_t be32(const std::string &bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Picks whichever neighbour lies nearest to a + b - c. Ties go to a, then b, as PNG lays down, so
// reordering the tests would decode wrong pixels. With a 80, b 110 and c 100, p is 90 and the
// distances are 10, 20 and 10, so a wins over c.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace

// For slot 1 at x 9, y 10 the terms are 1 + 3 + 1 + 1 + 0 = 6, which gives shade 2.
int camera_test_shade(int slot, int x, int y)
{
    // Differs along a tile's rows and columns, from tile to tile and from
    // slot to slot, so any mix-up of bits, planes, tiles or slots shows.
    return (x / 8 + (y / 8) * 3 + slot + (x % 8 < y % 8 ? 1 : 0) + (x % 8 == 0 ? 2 : 0)) % 4;
}

std::string camera_test_save(const std::vector<int> &places)
{
    std::string save(0x20000, '\0');
    // Thirty slots of 0x1000 bytes from 0x2000 end exactly at 0x20000, the size of the save. A
    // picture fills 16 x 14 tiles of 16 bytes, 0xE00 in all, and the rest of its slot stays zero.
    for (int slot = 0; slot < 30; ++slot) {
        const std::size_t start = 0x2000 + static_cast<std::size_t>(slot) * 0x1000;
        for (int y = 0; y < camera_test_height; ++y)
            for (int x = 0; x < camera_test_width; ++x) {
                const int shade = camera_test_shade(slot, x, y);
                // Tiles run left to right, 16 to a row, and a pixel row takes two bytes. For x 9,
                // y 10 that is tile 17, row 2: 17 * 16 + 2 * 2 = 0x114 past the slot's start.
                const std::size_t row = start + static_cast<std::size_t>(((y / 8) * 16 + x / 8) * 16 +
                                                                         (y % 8) * 2);
                // The leftmost pixel is the highest bit. The shade's low bit goes to the first
                // byte of the pair and its high bit to the second, so shade 2 at x 9 sets 0x40 in
                // the second byte alone.
                const int bit = 0x80 >> (x % 8);
                if (shade & 1)
                    save[row] = static_cast<char>(save[row] | bit);
                if (shade & 2)
                    save[row + 1] = static_cast<char>(save[row + 1] | bit);
            }
        // Slots past the end of the list, like negative places, end up as 0xFF in the table.
        const int place = static_cast<std::size_t>(slot) < places.size() ? places[slot] : -1;
        save[0x11B2 + static_cast<std::size_t>(slot)] = static_cast<char>(place < 0 ? 0xFF : place);
    }
    return save;
}

unsigned char camera_test_gray(int shade)
{
    static const unsigned char grays[4] = {0xFF, 0xAA, 0x55, 0x00};
    return grays[shade & 3];
}

bool png_gray_decode(const std::string &png, PngGray *image, std::string *error)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 8 || png.compare(0, 8, signature, 8) != 0) {
        *error = "no PNG signature";
        return false;
    }
    std::string compressed;
    bool ended = false;
    // Twelve bytes are the least a chunk takes: length, type and CRC around empty data. The walk
    // stops at IEND, so bytes after it are not read.
    for (std::size_t at = 8; at + 12 <= png.size() && !ended;) {
        const std::uint32_t length = be32(png, at);
        const std::string type = png.substr(at + 4, 4);
        if (at + 12 + length > png.size()) {
            *error = "chunk " + type + " runs past the end";
            return false;
        }
        const std::string data = png.substr(at + 8, length);
        // The CRC covers the type and the data but not the length, hence the start at + 4 and the
        // length + 4.
        const uLong crc = crc32(crc32(0, nullptr, 0),
                                reinterpret_cast<const Bytef *>(png.data() + at + 4), length + 4);
        if (crc != be32(png, at + 8 + length)) {
            *error = "chunk " + type + " has a bad CRC";
            return false;
        }
        if (type == "IHDR") {
            image->width = static_cast<int>(be32(data, 0));
            image->height = static_cast<int>(be32(data, 4));
            // 8-bit gray, deflate, adaptive filters, no interlace.
            if (data[8] != 8 || data[9] != 0 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
                *error = "not a plain 8-bit gray PNG";
                return false;
            }
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks at any byte, so the pieces are
            // joined before inflating.
            compressed += data;
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended || image->width <= 0 || image->height <= 0) {
        *error = "no IHDR or IEND";
        return false;
    }
    // Each row is led by one byte naming its filter, so a 128 x 112 picture inflates to 129 * 112
    // = 14448 bytes.
    const std::size_t stride = static_cast<std::size_t>(image->width) + 1;
    std::vector<unsigned char> raw(stride * static_cast<std::size_t>(image->height));
    uLongf size = static_cast<uLongf>(raw.size());
    // uncompress fails when the stream holds more than the buffer, but reports Z_OK when it holds
    // less, so the size is compared as well.
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef *>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        size != raw.size()) {
        *error = "the image data does not inflate to its rows";
        return false;
    }
    const std::size_t width = static_cast<std::size_t>(image->width);
    image->pixels.assign(width * static_cast<std::size_t>(image->height), 0);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image->height); ++y) {
        const unsigned char filter = raw[y * stride];
        // Predictions use pixels already decoded, so rows must go top to bottom and pixels left to
        // right. Neighbours outside the image count as 0.
        for (std::size_t x = 0; x < width; ++x) {
            const int a = x > 0 ? image->pixels[y * width + x - 1] : 0;
            const int b = y > 0 ? image->pixels[(y - 1) * width + x] : 0;
            const int c = x > 0 && y > 0 ? image->pixels[(y - 1) * width + x - 1] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default: *error = "unknown row filter " + std::to_string(filter); return false;
            }
            // The sum wraps at 256, as the filters require: 10 + 250 gives 4.
            image->pixels[y * width + x] =
                static_cast<unsigned char>(raw[y * stride + 1 + x] + predicted);
        }
    }
    return true;
}

testing::AssertionResult png_slot_shown(const PngGray &image, int slot, int scale, int left,
                                        int top)
{
    for (int y = 0; y < camera_test_height * scale; ++y)
        for (int x = 0; x < camera_test_width * scale; ++x) {
            // The division maps each scale x scale block to one camera pixel: at scale 2, x 18 and
            // 19 both ask for pixel 9.
            const unsigned char want = camera_test_gray(camera_test_shade(slot, x / scale, y / scale));
            const unsigned char got =
                image.pixels[static_cast<std::size_t>((top + y) * image.width + left + x)];
            if (got != want)
                return testing::AssertionFailure()
                       << "slot " << slot << " pixel " << x << "," << y << " is " << int(got)
                       << ", not " << int(want);
        }
    return testing::AssertionSuccess();
}
