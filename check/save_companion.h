// Finding the ROM image whose header gives a save image's expected size.
// In order: a ROM image on the command line with the same name before the
// extension (in any folder); else the only ROM image on the command line;
// else NAME.gb beside the save, as the client names a cartridge's two dumps.
#ifndef QUORVANTIL_CHECK_SAVE_COMPANION_H
#define QUORVANTIL_CHECK_SAVE_COMPANION_H

#include <string>
#include <vector>

// The companion's path, or "" when there is none.
std::string save_companion_find(const std::string &save_path,
                                const std::vector<std::string> &command_line_paths);

#endif
