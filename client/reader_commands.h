// The four command words the cartridge reader understands.  Nothing else is
// ever sent to it.
#ifndef QUORVANTIL_READER_COMMANDS_H
#define QUORVANTIL_READER_COMMANDS_H

constexpr const char reader_cmd_header[] = "HEADER\n";
constexpr const char reader_cmd_read_rom[] = "READROM\n";
constexpr const char reader_cmd_read_ram[] = "READRAM\n";
constexpr const char reader_cmd_write_ram[] = "WRITERAM\n";

#endif
