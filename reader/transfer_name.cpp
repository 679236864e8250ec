#include "transfer_name.h"

#include <cctype>
#include <cstring>

namespace {

constexpr char name_replacement = '_';

// The byte of a title that holds the colour flag on colour-aware cartridges.
constexpr std::size_t title_colour_flag_at = 15;

// Bytes of 0x80 and above are no character on their own: raw, they are not
// UTF-8, and an ANSI code page may take one with the '.' after it as one
// character, losing the extension.
bool name_char_barred(unsigned char c)
{
    return c < 0x20 || c >= 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

bool name_colour_flag(std::size_t at, unsigned char c)
{
    return at == title_colour_flag_at && (c == 0x80 || c == 0xC0);
}

// Windows takes these for devices, whatever extension follows.  (It takes
// the ANSI superscripts 1, 2 and 3 as port digits too, but the name never
// holds a byte of 0x80 or above.)
constexpr const char *windows_device_names[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM0", "COM1", "COM2", "COM3",
    "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9",    "LPT0", "LPT1", "LPT2", "LPT3",
    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",   "LPT9",
};

// The part before the first dot, less trailing spaces, names a device.
bool name_is_windows_device(const char *name)
{
    std::size_t stem = std::strcspn(name, ".");
    while (stem > 0 && name[stem - 1] == ' ')
        --stem;
    for (const char *device : windows_device_names) {
        std::size_t length = std::strlen(device);
        if (length != stem)
            continue;
        std::size_t i = 0;
        while (i < length && std::toupper(static_cast<unsigned char>(name[i])) ==
                                 static_cast<unsigned char>(device[i]))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

} // namespace

void transfer_name_make(const char *title, const char *extension, bool windows_rules, char *out)
{
    char cut[TITLE_NAME_MAX + 1];
    std::size_t kept = 0;
    for (std::size_t at = 0; at < TITLE_NAME_MAX && title[at] != '\0'; ++at) {
        unsigned char c = static_cast<unsigned char>(title[at]);
        // The colour flag is no part of the title.
        if (name_colour_flag(at, c))
            continue;
        cut[kept++] = name_char_barred(c) ? name_replacement : static_cast<char>(c);
    }
    cut[kept] = '\0';

    std::size_t length = 0;
    if (windows_rules && name_is_windows_device(cut)) {
        // The mark takes the place of the cut title's last character, so the
        // name stays within its 24 characters.
        out[length++] = name_replacement;
        if (kept == TITLE_NAME_MAX)
            cut[--kept] = '\0';
    }
    // The extension always ends the name, so Windows, which drops a
    // trailing dot or space, never reads it as another file.
    for (std::size_t i = 0; i < kept; ++i)
        out[length++] = cut[i];
    for (std::size_t i = 0; extension[i] != '\0' && length < TRANSFER_NAME_MAX_LEN; ++i)
        out[length++] = extension[i];
    out[length] = '\0';
}


bool transfer_name_untitled(const char *title)
{
    for (std::size_t at = 0; at < TITLE_NAME_MAX && title[at] != '\0'; ++at) {
        const unsigned char c = static_cast<unsigned char>(title[at]);
        if (c != ' ' && !name_colour_flag(at, c))
            return false;
    }
    return true;
}
