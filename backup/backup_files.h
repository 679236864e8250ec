// Files of the backup jobs: the names they pick and the comparisons it makes.
//
// FILE defaults to the console's transfer name of the title, in the working
// directory.  A save's backup lies beside it as
// <stem>.backup-YYYYMMDD-HHMMSS.sav, local time, with -2, -3 ... added
// before .sav should that name be taken already, so no backup is replaced.
#ifndef QUORVANTIL_BACKUP_FILES_H
#define QUORVANTIL_BACKUP_FILES_H

#include "backup_job.h"

#include <ctime>
#include <string>
#include <vector>

using BackupBytes = std::vector<unsigned char>;

// The console's name for the title's dump: ".gb" or ".sav" after it.
std::string backup_file_default(const std::string &title, const char *extension);

// True for a title that names no file: empty, or spaces alone.
bool backup_title_untitled(const std::string &title);

// An untitled cartridge's ROM is named after the CRC32 of its image,
// "untitled-1A2B3C4D.gb", so two such cartridges keep apart even when their
// headers hold the same checksums (homebrew often leaves them 00 00).
std::string backup_file_untitled_rom(const BackupBytes &image);

// A default name that already holds a different image (another cartridge
// with the same title, another save) is left alone: the name to write
// `image` to is then the first free of NAME-2.gb, NAME-3.gb ..., after
// saying so (one of those that holds this image already is taken again).
// `file` itself when nothing is there, the same bytes, or a symbolic link,
// which is there to be written through.
std::string backup_file_keep_both(const BackupJob &job, const std::string &file,
                                  const BackupBytes &image);

// The save's default name into *file; false, after saying so, for an untitled
// cartridge (backup_title_untitled), whose header tells it from no other: it
// needs FILE.
bool backup_file_default_save(const BackupJob &job, const std::string &title, std::string *file);

// The backup name for `file` at `when` (the first free one).
std::string backup_file_backup_name(const std::string &file, std::time_t when);

// `file` with ".TAG" before its extension: rom.gb and "read-2", rom.read-2.gb.
std::string backup_file_tagged_name(const std::string &file, const std::string &tag);

// Writes the image to `path` atomically (dump_file): the name holds the
// earlier file or the whole new one, never a part.  False with the reason.
bool backup_file_write(const std::string &path, const BackupBytes &bytes, std::string *reason);

// Reads a save whole (save_file), refusing what is no save: not a regular
// file, empty, unreadable, larger than any save.  False with the reason.
bool backup_file_read_save(const std::string &path, BackupBytes *save, std::string *reason);

// Where two images part: the first differing offset (-1 when they are the
// same) and how many bytes differ, a length difference counting each byte
// that only one of them has.
struct BackupDifference {
    long long first = -1;
    long long count = 0;
};
BackupDifference backup_bytes_compare(const BackupBytes &a, const BackupBytes &b);
// "byte differs" or "bytes differ", after the count.
const char *backup_differ_words(long long count);

#endif
