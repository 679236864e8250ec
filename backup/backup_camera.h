// camera: a Game Boy Camera save's photos as PNG files, drawn by camera/
// (camera_album: which photos, their names, the contact sheet).
//
// Each photo the album lists is written to `out`, then album.png, each a
// `file` event (roles photo and sheet, with what it holds in words: "photo
// 1 of the album, from slot 3", "free slot 4", "contact sheet of 3
// pictures").  A damaged album list (a place above 29, one place given
// twice) is a WARN line event, and the photos it cannot place are named by
// slot; when no picture written looks like a photo
// (camera_picture_looks_like_photo) a BAD line says so and the export is
// exit 1.  Files of an earlier export in the folder that this one did not
// write are `file` events of role earlier after it (`clean` removes them
// first).  A stop ends with 130 and no picture half written.  `scale`
// enlarges every pixel to a K x K square.  Each file is written
// atomically; the folder is made when missing.
//
// From the cartridge, its save is dumped first, to FILE or the console's
// name, as dump-ram does (an untitled Camera needs FILE), then exported; a
// cartridge that is no Camera is refused before anything is dumped.
#ifndef QUORVANTIL_BACKUP_CAMERA_H
#define QUORVANTIL_BACKUP_CAMERA_H

#include "backup_job.h"
#include "reader_header.h"

#include <string>

struct BackupCameraOptions {
    std::string file; // the save; from the cartridge, where its dump goes ("" for the default)
    std::string out;  // the folder for the PNGs
    int scale = 1;
    bool all = false;     // the free slots too
    bool clean = false;   // remove an earlier export's photos from `out` first
    bool from_cartridge = false; // for the front end: which of the two jobs it runs
    bool replace = false; // from the cartridge: as dump-ram's --replace
};

// The scale's range (1 to camera_scale_max): false with the refusal.
bool backup_camera_options_check(const BackupCameraOptions &options, std::string *refusal);

// `out` checked before the port opens or the save is read: a folder, or
// missing with a folder above it to make it in; a link to nothing is named.
// False after saying why.
bool backup_camera_folder_check(const BackupJob &job, const BackupCameraOptions &options);

// The save at options.file exported.
BackupExit backup_camera_export(const BackupJob &job, const BackupCameraOptions &options);
// The cartridge's save dumped, then exported.
BackupExit backup_camera_from_cartridge(const BackupJob &job, const ReaderHeader &header,
                                        const BackupCameraOptions &options);

#endif
