#include "cli_header.h"

#include "cli_output.h"
#include "header_info.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The title as the checker shows it: on colour-aware cartridges the 16th
// byte is the colour flag (0x80 or 0xC0), not the title's.
std::string cli_header_title_shown(const std::string &title)
{
    if (title.size() == 16) {
        const unsigned char last = static_cast<unsigned char>(title.back());
        if (last == 0x80 || last == 0xC0)
            return title.substr(0, title.size() - 1);
    }
    return title;
}

} // namespace

void cli_header_print(const ReaderHeader &header)
{
    std::printf("title: %s\n", cli_shown(cli_header_title_shown(header.title)).c_str());
    std::printf("type: %s\n", header_type_text(header.type_code).c_str());
    std::printf("rom-size: %s\n", header_rom_size_text(header.rom_code, header.type_code).c_str());
    std::printf("ram-size: %s\n", header_ram_size_text(header.ram_code, header.type_code).c_str());
    if (header.zeros)
        std::printf("slot: the title is empty and every code is 0: an untitled ROM-only "
                    "cartridge, or an empty slot; dump-rom tells them apart\n");
    std::fflush(stdout);
}
