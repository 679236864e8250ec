// camera: a Game Boy Camera save's photos as PNG files (camera_save holds
// the save's layout).
//
// One PNG per photo in the album, named by its place counted from 1
// (photo-01.png for place 0), and album.png, a contact sheet of them all in
// album order, six across on black.  With `all` the free slots are written
// too, as free-slot-NN.png by slot counted from 1, and join the sheet after
// the album's photos: a deleted photo is often still there.  A damaged
// album list (a place above 29, one place given twice) is reported as a
// WARN line, and the photos it cannot place are named by slot
// (photo-slot-NN.png, photo-NN-slot-MM.png for the later of two); when no
// picture written looks like a photo (camera_picture_looks_like_photo) the
// export is exit 1.  Files of an earlier export in the folder that this one
// did not write are listed after it (`clean` removes them first).  An
// interruption ends with 130 and no picture half written.  `scale`
// enlarges every pixel to a K x K square.  Pictures are 8-bit gray, shade 0
// white to 3 black.  Each file is written atomically; the folder is made
// when missing.
//
// With from_cartridge the cartridge's save is dumped first, to FILE or the
// console's name, as dump-ram does (an untitled Camera needs FILE), then
// exported; a cartridge that is no Camera is refused before anything is
// dumped.
#ifndef QUORVANTIL_CLI_CAMERA_H
#define QUORVANTIL_CLI_CAMERA_H

#include "backup_files.h"
#include "cli_output.h"
#include "reader_header.h"

#include <string>
#include <vector>

struct CliCameraOptions {
    std::string file; // the save; with from_cartridge, where its dump goes ("" for the default)
    std::string out;  // the folder for the PNGs
    int scale = 1;
    bool all = false;
    bool clean = false;   // remove an earlier export's photos from `out` first
    bool from_cartridge = false;
    bool replace = false; // with from_cartridge: as dump-ram's --replace
};

constexpr int cli_camera_scale_max = 16;

// A photo to write: its slot, its place in the album (-1 for a free
// slot), and the file's name.
struct CliCameraPhoto {
    int slot;
    int place;
    std::string name;
};

// The photos of a whole save in album order, then (with `all`) the free
// slots by number.
std::vector<CliCameraPhoto> cli_camera_photos(const BackupBytes &save, bool all);

// --out checked before the port opens or the save is read: a folder, or
// missing with a folder above it to make it in; a link to nothing is named.
// False after saying why.
bool cli_camera_folder_check(const CliCameraOptions &options);

// Each returns the exit status.
CliExit cli_camera_export(const CliCameraOptions &options);
CliExit cli_camera_from_cartridge(int port, const ReaderHeader &header,
                                  const CliCameraOptions &options);

#endif
