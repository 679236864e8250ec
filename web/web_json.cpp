// A stand-in until the core's own JSON of the events is in: the same
// objects, the same member names.
#include "web_json.h"

#include "cart_codes.h"

#include <nlohmann/json.hpp>

namespace {

// A client sees a title in this form and sends it back as confirm, so title_confirmed() puts the
// header's title through the same function before comparing.
std::string shown(const std::string &text)
{
    return report_printable(text);
}

// ordered_json keeps the members in the order the callers write them, where plain json would sort
// them by name. dump() without an indent adds no line break and escapes one inside a string, so
// the result fits on the single data line that stream_serve() writes.
std::string dumped(const nlohmann::ordered_json &object)
{
    return object.dump();
}

} // namespace

std::string web_json_progress(const BackupProgress &progress)
{
    // Indexed by the value of progress.state, so the order must follow that enum: 1 gives "step",
    // and a value past 2 would read outside the array.
    static const char *const states[] = {"begin", "step", "end"};
    return dumped(nlohmann::ordered_json{{"type", "progress"},
                   {"phase", backup_phase_name(progress.phase)},
                   {"state", states[progress.state]},
                   {"done", progress.done},
                   {"expected", progress.expected},
                   {"read", progress.read},
                   {"reads", progress.reads},
                   {"seconds", progress.seconds}});
}

std::string web_json_header(const ReaderHeader &header)
{
    bool known = false;
    return dumped(nlohmann::ordered_json{{"type", "header"},
                   {"title", shown(header.title)},
                   {"cartridge_type", header.type_code},
                   {"cartridge_type_name", cart_type_text(header.type_code)},
                   {"rom_code", header.rom_code},
                   {"rom_bytes", cart_rom_size_bytes(header.rom_code)},
                   {"ram_code", header.ram_code},
                   {"ram_bytes", cart_ram_size_bytes(header.ram_code, header.type_code, &known)}});
}

std::string web_json_line(const CheckLine &line)
{
    return dumped(nlohmann::ordered_json{{"type", "line"},
                   {"file", shown(line.file)},
                   {"check", shown(line.check)},
                   {"status", report_status_name(line.status)},
                   {"detail", shown(line.detail)}});
}

std::string web_json_message(const BackupMessage &message)
{
    // The kind's number is the index, so 1 gives "error". A kind added to the enum needs its name
    // here at the same place.
    static const char *const kinds[] = {"note", "error", "hint"};
    return dumped(nlohmann::ordered_json{{"type", "message"},
                   {"kind", kinds[static_cast<int>(message.kind)]},
                   {"text", shown(message.text)}});
}

std::string web_json_file(const BackupFile &file)
{
    return dumped(nlohmann::ordered_json{{"type", "file"}, {"role", backup_file_role_name(file.role)},
                   {"path", shown(file.path)}});
}

std::string web_json_end(const BackupEnd &end)
{
    // The exit goes out as a number, so renumbering BackupExit changes what clients see.
    return dumped(nlohmann::ordered_json{{"type", "end"}, {"exit", static_cast<int>(end.exit)}, {"verdict", end.verdict}});
}
