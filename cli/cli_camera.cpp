#include "cli_camera.h"

#include "camera_album.h"
#include "camera_save.h"
#include "header_info.h"
#include "platform_interrupt.h"
#include "backup_dump.h"
#include "backup_files.h"
#include "cli_events.h"
#include "cli_output.h"
#include "platform_names.h"

#include <algorithm>
#include <string>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Writes one picture of shades: done, or what stopped it after saying
// why.  An interruption while the picture was made (a large contact sheet
// takes seconds) writes nothing of it.
CliExit camera_write(const std::string &path, const CameraPicture &picture, int scale)
{
    BackupBytes png;
    const bool made = camera_png(picture, scale, &png);
    if (platform_interrupt_requested()) {
        cli_error("interrupted: %s not written", path.c_str());
        return CliExit::interrupted;
    }
    if (!made) {
        cli_error("can not make the picture %s", path.c_str());
        return CliExit::file;
    }
    std::string reason;
    if (!backup_file_write(path, png, &reason)) {
        cli_error("can not write %s: %s", path.c_str(), reason.c_str());
        return CliExit::file;
    }
    return CliExit::done;
}

bool camera_folder_refused(const std::string &out, const std::string &why)
{
    cli_error("can not use the folder %s: %s", out.c_str(), why.c_str());
    return false;
}

bool camera_folder(const std::string &out)
{
    std::error_code error;
    const std::filesystem::path folder = platform_names_path(out);
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error))
        return true;
    return camera_folder_refused(out, error ? error.message() : "not a folder");
}

// The files an export writes, photo-*.png and free-slot-*.png, that stand
// in the folder: those of an earlier export, by name.
std::vector<std::string> camera_earlier_files(const std::string &out)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(platform_names_path(out), error), end;
         !error && entry != end; entry.increment(error)) {
        std::string name;
        if (!platform_names_of_path(entry->path().filename(), &name))
            continue;
        const bool ours = camera_photo_name(name);
        std::error_code kind;
        if (ours && entry->symlink_status(kind).type() != std::filesystem::file_type::directory)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// --clean: the earlier export's files removed before this one writes.
bool camera_clean(const std::string &out)
{
    int removed = 0;
    for (const std::string &name : camera_earlier_files(out)) {
        std::error_code error;
        if (!std::filesystem::remove(platform_names_path(out + "/" + name), error) && error) {
            cli_error("can not remove %s/%s: %s", out.c_str(), name.c_str(),
                      error.message().c_str());
            return false;
        }
        ++removed;
    }
    if (removed > 0)
        cli_message("Removed %d %s of an earlier export from %s", removed,
                    removed == 1 ? "file" : "files", out.c_str());
    return true;
}

// The album's list, when damaged, in the checker's form: the photos it
// cannot place are still written, named by their slots.
void camera_damage_say(const std::string &file, const BackupBytes &save)
{
    const std::string damage = camera_album_damage_text(camera_album_damage(save));
    if (damage.empty())
        return;
    platform_names_printf(stdout, "%s: camera: WARN %s; those photos are named by slot\n", cli_shown(file).c_str(),
                damage.c_str());
    std::fflush(stdout);
}

CliExit camera_export_save(const std::string &file, const BackupBytes &save,
                           const CliCameraOptions &options)
{
    if (save.size() != camera_save_bytes) {
        cli_error("%s holds %zu bytes, a Game Boy Camera's save %zu: not a Camera save",
                  file.c_str(), save.size(), camera_save_bytes);
        return CliExit::file;
    }
    camera_damage_say(file, save);
    const std::vector<CameraPhoto> photos = camera_photos(save, options.all);
    if (photos.empty()) {
        cli_message("%s: no photo in the album (--all writes the free slots too)", file.c_str());
        return CliExit::done;
    }
    if (!camera_folder(options.out))
        return CliExit::file;
    if (options.clean && !camera_clean(options.out))
        return CliExit::file;
    std::vector<std::string> earlier = camera_earlier_files(options.out);
    std::vector<CameraPicture> pictures;
    bool photo_like = false;
    for (const CameraPhoto &photo : photos) {
        // Ctrl-C stops between files and while one is made; those written
        // stay whole.
        if (platform_interrupt_requested())
            return CliExit::interrupted;
        pictures.push_back(camera_slot_picture(save, photo.slot));
        photo_like = photo_like || camera_picture_looks_like_photo(pictures.back().shades);
        const std::string path = options.out + "/" + photo.name;
        const CliExit written = camera_write(path, pictures.back(), options.scale);
        if (written != CliExit::done)
            return written;
        earlier.erase(std::remove(earlier.begin(), earlier.end(), photo.name), earlier.end());
        if (photo.place >= 0)
            platform_names_printf(stdout, "%s: photo %d of the album, from slot %d\n", path.c_str(), photo.place + 1,
                        photo.slot + 1);
        else
            platform_names_printf(stdout, "%s: free slot %d\n", path.c_str(), photo.slot + 1);
    }
    const std::string path = options.out + "/" + camera_sheet_name;
    const CliExit written = camera_write(path, camera_sheet(pictures), options.scale);
    if (written != CliExit::done)
        return written;
    platform_names_printf(stdout, "%s: contact sheet of %zu %s\n", path.c_str(), pictures.size(),
                pictures.size() == 1 ? "picture" : "pictures");
    // Files beside this export's that it did not write: an earlier one's.
    for (const std::string &name : earlier)
        platform_names_printf(stdout, "%s: left from before, not written by this export (--clean removes it)\n",
                    cli_shown(options.out + "/" + name).c_str());
    std::fflush(stdout);
    if (!photo_like) {
        platform_names_printf(stdout, "%s: camera: BAD no photo looks like one: each picture is one shade or noise; "
                    "a save of another game, or a bad dump?\n",
                    cli_shown(file).c_str());
        std::fflush(stdout);
        return CliExit::failed;
    }
    return CliExit::done;
}

} // namespace

bool cli_camera_folder_check(const CliCameraOptions &options)
{
    namespace fs = std::filesystem;
    const std::string &out = options.out;
    std::error_code error;
    const fs::path folder = platform_names_path(out);
    // A path as the messages hold names.
    auto name_of = [](const fs::path &path) {
        std::string name;
        return platform_names_of_path(path, &name) ? name : std::string("?");
    };
    const fs::file_status link = fs::symlink_status(folder, error);
    if (fs::is_symlink(link) && !fs::exists(fs::status(folder, error))) {
        const fs::path target = fs::read_symlink(folder, error);
        return camera_folder_refused(out, "it is a link to nothing (" + name_of(target) + ")");
    }
    if (fs::exists(link))
        return fs::is_directory(folder, error) || camera_folder_refused(out, "not a folder");
    // Missing, it is made at the export; what stands above it must be a
    // folder to make it in.
    fs::path above = folder.parent_path();
    while (!above.empty() && !fs::exists(fs::symlink_status(above, error)))
        above = above.parent_path();
    if (!above.empty() && !fs::is_directory(above, error))
        return camera_folder_refused(out, name_of(above) + " is not a folder");
    return true;
}

CliExit cli_camera_export(const CliCameraOptions &options)
{
    BackupBytes save;
    std::string reason;
    if (!backup_file_read_save(options.file, &save, &reason)) {
        cli_error("can not read %s: %s", options.file.c_str(), reason.c_str());
        return CliExit::file;
    }
    return camera_export_save(options.file, save, options);
}

CliExit cli_camera_from_cartridge(int port, const ReaderHeader &header,
                                  const CliCameraOptions &options)
{
    if (header.type_code != camera_cartridge_type) {
        cli_error("the cartridge is no Game Boy Camera: its type is %s, not 0x%02X",
                  header_type_text(header.type_code).c_str(), camera_cartridge_type);
        return CliExit::failed;
    }
    // As dump-ram: an untitled Camera's save needs FILE, and a default name
    // holding another save is kept.
    std::string file;
    CliTextSink sink;
    const CliExit status =
        backup_dump_ram(cli_events_job(port, &sink), header, options.file, options.replace, &file);
    if (status != CliExit::done)
        return status;
    CliCameraOptions from_file = options;
    from_file.file = file;
    return cli_camera_export(from_file);
}
