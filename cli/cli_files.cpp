/*
 * Builds file names for dumps, saves and backups, compares images in memory, and passes whole-file
 * reads and writes to the dump and save modules. The functions share no state. The naming
 * functions only return strings and create nothing; of them, the backup name alone looks at the
 * disk.
 */
#include "cli_files.h"

#include "cli_output.h"
#include "dump_beside.h"
#include "dump_file.h"
#include "rom_header.h"
#include "save_file.h"
#include "transfer_name.h"

#include <cstdio>

#include <sys/stat.h>

std::string cli_file_default(const std::string &title, const char *extension)
{
    char name[TRANSFER_NAME_MAX_LEN + 1];
    transfer_name_make(title.c_str(), extension, transfer_name_windows_rules, name);
    return name;
}

std::string cli_file_untitled_rom(const CliBytes &image)
{
    // Below this size the two checksum bytes may not be there to index.
    if (image.size() < rom_header_end)
        return "untitled.gb";
    char name[32];
    std::snprintf(name, sizeof name, "untitled-%02X%02X.gb", image[rom_global_checksum_offset],
                  image[rom_global_checksum_offset + 1]);
    return name;
}

bool cli_file_default_save(const std::string &title, std::string *file)
{
    if (title.empty()) {
        cli_error("the cartridge has no title, so its save has no name of its own; name the FILE");
        return false;
    }
    *file = cli_file_default(title, ".sav");
    return true;
}

namespace {

bool cli_file_exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

std::string cli_file_backup_name(const std::string &file, std::time_t when)
{
    char stamp[32];
    std::tm local = *std::localtime(&when);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // A name without an extension gives npos, which substr takes as "to the end", so the whole
    // name becomes the stem.
    std::string stem = file.substr(0, dump_beside_extension_at(file));
    std::string base = stem + ".backup-" + stamp;
    std::string name = base + ".sav";
    // The unnumbered name counts as the first, so rom.backup-20240102-030405.sav is followed by
    // rom.backup-20240102-030405-2.sav.
    for (int again = 2; cli_file_exists(name); ++again)
        name = base + "-" + std::to_string(again) + ".sav";
    return name;
}

std::string cli_file_tagged_name(const std::string &file, const std::string &tag)
{
    const std::size_t extension = dump_beside_extension_at(file);
    // substr throws when it starts at npos, so a name without an extension must return before the
    // split below.
    if (extension == std::string::npos)
        return file + "." + tag;
    return file.substr(0, extension) + "." + tag + file.substr(extension);
}

CliDifference cli_bytes_compare(const CliBytes &a, const CliBytes &b)
{
    CliDifference difference;
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        if (difference.first < 0)
            difference.first = static_cast<long long>(i);
        ++difference.count;
    }
    const std::size_t longer = a.size() > b.size() ? a.size() : b.size();
    // The shared part is already counted; the tail adds its length. Sizes 4 and 6 with equal
    // starts give first 4 and count 2; had byte 1 differed too, first 1 and count 3.
    if (longer > common) {
        if (difference.first < 0)
            difference.first = static_cast<long long>(common);
        difference.count += static_cast<long long>(longer - common);
    }
    return difference;
}

bool cli_file_write(const std::string &path, const CliBytes &bytes, std::string *reason)
{
    return dump_file_write_whole(path, bytes.data(), bytes.size(), reason);
}

bool cli_file_read_save(const std::string &path, CliBytes *save, std::string *reason)
{
    return save_file_read(path, save, reason);
}

const char *cli_differ_words(long long count)
{
    return count == 1 ? "byte differs" : "bytes differ";
}
