#include "save_companion.h"

#include "image_file.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string save_companion_find(const std::string &save_path,
                                const std::vector<std::string> &command_line_paths)
{
    const fs::path save_stem = fs::path(save_path).stem();
    std::vector<std::string> roms;
    for (const std::string &path : command_line_paths)
        if (image_kind_of(path) == ImageKind::rom)
            roms.push_back(path);
    for (const std::string &rom : roms)
        if (fs::path(rom).stem() == save_stem)
            return rom;
    if (roms.size() == 1)
        return roms.front();
    const fs::path beside = fs::path(save_path).replace_extension(".gb");
    std::error_code ignored;
    return fs::is_regular_file(beside, ignored) ? beside.string() : "";
}
