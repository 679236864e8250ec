#include "cli_header.h"

#include "cart_codes.h"
#include "cli_output.h"
#include "cli_port.h"
#include "header_info.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int header_fields = 4;
constexpr int header_code_fields = 3;

void header_line_keep(void *context, char *line)
{
    static_cast<std::vector<std::string> *>(context)->push_back(line);
}

} // namespace

bool cli_header_code_line(const std::string &line)
{
    std::size_t at = line.find_first_not_of(" \t");
    std::size_t end = line.find_last_not_of(" \t");
    if (at != std::string::npos && (line[at] == '-' || line[at] == '+'))
        ++at;
    if (at == std::string::npos || at > end || end - at >= 10)
        return false;
    for (; at <= end; ++at)
        if (line[at] < '0' || line[at] > '9')
            return false;
    return true;
}

namespace {

// The reply's lines, when they look like a header: no more lines than it
// has, the last three of them numbers.  A reply that is the tail of some
// dump is neither, and must not be acted on.
bool header_reply_shaped(const char *reply)
{
    std::string copy(reply);
    std::vector<std::string> lines;
    reader_header_lines(&copy[0], header_line_keep, &lines);
    if (lines.size() > static_cast<std::size_t>(header_fields)) {
        cli_error("the reader's header reply held %zu lines, not %d", lines.size(), header_fields);
        return false;
    }
    // Fewer lines are the count's to report.
    if (lines.size() < static_cast<std::size_t>(header_code_fields))
        return true;
    for (std::size_t i = lines.size() - header_code_fields; i < lines.size(); ++i) {
        if (!cli_header_code_line(lines[i])) {
            cli_error("the reader's header reply is no header: line %zu is not a number",
                      i + 1);
            return false;
        }
    }
    return true;
}

bool header_title_all(const std::string &title, unsigned char byte)
{
    if (title.empty())
        return false;
    for (char c : title)
        if (static_cast<unsigned char>(c) != byte)
            return false;
    return true;
}

// True for the reply of an empty slot or a cartridge whose contacts do not
// meet: a title of 0xFF bytes, or codes all 255 (the bus floats high); or a
// title of zero bytes, which the reader sends as an empty line, with codes
// all 0.  A ROM-only cartridge has codes 0, 0, 0 with a real title, so zero
// codes alone are no sign.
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

} // namespace

const char cli_header_no_cartridge_hint[] =
    "no cartridge, or its contacts are dirty: reseat it and try again";

bool cli_header_query(int port, ReaderHeader *header)
{
    char reply[reader_reply_capacity + 1];
    if (reader_header_fetch(port, reply) == 0) {
        cli_port_silent_report(port);
        return false;
    }
    if (!header_reply_shaped(reply)) {
        cli_port_foreign_report(port, reply);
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
    std::printf("title: %s\n", cli_shown(header.title).c_str());
    std::printf("type: %s\n", header_type_text(header.type_code).c_str());
    std::printf("rom-size: %s\n", header_rom_size_text(header.rom_code, header.type_code).c_str());
    std::printf("ram-size: %s\n", header_ram_size_text(header.ram_code, header.type_code).c_str());
    std::fflush(stdout);
}
