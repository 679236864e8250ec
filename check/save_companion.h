// Finding the ROM image whose header gives a save image's expected size.
// A ROM image of the save's own name comes first, as the client names a
// cartridge's two dumps: one on the command line (in any folder), else one
// beside the save.  The name matches without regard to case and with .gb or
// .gbc, so GAME.GBC goes with game.sav.  Only when neither exists does the
// only ROM image on the command line stand in.
#ifndef QUORVANTIL_CHECK_SAVE_COMPANION_H
#define QUORVANTIL_CHECK_SAVE_COMPANION_H

#include <string>
#include <vector>

// The companion's path, or "" when there is none.
std::string save_companion_find(const std::string &save_path,
                                const std::vector<std::string> &command_line_paths);

#endif
