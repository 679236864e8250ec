#include "port_config.h"

#include "platform_file.h"

#include <cstdlib>
#include <cstring>

namespace {

// The two characters that count, from the bytes at the start of the file:
// past a UTF-8 byte order mark, and from a UTF-16 file (as Windows editors
// and PowerShell write it) the characters, not its bytes.  Any other file's
// first two bytes count as they are.
void config_digits_take(const unsigned char *bytes, std::size_t count, char *text)
{
    static const unsigned char utf8_mark[] = {0xEF, 0xBB, 0xBF};
    std::size_t kept = 0;
    if (count >= 3 && std::memcmp(bytes, utf8_mark, 3) == 0) {
        for (std::size_t at = 3; at < count && kept < 2; ++at)
            text[kept++] = static_cast<char>(bytes[at]);
    } else if (count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                              (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        bool little_endian = bytes[0] == 0xFF;
        // A character beyond ASCII ends the text, as any non-digit would.
        for (std::size_t at = 2; at + 1 < count && kept < 2; at += 2) {
            unsigned char low = bytes[little_endian ? at : at + 1];
            unsigned char high = bytes[little_endian ? at + 1 : at];
            if (high != 0 || low == 0)
                break;
            text[kept++] = static_cast<char>(low);
        }
    } else {
        for (std::size_t at = 0; at < count && kept < 2; ++at)
            text[kept++] = static_cast<char>(bytes[at]);
    }
    text[kept] = '\0';
}

} // namespace

int port_config_read(const char *path, int fallback)
{
    // Opened without waiting and read only when it is a regular file: a
    // FIFO or a device at the name must not hold the start, and counts as no
    // file at all.
    PlatformFileError error;
    int fd = platform_file_open_regular(path, &error);
    if (fd == -1)
        return fallback;
    // A byte order mark and two UTF-16 characters: 2 + 2 * 2 bytes.
    unsigned char bytes[6];
    std::size_t count = 0;
    while (count < sizeof bytes) {
        long got = platform_file_read(fd, bytes + count, sizeof bytes - count, &error);
        if (got <= 0)
            break;
        count += static_cast<std::size_t>(got);
    }
    platform_file_close(fd);
    char text[3];
    config_digits_take(bytes, count, text);
    return std::atoi(text);
}
