// dump-rom and dump-ram, and the in-memory dump that write-ram's backup and
// read-back use too.
//
// A dump runs the console's loop (the command, no pause while data flows,
// the end after 2.45 s of silence) into memory; the image is then written
// to its file atomically, so a failed or interrupted run never leaves half a
// file under the name, nor destroys what stood there.  As in the console the
// temporary file is made before the reader hears the command.  A dump that
// brought nothing leaves the name as it was; one shorter than the header's
// size does too, and is kept beside it as <stem>.short<extension> (then
// .short-2 ...), named in the message and a `short` file event; both are
// exit 1.  Every file written or kept is a file event (backup_job.h).
//
// dump-rom runs the checker on the image before it takes FILE (header and
// global checksums, the size against the ROM code, over-read, the boot logo,
// the stuck-line scan, and with --dat the DATs' entry) and reports its
// lines; the checks read it from a temporary file beside FILE.  An image that
// passes replaces FILE; one that ends with exit 1 is kept beside an earlier
// file as <stem>.unverified<extension> and takes the name only where nothing
// stood, so a bad dump never destroys a good one.  With --retries N a failed
// check starts the dump again, N more times at most: the first dump that
// passes is placed, or the last whole one when none does.  With --twice an
// attempt dumps a second time, whatever the checks said, and passes only
// when both dumps are the same, byte for byte; a difference names the first
// differing offset.  Two whole reads that are the image (the --twice pair,
// or an attempt and an earlier one) show the cartridge holds it, so a wrong
// global checksum is then only a warning, unless the image shows a stuck
// line, which reads the same wrong image every time; the result line comes
// last, after them.  An untitled cartridge's dump is named after the CRC32
// of its first dump.  A default name is checked before READROM; when it
// holds a different image, that is left alone and the dump goes to
// NAME-2.gb (the first free number) unless --replace.
//
// dump-ram checks the image's size against the header's RAM code, in the
// checker's form; a save longer than that is kept beside an earlier file as
// unverified, never over it.  A cartridge whose header gives it no save RAM
// is exit 1 before READRAM, and no file is made.
#ifndef QUORVANTIL_BACKUP_DUMP_H
#define QUORVANTIL_BACKUP_DUMP_H

#include "backup_files.h"
#include "backup_image.h"
#include "backup_job.h"
#include "dat_index.h"
#include "reader_header.h"

#include <string>
#include <vector>

struct BackupDumpRomOptions {
    std::string file; // "" for the console's name
    int retries = 0;
    bool twice = false;
    std::vector<std::string> dats; // DAT files to look the dump up in
    int reads = 0;                 // 3 to 9: that many reads and a vote (backup_reads.h)
    bool reads_until_agree = false; // --reads auto: stop at two whole reads the same
    bool keep_reads = false;
    bool replace = false; // a default name's different image is replaced, not kept
    bool no_dat = false;           // --no-dat: not even the DAT folder's
    bool dats_from_folder = false; // the DATs are the DAT folder's, none given
    bool name_title = false;       // --name title: no FILE is the title's name, DAT or not
};

// What every front end refuses alike, before anything else: retries from 0
// to 100, --reads neither with --twice nor with --retries, --keep-reads only
// with --reads.  False with the refusal.
bool backup_dump_rom_options_check(const BackupDumpRomOptions &options, std::string *refusal);
// --name as given: "dat" (a DAT entry's name where one matches) or "title".
// False with the refusal.
bool backup_dump_rom_naming(const std::string &text, BackupDumpRomOptions *options,
                            std::string *refusal);

// Without --dat or --no-dat, the DAT folder's DATs as the options' DATs.
void backup_dump_rom_dats_choose(const BackupJob &job, BackupDumpRomOptions *options);

// Loads the DATs before the reader is asked anything; false after saying
// which one given with --dat cannot be used (one of the DAT folder's that
// cannot is said, and the dump goes on without it).
bool backup_dump_rom_dats_load(const BackupJob &job, const BackupDumpRomOptions &options,
                               DatIndex *dats);

// For an untitled cartridge, whose name follows its image: false after
// saying why the working folder takes no dump.
bool backup_dump_untitled_check(const BackupJob &job);

// Each returns the exit status.  An interruption stops a dump before its
// file is written: the name keeps what it held.
// `dats` (loaded from options.dats) is handed on to the checker.
BackupExit backup_dump_rom(const BackupJob &job, const ReaderHeader &header,
                           const BackupDumpRomOptions &options, DatIndex *dats);
// `file` "" for the default name; one holding a different image is kept
// unless `replace` (backup_file_keep_both).
// *written, when given, names the file that holds the dump ("" for none).
BackupExit backup_dump_ram(const BackupJob &job, const ReaderHeader &header,
                           const std::string &file, bool replace, std::string *written = nullptr);

#endif
