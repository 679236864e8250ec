// The file name a dump takes from the DAT entry that matched it: the
// entry's ROM name ("Tetris (World) (Rev 1).gb"), else its game's name and
// .gb, made safe for every system's file names whichever system runs, so a
// name made on Linux is one Windows can copy too:
// - a character Windows bars from names (/ \ : * ? " < > |), a control byte
//   and a byte of 0x80 and above (names go through the system's narrow calls,
//   which on Windows are no UTF-8) become '_', as the title rule has them;
// - a leading dot becomes '_', so the dump is never a hidden file;
// - trailing dots and spaces go, which Windows drops on its own;
// - a name Windows takes for a device (CON, NUL, COM1, LPT9 ..., with any
//   extension) gets a leading '_';
// - a name that does not end in .gb or .gbc gets .gb, so the checker reads
//   it as a ROM image; a long one is cut to dat_file_name_max bytes, its
//   extension kept.
#ifndef QUORVANTIL_CHECK_DAT_FILE_NAME_H
#define QUORVANTIL_CHECK_DAT_FILE_NAME_H

#include "dat_index.h"

#include <cstddef>
#include <string>

constexpr std::size_t dat_file_name_max = 200;

// "" when nothing of the name is left.
std::string dat_file_name(const DatEntry &entry);

#endif
