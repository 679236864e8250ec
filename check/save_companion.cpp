#include "save_companion.h"

#include "image_file.h"
#include "platform_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Changes the ASCII letters A to Z alone, so the result does not depend on the locale and other
// bytes stay as they are.
std::string companion_lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The name of a path as the file calls take it, "" for none.
std::string companion_name(const fs::path &path)
{
    std::string name;
    return platform_names_of_path(path, &name) ? name : std::string();
}

// A ROM image named `stem` (already lower case) before its extension.
bool companion_named(const fs::path &path, const std::string &stem)
{
    return image_is_rom_name(companion_name(path.filename())) &&
           companion_lower(companion_name(path.stem())) == stem;
}

// NAME.gb as the client writes it, else the first other match in name order,
// so the same folder always gives the same answer.
std::string companion_beside(const fs::path &save, const std::string &stem)
{
    const fs::path folder = save.has_parent_path() ? save.parent_path() : fs::path(".");
    std::vector<std::string> names;
    std::error_code failure;
    for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure))
        if (companion_named(entry->path(), stem))
            names.push_back(companion_name(entry->path().filename()));
    if (names.empty())
        return "";
    std::sort(names.begin(), names.end());
    const std::string exact = companion_name(save.stem()) + ".gb";
    const std::string &name =
        std::find(names.begin(), names.end(), exact) != names.end() ? exact : names.front();
    return save.has_parent_path() ? companion_name(save.parent_path() / platform_names_path(name))
                                  : name;
}

} // namespace

std::string save_companion_find(const std::string &save_path,
                                const std::vector<std::string> &command_line_paths)
{
    const fs::path save = platform_names_path(save_path);
    const std::string stem = companion_lower(companion_name(save.stem()));
    std::vector<std::string> roms;
    for (const std::string &path : command_line_paths)
        if (image_is_rom_name(path))
            roms.push_back(path);
    for (const std::string &rom : roms)
        if (companion_named(platform_names_path(rom), stem))
            return rom;
    const std::string beside = companion_beside(save, stem);
    if (!beside.empty())
        return beside;
    return roms.size() == 1 ? roms.front() : "";
}
