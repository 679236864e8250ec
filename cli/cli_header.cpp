#include "cli_header.h"

#include "cart_codes.h"
#include "cli_output.h"
#include "header_info.h"

#include <cstdio>
#include <string>

namespace {

constexpr int header_fields = 4;

bool header_title_all(const std::string &title, unsigned char byte)
{
    if (title.empty())
        return false;
    for (char c : title)
        if (static_cast<unsigned char>(c) != byte)
            return false;
    return true;
}

} // namespace

const char cli_header_no_cartridge_hint[] =
    "no cartridge, or its contacts are dirty: reseat it and try again";

bool cli_header_no_cartridge(const ReaderHeader &header)
{
    if (header_title_all(header.title, 0xFF) || header_title_all(header.title, 0x00))
        return true;
    if (header.lines >= header_fields && header.type_code == 255 && header.rom_code == 255 &&
        header.ram_code == 255)
        return true;
    // The empty title line is skipped, so the first code stands in the title.
    bool zero_codes = header.type_code == 0 && header.rom_code == 0 && header.ram_code == 0;
    if (zero_codes && header.lines == header_fields - 1 && header.title == "0")
        return true;
    return zero_codes && header.lines >= header_fields && header.title.empty();
}

bool cli_header_query(int port, ReaderHeader *header)
{
    char reply[reader_reply_capacity + 1];
    if (reader_header_fetch(port, reply) == 0) {
        cli_error("the reader did not answer the header query");
        return false;
    }
    *header = reader_header_parse(reply);
    if (cli_header_no_cartridge(*header)) {
        cli_error("%s", cli_header_no_cartridge_hint);
        return false;
    }
    if (header->lines < header_fields) {
        cli_error("the reader's header reply held %d of its %d lines", header->lines,
                  header_fields);
        return false;
    }
    return true;
}

long long cli_header_rom_bytes(const ReaderHeader &header)
{
    return static_cast<long long>(cart_rom_size_bytes(header.rom_code));
}

long long cli_header_ram_bytes(const ReaderHeader &header, bool *known)
{
    return static_cast<long long>(cart_ram_size_bytes(header.ram_code, header.type_code, known));
}

void cli_header_print(const ReaderHeader &header)
{
    std::printf("title: %s\n", header.title.c_str());
    std::printf("type: %s\n", header_type_text(header.type_code).c_str());
    std::printf("rom-size: %s\n", header_rom_size_text(header.rom_code, header.type_code).c_str());
    std::printf("ram-size: %s\n", header_ram_size_text(header.ram_code, header.type_code).c_str());
    std::fflush(stdout);
}
