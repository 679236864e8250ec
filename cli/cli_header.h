// The header as the `header` command prints it, in the checker's words:
//   title: TITLE
//   type: 0xNN NAME
//   rom-size: 0xNN NAME, N bytes
//   ram-size: 0xNN NAME, N bytes
// (", N bytes" only where the code is known).
#ifndef QUORVANTIL_CLI_HEADER_H
#define QUORVANTIL_CLI_HEADER_H

#include "backup_header.h"
#include "reader_header.h"

#include <cstddef>
#include <string>

void cli_header_print(const ReaderHeader &header);

#endif
