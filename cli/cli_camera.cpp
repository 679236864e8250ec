/*
 * Exports a Game Boy Camera save as PNG files, one for each chosen slot and one contact sheet.
 * Both entry points meet in camera_export_save: one reads the save from a file, the other dumps it
 * from the cartridge first and then reads that file back. Slots are chosen and named, then each is
 * decoded to shades (0 to 3), enlarged to gray bytes, encoded in memory and written; the shades
 * are kept for the sheet. The folder is made, and cleaned if asked, only once the save has the
 * right size and something to write. The folder and picture helpers print their own reason when
 * they fail, so their callers only pass the status on.
 */
#include "cli_camera.h"

#include "camera_save.h"
#include "header_info.h"
#include "platform_interrupt.h"
#include "backup_dump.h"
#include "cli_events.h"
#include "cli_output.h"
#include "platform_names.h"

#include <algorithm>
#include <string>
#include <cstdio>
#include <filesystem>
#include <system_error>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

constexpr int album_across = 6;
// Counted before enlarging: at scale 4 the gap is 16 pixels wide in the PNG.
constexpr int album_gap = 4;             // pixels of black around each photo
// A shade, not a gray byte: the sheet is composed in shades and passes through gray_of_shade like
// a single photo, where 3 becomes 0x00.
constexpr unsigned char album_back = 3;  // black
const unsigned char gray_of_shade[4] = {0xFF, 0xAA, 0x55, 0x00};

// `format` must take exactly one int. The longest name used here, photo-slot-NN.png, is well
// inside the buffer; snprintf would cut a longer one.
std::string camera_name(const char *format, int number)
{
    char name[40];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

// The callback stb hands its encoded bytes to, with the target buffer as `context`. The bytes are
// copied because stb frees its own buffer afterwards, and they are appended, so the target must
// start empty.
void camera_png_take(void *context, void *data, int size)
{
    BackupBytes *png = static_cast<BackupBytes *>(context);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    png->insert(png->end(), bytes, bytes + size);
}

// An 8-bit gray picture of `shades` (0-3, width x height) enlarged `scale`
// times; nothing when it is empty.
std::vector<unsigned char> cli_camera_gray(const std::vector<unsigned char> &shades, int width,
                                           int height, int scale)
{
    // The cast comes first so that the whole product is computed as size_t, not int. A width or
    // height of 0 gives an empty picture, which cli_camera_png refuses.
    std::vector<unsigned char> gray(static_cast<std::size_t>(width) * height * scale * scale);
    const std::size_t row = static_cast<std::size_t>(width) * scale;
    // Each target pixel takes the shade at its own coordinates divided by `scale`: at scale 2 and
    // width 128, target x 5, y 3 reads index 1 * 128 + 2 = 130. The mask keeps the lookup inside
    // the four-entry table.
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x)
            gray[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x)] =
                gray_of_shade[shades[static_cast<std::size_t>((y / scale) * width + x / scale)] & 3];
    return gray;
}

// The contact sheet of the photos' shades, each camera_width x
// camera_height, as shades again; its size in *width and *height.
std::vector<unsigned char> cli_camera_album(const std::vector<std::vector<unsigned char>> &photos,
                                            int *width, int *height)
{
    const int count = static_cast<int>(photos.size());
    // Fewer than six photos make a narrower sheet, not one with empty columns.
    const int across = std::min(count, album_across);
    // Rounded up: 6 photos give 11 / 6 = 1 row, 7 give 12 / 6 = 2. The size then counts one gap
    // before each photo and one after the last.
    const int down = (count + album_across - 1) / album_across;
    *width = across * (camera_width + album_gap) + album_gap;
    *height = down * (camera_height + album_gap) + album_gap;
    std::vector<unsigned char> sheet(static_cast<std::size_t>(*width) * *height, album_back);
    // The remainder is the column and the quotient the row: index 7 stands in column 1 of row 1.
    // Places left over in the last row keep the background.
    for (int index = 0; index < count; ++index) {
        const int left = album_gap + (index % album_across) * (camera_width + album_gap);
        const int top = album_gap + (index / album_across) * (camera_height + album_gap);
        // Copied row by row, because a photo's rows follow each other directly while the sheet's
        // are *width apart.
        for (int y = 0; y < camera_height; ++y)
            std::copy_n(photos[static_cast<std::size_t>(index)].begin() + y * camera_width,
                        camera_width,
                        sheet.begin() + (top + y) * *width + left);
    }
    return sheet;
}

// A PNG of an 8-bit gray picture.
bool cli_camera_png(const std::vector<unsigned char> &gray, int width, int height, BackupBytes *png)
{
    png->clear();
    // The 1 is one gray channel, and the last `width` is the bytes from one row to the next.
    return !gray.empty() &&
           stbi_write_png_to_func(camera_png_take, png, width, height, 1, gray.data(), width) != 0;
}

// Writes one picture of shades: done, or what stopped it after saying
// why.  An interruption while the picture was made (a large contact sheet
// takes seconds) writes nothing of it.
CliExit camera_write(const std::string &path, const std::vector<unsigned char> &shades, int width,
                     int height, int scale)
{
    BackupBytes png;
    const bool made = cli_camera_png(cli_camera_gray(shades, width, height, scale), width * scale,
                                     height * scale, &png);
    // Tested before `made`, so an interruption is reported as one even when the encoding failed
    // too.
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

// Always false, so that a check can say why and refuse in one return statement.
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
    // is_directory follows links, so a link to a folder will do. When neither call set an error,
    // what stands there is simply not a folder.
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
    // A folder that cannot be opened, or read to its end, gives the names found so far and no
    // message.
    for (std::filesystem::directory_iterator entry(platform_names_path(out), error), end;
         !error && entry != end; entry.increment(error)) {
        std::string name;
        if (!platform_names_of_path(entry->path().filename(), &name))
            continue;
        // rfind from position 0 can match only at the start, so it is a prefix test.
        // photo-03-slot-07.png passes; album.png does not, so it is neither cleaned nor listed as
        // left over.
        const bool ours = (name.rfind("photo-", 0) == 0 || name.rfind("free-slot-", 0) == 0) &&
                          name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
        // Separate from `error`, which the loop tests: one entry whose type cannot be read must
        // not end the listing.
        std::error_code kind;
        // The type is the entry's own, not that of a link's target, so a link with such a name
        // counts and a folder does not.
        if (ours && entry->symlink_status(kind).type() != std::filesystem::file_type::directory)
            names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the messages the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// --clean: the earlier export's files removed before this one writes.
bool camera_clean(const std::string &out)
{
    int removed = 0;
    // The names are collected before the first removal, so the folder does not change while it is
    // being listed. The first failure stops the loop; files already removed stay removed.
    for (const std::string &name : camera_earlier_files(out)) {
        std::error_code error;
        // remove also returns false, without an error, for a file that is already gone; that is no
        // failure here.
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
    // Without the flush a piped stdout could hold the warning back while the pictures are made.
    std::fflush(stdout);
}

// Returns done also when there is nothing to write. A later failure or interruption leaves the
// pictures already written in the folder.
CliExit camera_export_save(const std::string &file, const BackupBytes &save,
                           const CliCameraOptions &options)
{
    // Checked before anything looks into the save's contents.
    if (save.size() != camera_save_bytes) {
        cli_error("%s holds %zu bytes, a Game Boy Camera's save %zu: not a Camera save",
                  file.c_str(), save.size(), camera_save_bytes);
        return CliExit::file;
    }
    camera_damage_say(file, save);
    const std::vector<CliCameraPhoto> photos = cli_camera_photos(save, options.all);
    // Returns before the folder is made or cleaned, so earlier pictures survive a save without
    // photos.
    if (photos.empty()) {
        cli_message("%s: no photo in the album (--all writes the free slots too)", file.c_str());
        return CliExit::done;
    }
    if (!camera_folder(options.out))
        return CliExit::file;
    if (options.clean && !camera_clean(options.out))
        return CliExit::file;
    // Listed after the cleaning and before the first write; each name written is struck off, and
    // what remains is reported at the end. With photo-01 to photo-03 there and two photos now,
    // photo-03.png remains.
    std::vector<std::string> earlier = camera_earlier_files(options.out);
    std::vector<std::vector<unsigned char>> pictures;
    bool photo_like = false;
    for (const CliCameraPhoto &photo : photos) {
        // Ctrl-C stops between files and while one is made; those written
        // stay whole.
        if (platform_interrupt_requested())
            return CliExit::interrupted;
        pictures.push_back(camera_slot_shades(save, photo.slot));
        // One picture that looks like a photo is enough; once found, the rest are not tested.
        photo_like = photo_like || camera_picture_looks_like_photo(pictures.back());
        const std::string path = options.out + "/" + photo.name;
        const CliExit written =
            camera_write(path, pictures.back(), camera_width, camera_height, options.scale);
        if (written != CliExit::done)
            return written;
        earlier.erase(std::remove(earlier.begin(), earlier.end(), photo.name), earlier.end());
        if (photo.place >= 0)
            platform_names_printf(stdout, "%s: photo %d of the album, from slot %d\n", path.c_str(), photo.place + 1,
                        photo.slot + 1);
        else
            platform_names_printf(stdout, "%s: free slot %d\n", path.c_str(), photo.slot + 1);
    }
    int width = 0, height = 0;
    const std::vector<unsigned char> album = cli_camera_album(pictures, &width, &height);
    const std::string path = options.out + "/album.png";
    const CliExit written = camera_write(path, album, width, height, options.scale);
    if (written != CliExit::done)
        return written;
    platform_names_printf(stdout, "%s: contact sheet of %zu %s\n", path.c_str(), pictures.size(),
                pictures.size() == 1 ? "picture" : "pictures");
    // Files beside this export's that it did not write: an earlier one's.
    for (const std::string &name : earlier)
        platform_names_printf(stdout, "%s: left from before, not written by this export (--clean removes it)\n",
                    cli_shown(options.out + "/" + name).c_str());
    std::fflush(stdout);
    // Judged last, so the pictures are there to look at although the status is failed.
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

// Free slots are gathered apart, so that sorting by place cannot put their -1 ahead of the album.
std::vector<CliCameraPhoto> cli_camera_photos(const BackupBytes &save, bool all)
{
    std::vector<CliCameraPhoto> photos, free;
    for (int slot = 0; slot < camera_slots; ++slot) {
        // Negative means a free slot, below camera_slots a place in the album, and anything higher
        // a damaged entry.
        const int place = camera_slot_place(save, slot);
        // A place no album has: the photo is named by its slot.
        if (place >= camera_slots)
            photos.push_back({slot, place, camera_name("photo-slot-%02d.png", slot + 1)});
        else if (place >= 0)
            photos.push_back({slot, place, camera_name("photo-%02d.png", place + 1)});
        else if (all)
            free.push_back({slot, -1, camera_name("free-slot-%02d.png", slot + 1)});
    }
    // Stable, so photos sharing a place stay in slot order, which the renaming below relies on.
    // Places no album has sort to the end.
    std::stable_sort(photos.begin(), photos.end(),
                     [](const CliCameraPhoto &a, const CliCameraPhoto &b) { return a.place < b.place; });
    // A table that gives one place twice: the later slot keeps its own name.
    for (std::size_t i = 1; i < photos.size(); ++i)
        if (photos[i].place == photos[i - 1].place && photos[i].place < camera_slots)
            photos[i].name = camera_name("photo-%02d", photos[i].place + 1) +
                             camera_name("-slot-%02d.png", photos[i].slot + 1);
    photos.insert(photos.end(), free.begin(), free.end());
    return photos;
}

// Only looks and creates nothing; camera_folder makes the folder at the export and can still fail.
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
    // symlink_status looks at the link itself. status alone would call a link to nothing missing,
    // and the search below would then accept it.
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
    // Climbs to the nearest ancestor that exists: for a/b/c with only `a` there, it stops at `a`.
    // A bare name such as `photos` has an empty parent, meaning the current folder, and is
    // accepted.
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

// The type is checked from the header already read, so a wrong cartridge costs no dump.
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
    // The caller's options stay as they are; the copy names the file the dump reports, since
    // options.file may be empty.
    CliCameraOptions from_file = options;
    from_file.file = file;
    return cli_camera_export(from_file);
}
