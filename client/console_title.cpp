/*
 * Masks a copy of the title one byte for one, keeping its length.
 */
#include "console_title.h"

std::string console_title_make(const char *title)
{
    std::string shown(title);
    for (char &c : shown) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            c = '?';
    }
    return shown;
}
