/*
 * Prints a parsed header on standard output, one `key: value` line a field, with a `slot:` line
 * added when `zeros` is set; the closing flush puts them out before the command goes on.
 */
#include "cli_header.h"

#include "cli_output.h"
#include "header_info.h"

#include <cstdio>

void cli_header_print(const ReaderHeader &header)
{
    std::printf("title: %s\n", cli_shown(backup_header_title_shown(header.title)).c_str());
    std::printf("type: %s\n", header_type_text(header.type_code).c_str());
    std::printf("rom-size: %s\n", header_rom_size_text(header.rom_code, header.type_code).c_str());
    std::printf("ram-size: %s\n", header_ram_size_text(header.ram_code, header.type_code).c_str());
    if (header.zeros)
        std::printf("slot: the title is empty and every code is 0: an untitled ROM-only "
                    "cartridge, or an empty slot; dump-rom tells them apart\n");
    std::fflush(stdout);
}
