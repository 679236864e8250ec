#include "cli_header.h"

#include "cart_codes.h"
#include "cli_output.h"
#include "header_info.h"

#include <cstdio>
#include <string>

namespace {

constexpr int header_fields = 4;

} // namespace

bool cli_header_query(int port, ReaderHeader *header)
{
    char reply[reader_reply_capacity + 1];
    if (reader_header_fetch(port, reply) == 0) {
        cli_error("the reader did not answer the header query");
        return false;
    }
    *header = reader_header_parse(reply);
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
