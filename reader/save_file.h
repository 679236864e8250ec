// Reading a save image whole before the reader hears anything.
//
// An upload erases the cartridge's save as it goes, so the file must be
// known good first: it is read completely into memory, and a path that is
// not a regular file, a read that fails, an empty file or a file far larger
// than any Game Boy save is refused.  The open never waits, not on a FIFO
// nor on a device.
#ifndef QUORVANTIL_SAVE_FILE_H
#define QUORVANTIL_SAVE_FILE_H

#include <cstddef>
#include <string>
#include <vector>

// A Game Boy save is at most 128 KiB; eight times that leaves room for
// saves with extra data appended by emulators, and no more is ever a save.
constexpr std::size_t SAVE_FILE_MAX = 1024 * 1024;

// Fills *save with the whole file.  False, with the reason, on any refusal;
// *save is then empty.
bool save_file_read(const std::string &path, std::vector<unsigned char> *save,
                    std::string *reason);

#endif
