// The header every command starts with: asked of the reader once, decoded
// into its four fields, and printed by `header` in the checker's words:
//   title: TITLE
//   type: 0xNN NAME
//   rom-size: 0xNN NAME, N bytes
//   ram-size: 0xNN NAME, N bytes
// (", N bytes" only where the code is known).
#ifndef QUORVANTIL_CLI_HEADER_H
#define QUORVANTIL_CLI_HEADER_H

#include "reader_header.h"

#include <cstddef>
#include <string>

// What a user is told when the slot seems empty or a contact is dirty.
extern const char cli_header_no_cartridge_hint[];

// Queries the header on `port`.  False, after saying why, when the reader
// did not answer, no cartridge seems to be there, or the reply lacked the
// four lines.
bool cli_header_query(int port, ReaderHeader *header);

void cli_header_print(const ReaderHeader &header);

// A code line as the reader writes it: a decimal number, perhaps signed,
// blanks around it allowed.
bool cli_header_code_line(const std::string &line);

// Bytes the header promises; 0 when the code is unknown.
long long cli_header_rom_bytes(const ReaderHeader &header);
// `known` false when the RAM code is unknown.
long long cli_header_ram_bytes(const ReaderHeader &header, bool *known);

#endif
