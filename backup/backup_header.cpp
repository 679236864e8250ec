#include "backup_header.h"

#include "cart_codes.h"
#include "backup_port.h"

#include <string>
#include <vector>

namespace {

constexpr int header_fields = 4;
constexpr int header_code_fields = 3;

void header_line_keep(void *context, char *line)
{
    static_cast<std::vector<std::string> *>(context)->push_back(line);
}

// The reply's lines, when they look like a header: no more lines than it
// has, the last three of them numbers.  A reply that is the tail of some
// dump is neither, and must not be acted on.
bool header_reply_shaped(const BackupJob &job, const char *reply)
{
    std::string copy(reply);
    std::vector<std::string> lines;
    reader_header_lines(&copy[0], header_line_keep, &lines);
    if (lines.size() > static_cast<std::size_t>(header_fields)) {
        backup_error(job, "the reader's header reply held %zu lines, not %d", lines.size(), header_fields);
        return false;
    }
    // Fewer lines are the count's to report.
    if (lines.size() < static_cast<std::size_t>(header_code_fields))
        return true;
    for (std::size_t i = lines.size() - header_code_fields; i < lines.size(); ++i) {
        if (!reader_header_code_line(lines[i])) {
            backup_error(job, "the reader's header reply is no header: line %zu is not a number",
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
// meet on the bus's high side: a title of 0xFF bytes, or codes all 255.  A
// header of zeros is no such sign: an untitled ROM-only cartridge has one
// too, so what the dump reads decides (the checks of its image).
bool header_no_cartridge(const ReaderHeader &header)
{
    if (header_title_all(header.title, 0xFF))
        return true;
    return header.lines >= header_fields && header.type_code == 255 && header.rom_code == 255 &&
           header.ram_code == 255;
}

// An empty title with codes all 0: the reader skips the empty title line,
// so a reply of three lines whose first is "0" is that header too.
bool header_zeros(ReaderHeader *header)
{
    const bool zero_codes = header->type_code == 0 && header->rom_code == 0 && header->ram_code == 0;
    if (zero_codes && header->lines == header_fields - 1 && header->title == "0") {
        header->title.clear();
        header->lines = header_fields;
        return true;
    }
    return zero_codes && header->lines >= header_fields && header->title.empty();
}

} // namespace

const char backup_header_no_cartridge_hint[] =
    "no cartridge, or its contacts are dirty: reseat it and try again";

BackupExit backup_header_query(const BackupJob &job, ReaderHeader *header)
{
    char reply[reader_reply_capacity + 1];
    if (reader_header_fetch(job.port, reply) == 0) {
        backup_port_silent_report(job);
        return BackupExit::failed;
    }
    if (!header_reply_shaped(job, reply)) {
        backup_port_foreign_report(job, reply);
        return BackupExit::failed;
    }
    *header = reader_header_parse(reply);
    if (header_no_cartridge(*header)) {
        backup_error(job, "%s", backup_header_no_cartridge_hint);
        return BackupExit::failed;
    }
    header->zeros = header_zeros(header);
    if (header->lines < header_fields) {
        backup_error(job, "the reader's header reply held %d of its %d lines", header->lines,
                     header_fields);
        return BackupExit::failed;
    }
    backup_header(job, *header);
    return BackupExit::done;
}

long long backup_header_rom_bytes(const ReaderHeader &header)
{
    return static_cast<long long>(cart_rom_size_bytes(header.rom_code));
}

long long backup_header_ram_bytes(const ReaderHeader &header, bool *known)
{
    return static_cast<long long>(cart_ram_size_bytes(header.ram_code, header.type_code, known));
}

std::string backup_header_title_shown(const std::string &title)
{
    if (title.size() == 16) {
        const unsigned char last = static_cast<unsigned char>(title.back());
        if (last == 0x80 || last == 0xC0)
            return title.substr(0, title.size() - 1);
    }
    return title;
}
