/*
 * Works on one copy of the name in ordered steps: barred bytes are replaced, the ends trimmed, the
 * extension settled and the length cut. The leading dot and the device names come last, so they
 * are judged on the name after those changes.
 */
#include "dat_file_name.h"

#include "image_file.h"

#include <cstring>

namespace {

bool name_barred(unsigned char c)
{
    return c < 0x20 || c >= 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

std::string name_upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9, before any extension, without
// regard to case or the spaces Windows drops.
bool name_is_device(const std::string &name)
{
    // The part before the first dot decides: "nul.tar.gb" gives NUL and "con .gb" gives CON once
    // its space is dropped, while "console.gb" is no device.
    std::string stem = name_upper(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '0' && stem[3] <= '9';
}

} // namespace

std::string dat_file_name(const DatEntry &entry)
{
    std::string name = entry.rom.empty() ? entry.game : entry.rom;
    for (char &c : name)
        if (name_barred(static_cast<unsigned char>(c)))
            c = '_';
    // Trimmed before the extension test, so "Tetris.gb. " counts as "Tetris.gb" and gains no
    // second extension.
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    std::size_t lead = 0;
    while (lead < name.size() && name[lead] == ' ')
        ++lead;
    name.erase(0, lead);
    if (name.empty())
        return "";
    if (!image_is_rom_name(name))
        name += ".gb";
    if (name.size() > dat_file_name_max) {
        const std::size_t dot = name.rfind('.');
        const std::string extension = name.substr(dot);
        // A 210-byte name ending in .gb is cut to 197 bytes, and the extension's 3 bring it to
        // 200.
        name.resize(dat_file_name_max - extension.size());
        while (!name.empty() && (name.back() == '.' || name.back() == ' '))
            name.pop_back();
        name += extension;
    }
    if (name[0] == '.')
        name[0] = '_';
    if (name_is_device(name))
        name.insert(0, "_");
    return name;
}
