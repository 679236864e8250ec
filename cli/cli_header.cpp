#include "cli_header.h"

#include "cart_codes.h"
#include "check_report.h"
#include "cli_output.h"

#include <cstdio>
#include <string>

namespace {

constexpr int header_fields = 4;

std::string header_size_text(int code, const char *name, long long bytes, bool known)
{
    std::string text = report_hex(static_cast<unsigned>(code), 2) + " " + name;
    if (known)
        text += ", " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    return text;
}

} // namespace

bool cli_header_query(int port, ReaderHeader *header)
{
    char reply[REPLY_CAPACITY + 1];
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
    const long long rom_bytes = cli_header_rom_bytes(header);
    bool ram_known = false;
    const long long ram_bytes = cli_header_ram_bytes(header, &ram_known);
    std::printf("title: %s\n", header.title.c_str());
    std::printf("type: %s %s\n", report_hex(static_cast<unsigned>(header.type_code), 2).c_str(),
                cart_type_text(header.type_code));
    std::printf("rom-size: %s\n",
                header_size_text(header.rom_code,
                                 cart_rom_size_text(header.rom_code, header.type_code), rom_bytes,
                                 rom_bytes > 0)
                    .c_str());
    std::printf("ram-size: %s\n",
                header_size_text(header.ram_code,
                                 cart_ram_size_text(header.ram_code, header.type_code), ram_bytes,
                                 ram_known)
                    .c_str());
    std::fflush(stdout);
}
