// Files of quorvantil-cli: the names it picks and the comparisons it makes.
//
// FILE defaults to the console's transfer name of the title, in the working
// directory.  A save's backup lies beside it as
// <stem>.backup-YYYYMMDD-HHMMSS.sav, local time, with -2, -3 ... added
// before .sav should that name be taken already, so no backup is replaced.
#ifndef QUORVANTIL_CLI_FILES_H
#define QUORVANTIL_CLI_FILES_H

#include <ctime>
#include <string>
#include <vector>

using CliBytes = std::vector<unsigned char>;

// The console's name for the title's dump: ".gb" or ".sav" after it.
std::string cli_file_default(const std::string &title, const char *extension);

// True for a title that names no file: empty, or spaces alone.
bool cli_title_untitled(const std::string &title);

// An untitled cartridge's ROM is named after the CRC32 of its image,
// "untitled-1A2B3C4D.gb", so two such cartridges keep apart even when their
// headers hold the same checksums (homebrew often leaves them 00 00).
std::string cli_file_untitled_rom(const CliBytes &image);

// A default name that already holds a different image (another cartridge
// with the same title, another save) is left alone: the name to write
// `image` to is then the first free of NAME-2.gb, NAME-3.gb ..., after
// saying so (one of those that holds this image already is taken again).
// `file` itself when nothing is there, the same bytes, or a symbolic link,
// which is there to be written through.
std::string cli_file_keep_both(const std::string &file, const CliBytes &image);

// The save's default name into *file; false, after saying so, for an untitled
// cartridge (cli_title_untitled), whose header tells it from no other: it
// needs FILE.
bool cli_file_default_save(const std::string &title, std::string *file);

// The backup name for `file` at `when` (the first free one).
std::string cli_file_backup_name(const std::string &file, std::time_t when);

// `file` with ".TAG" before its extension: rom.gb and "read-2", rom.read-2.gb.
std::string cli_file_tagged_name(const std::string &file, const std::string &tag);

// Writes the image to `path` atomically (dump_file): the name holds the
// earlier file or the whole new one, never a part.  False with the reason.
bool cli_file_write(const std::string &path, const CliBytes &bytes, std::string *reason);

// Reads a save whole (save_file), refusing what is no save: not a regular
// file, empty, unreadable, larger than any save.  False with the reason.
bool cli_file_read_save(const std::string &path, CliBytes *save, std::string *reason);

// Where two images part: the first differing offset (-1 when they are the
// same) and how many bytes differ, a length difference counting each byte
// that only one of them has.
struct CliDifference {
    long long first = -1;
    long long count = 0;
};
CliDifference cli_bytes_compare(const CliBytes &a, const CliBytes &b);
// "byte differs" or "bytes differ", after the count.
const char *cli_differ_words(long long count);

#endif
