#include "backup_files.h"

#include "dump_beside.h"
#include "dump_file.h"
#include "platform_names.h"
#include "save_file.h"
#include "transfer_name.h"
#include "zip_archive.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

std::string backup_file_default(const std::string &title, const char *extension)
{
    char name[TRANSFER_NAME_MAX_LEN + 1];
    transfer_name_make(title.c_str(), extension, transfer_name_windows_rules, name);
    return name;
}

bool backup_title_untitled(const std::string &title)
{
    return transfer_name_untitled(title.c_str());
}

std::string backup_file_untitled_rom(const BackupBytes &image)
{
    // The CRC32 DATs list, so an untitled dump's name can be looked up.
    char name[32];
    std::snprintf(name, sizeof name, "untitled-%08X.gb",
                  static_cast<unsigned>(zip_crc32(image.data(), image.size())));
    return name;
}

bool backup_file_default_save(const BackupJob &job, const std::string &title, std::string *file)
{
    if (backup_title_untitled(title)) {
        backup_error(job, "the cartridge has no title, so its save has no name of its own; name the FILE");
        return false;
    }
    *file = backup_file_default(title, ".sav");
    return true;
}

namespace {

// Anything at the name, a link to nothing included.
bool backup_file_name_taken(const std::string &path)
{
    std::error_code error;
    return std::filesystem::symlink_status(platform_names_path(path), error).type() !=
           std::filesystem::file_type::not_found;
}

// True when a file at `path` (or where a link there leads) holds other
// bytes than `image`; what cannot be read counts as other too, so it is
// never replaced unseen.  Nothing there, or no regular file (which the
// dump's own checks refuse), is false.
bool backup_file_holds_other(const std::string &path, const BackupBytes &image)
{
    std::error_code error;
    const std::filesystem::path name = platform_names_path(path);
    if (!std::filesystem::is_regular_file(name, error))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(name, error);
    if (error || size != image.size())
        return true;
    std::ifstream in(name, std::ios::binary);
    BackupBytes held(image.size());
    in.read(reinterpret_cast<char *>(held.data()), static_cast<std::streamsize>(held.size()));
    return !in || held != image;
}

} // namespace

std::string backup_file_keep_both(const BackupJob &job, const std::string &file,
                                  const BackupBytes &image)
{
    // A link at the name was put there to be written through (a save
    // linked into an emulator's folder): the user chose its target.
    std::error_code error;
    if (std::filesystem::is_symlink(
            std::filesystem::symlink_status(platform_names_path(file), error)) ||
        !backup_file_holds_other(file, image))
        return file;
    const std::size_t dot = dump_beside_extension_at(file);
    const std::string stem = file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    std::string other;
    // A numbered name that holds this very image already is this image's:
    // dumping one cartridge again makes no new file.
    for (int number = 2;; ++number) {
        other = stem + "-" + std::to_string(number) + extension;
        std::error_code error;
        if (!backup_file_name_taken(other) ||
            (std::filesystem::is_regular_file(platform_names_path(other), error) &&
                                            !backup_file_holds_other(other, image)))
            break;
    }
    backup_error(job, "%s already holds a different image (another cartridge or save of the same "
              "title?); it is left as it was, and this dump goes to %s (--replace replaces it)",
              file.c_str(), other.c_str());
    return other;
}

std::string backup_file_backup_name(const std::string &file, std::time_t when)
{
    char stamp[32];
    std::tm local = *std::localtime(&when);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string stem = file.substr(0, dump_beside_extension_at(file));
    std::string base = stem + ".backup-" + stamp;
    std::string name = base + ".sav";
    for (int again = 2; backup_file_name_taken(name); ++again)
        name = base + "-" + std::to_string(again) + ".sav";
    return name;
}

std::string backup_file_tagged_name(const std::string &file, const std::string &tag)
{
    const std::size_t extension = dump_beside_extension_at(file);
    if (extension == std::string::npos)
        return file + "." + tag;
    return file.substr(0, extension) + "." + tag + file.substr(extension);
}

BackupDifference backup_bytes_compare(const BackupBytes &a, const BackupBytes &b)
{
    BackupDifference difference;
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        if (difference.first < 0)
            difference.first = static_cast<long long>(i);
        ++difference.count;
    }
    const std::size_t longer = a.size() > b.size() ? a.size() : b.size();
    if (longer > common) {
        if (difference.first < 0)
            difference.first = static_cast<long long>(common);
        difference.count += static_cast<long long>(longer - common);
    }
    return difference;
}

bool backup_file_write(const std::string &path, const BackupBytes &bytes, std::string *reason)
{
    return dump_file_write_whole(path, bytes.data(), bytes.size(), reason);
}

bool backup_file_read_save(const std::string &path, BackupBytes *save, std::string *reason)
{
    return save_file_read(path, save, reason);
}

const char *backup_differ_words(long long count)
{
    return count == 1 ? "byte differs" : "bytes differ";
}
