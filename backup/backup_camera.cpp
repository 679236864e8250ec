/*
 * Turns a Game Boy Camera save into one PNG per photo plus a contact sheet, reporting each file as
 * an event. The cartridge route tests the header's type, dumps the save to a file and then joins
 * the file route, which reads that file and passes its bytes to one export routine. There the
 * save's size and photo list are settled before the folder is touched; then come the optional
 * removal of earlier files, the pictures one by one and the sheet. The folder and option checks
 * change nothing on disk, so they can run ahead of all this.
 */
#include "backup_camera.h"

#include "backup_dump.h"
#include "backup_files.h"
#include "camera_album.h"
#include "camera_save.h"
#include "header_info.h"
#include "platform_names.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Writes one picture: done, or what stopped it after saying why.  A stop
// while the picture was made (a large contact sheet takes seconds) writes
// nothing of it.
BackupExit camera_write(const BackupJob &job, const std::string &path,
                        const CameraPicture &picture, int scale)
{
    BackupBytes png;
    const bool made = camera_png(picture, scale, &png);
    // The stop is tested before `made`, so an interruption is reported as one even when the
    // picture also failed.
    if (backup_stopped(job)) {
        backup_error(job, "interrupted: %s not written", path.c_str());
        return BackupExit::interrupted;
    }
    if (!made) {
        backup_error(job, "can not make the picture %s", path.c_str());
        return BackupExit::file;
    }
    std::string reason;
    if (!backup_file_write(path, png, &reason)) {
        backup_error(job, "can not write %s: %s", path.c_str(), reason.c_str());
        return BackupExit::file;
    }
    return BackupExit::done;
}

// Returns false every time, so that a caller can report the refusal and return it in one
// expression.
bool camera_folder_refused(const BackupJob &job, const std::string &out, const std::string &why)
{
    backup_error(job, "can not use the folder %s: %s", out.c_str(), why.c_str());
    return false;
}

bool camera_folder(const BackupJob &job, const std::string &out)
{
    std::error_code error;
    const std::filesystem::path folder = platform_names_path(out);
    std::filesystem::create_directories(folder, error);
    // create_directories returns false for a folder that already exists, so its result is ignored:
    // the error code and the second look decide. When something else stands there without an
    // error, the message falls back to "not a folder".
    if (!error && std::filesystem::is_directory(folder, error))
        return true;
    return camera_folder_refused(job, out, error ? error.message() : "not a folder");
}

// The files an export writes that stand in the folder: those of an earlier
// export, by name.
std::vector<std::string> camera_earlier_files(const std::string &out)
{
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened gives an empty list, and an error on the way ends the list
    // early; neither is reported.
    for (std::filesystem::directory_iterator entry(platform_names_path(out), error), end;
         !error && entry != end; entry.increment(error)) {
        std::string name;
        if (!platform_names_of_path(entry->path().filename(), &name))
            continue;
        // symlink_status does not follow links, so a link with a photo's name is listed even when
        // it leads to a folder; a real folder of that name is not.
        std::error_code kind;
        if (camera_photo_name(name) &&
            entry->symlink_status(kind).type() != std::filesystem::file_type::directory)
            names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the removals and the events come in a stable
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

// The earlier export's files removed before this one writes.
bool camera_clean(const BackupJob &job, const std::string &out)
{
    int removed = 0;
    // The names are collected in full before the first removal, so the folder is not changed while
    // it is being iterated.
    for (const std::string &name : camera_earlier_files(out)) {
        std::error_code error;
        // remove gives false without an error when the file is already gone, which does not stop
        // the cleaning; only a real error does.
        if (!std::filesystem::remove(platform_names_path(out + "/" + name), error) && error) {
            backup_error(job, "can not remove %s/%s: %s", out.c_str(), name.c_str(),
                         error.message().c_str());
            return false;
        }
        ++removed;
    }
    if (removed > 0)
        backup_note(job, "Removed %d %s of an earlier export from %s", removed,
                    removed == 1 ? "file" : "files", out.c_str());
    return true;
}

BackupExit camera_export_save(const BackupJob &job, const std::string &file,
                              const BackupBytes &save, const BackupCameraOptions &options)
{
    // The size must match exactly, since everything below reads albums and slots out of these
    // bytes.
    if (save.size() != camera_save_bytes) {
        backup_error(job, "%s holds %zu bytes, a Game Boy Camera's save %zu: not a Camera save",
                     file.c_str(), save.size(), camera_save_bytes);
        return BackupExit::file;
    }
    // The album's list, when damaged, in the checker's form: the photos it
    // cannot place are still written, named by their slots.
    const std::string damage = camera_album_damage_text(camera_album_damage(save));
    if (!damage.empty())
        backup_line(job, CheckLine{file, "camera", CheckStatus::warn,
                                   damage + "; those photos are named by slot"});
    const std::vector<CameraPhoto> photos = camera_photos(save, options.all);
    // This comes before the folder is made or cleaned, so a save without photos costs no file of
    // an earlier export. It counts as done, not as a failure.
    if (photos.empty()) {
        backup_note(job, "%s: no photo in the album (--all writes the free slots too)",
                    file.c_str());
        return BackupExit::done;
    }
    if (!camera_folder(job, options.out))
        return BackupExit::file;
    if (options.clean && !camera_clean(job, options.out))
        return BackupExit::file;
    // Listed after the cleaning and before the first write: any later and this export's own files
    // would be taken for earlier ones.
    std::vector<std::string> earlier = camera_earlier_files(options.out);
    std::vector<CameraPicture> pictures;
    bool photo_like = false;
    for (const CameraPhoto &photo : photos) {
        // A stop comes between files and while one is made; those written
        // stay whole.
        if (backup_stopped(job))
            return BackupExit::interrupted;
        // Each picture is kept after it is written, because the contact sheet is drawn from all of
        // them.
        pictures.push_back(camera_slot_picture(save, photo.slot));
        // One picture that looks like a photo is enough for the whole save; once found, the test
        // is not run again.
        photo_like = photo_like || camera_picture_looks_like_photo(pictures.back().shades);
        const std::string path = options.out + "/" + photo.name;
        const BackupExit written = camera_write(job, path, pictures.back(), options.scale);
        if (written != BackupExit::done)
            return written;
        // A name just written over is no longer a leftover. What remains in the list at the end
        // was not replaced by a photo of this export.
        earlier.erase(std::remove(earlier.begin(), earlier.end(), photo.name), earlier.end());
        // Place and slot count from 0 but are shown from 1: place 4 in slot 11 reads "photo 5 of
        // the album, from slot 12", while a negative place in that slot reads "free slot 12".
        backup_file_described(job, BackupFileRole::photo, path,
                         photo.place >= 0 ? "photo " + std::to_string(photo.place + 1) +
                                                " of the album, from slot " +
                                                std::to_string(photo.slot + 1)
                                          : "free slot " + std::to_string(photo.slot + 1));
    }
    const std::string path = options.out + "/" + camera_sheet_name;
    const BackupExit written = camera_write(job, path, camera_sheet(pictures), options.scale);
    if (written != BackupExit::done)
        return written;
    backup_file_described(job, BackupFileRole::sheet, path,
                     "contact sheet of " + std::to_string(pictures.size()) +
                         (pictures.size() == 1 ? " picture" : " pictures"));
    // Files beside this export's that it did not write: an earlier one's.
    for (const std::string &name : earlier)
        backup_file_described(job, BackupFileRole::earlier, options.out + "/" + name,
                         "left from before, not written by this export (--clean removes it)");
    // Judged only after everything is written, so the pictures stay in the folder to be looked at
    // although the export ends as failed.
    if (!photo_like) {
        backup_line(job, CheckLine{file, "camera", CheckStatus::bad,
                                   "no photo looks like one: each picture is one shade or noise; "
                                   "a save of another game, or a bad dump?"});
        return BackupExit::failed;
    }
    return BackupExit::done;
}

} // namespace

bool backup_camera_folder_check(const BackupJob &job, const BackupCameraOptions &options)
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
    // The link itself is examined here, not what it leads to; a plain exists test would report a
    // dangling link as a missing folder.
    const fs::file_status link = fs::symlink_status(folder, error);
    if (fs::is_symlink(link) && !fs::exists(fs::status(folder, error))) {
        const fs::path target = fs::read_symlink(folder, error);
        return camera_folder_refused(job, out,
                                     "it is a link to nothing (" + name_of(target) + ")");
    }
    // is_directory follows links, so a link to a folder is accepted.
    if (fs::exists(link))
        return fs::is_directory(folder, error) || camera_folder_refused(job, out, "not a folder");
    // Missing, it is made at the export; what stands above it must be a
    // folder to make it in.
    fs::path above = folder.parent_path();
    // Climbs to the nearest thing that exists: for a/b/c with only a present, it tries a/b, then
    // stops at a. A bare name such as photos has no parent, leaves `above` empty and passes. A
    // dangling link on the way also ends the climb, and is then refused as not a folder.
    while (!above.empty() && !fs::exists(fs::symlink_status(above, error)))
        above = above.parent_path();
    if (!above.empty() && !fs::is_directory(above, error))
        return camera_folder_refused(job, out, name_of(above) + " is not a folder");
    return true;
}

BackupExit backup_camera_export(const BackupJob &job, const BackupCameraOptions &options)
{
    BackupBytes save;
    std::string reason;
    if (!backup_file_read_save(options.file, &save, &reason)) {
        backup_error(job, "can not read %s: %s", options.file.c_str(), reason.c_str());
        return BackupExit::file;
    }
    return camera_export_save(job, options.file, save, options);
}

BackupExit backup_camera_from_cartridge(const BackupJob &job, const ReaderHeader &header,
                                        const BackupCameraOptions &options)
{
    if (header.type_code != camera_cartridge_type) {
        backup_error(job, "the cartridge is no Game Boy Camera: its type is %s, not 0x%02X",
                     header_type_text(header.type_code).c_str(), camera_cartridge_type);
        return BackupExit::failed;
    }
    // As dump-ram: an untitled Camera's save needs FILE, and a default name
    // holding another save is kept.
    std::string file;
    // `file` receives the name the dump really went to, which can differ from options.file, as
    // when that is empty. A dump that fails its size check ends here and is not exported.
    const BackupExit status = backup_dump_ram(job, header, options.file, options.replace, &file);
    if (status != BackupExit::done)
        return status;
    // The options are const, so a copy carries the dump's name; folder, scale and the other
    // choices stay as given.
    BackupCameraOptions from_file = options;
    from_file.file = file;
    return backup_camera_export(job, from_file);
}

bool backup_camera_options_check(const BackupCameraOptions &options, std::string *refusal)
{
    // Both ends are allowed, and `refusal` is written only when the answer is false.
    if (options.scale >= 1 && options.scale <= camera_scale_max)
        return true;
    *refusal = "--scale takes 1 to " + std::to_string(camera_scale_max) + ", not " +
               std::to_string(options.scale);
    return false;
}
