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
// .short-2 ...), named in the message; both are exit 1.
//
// dump-rom then runs the checker on the file (header and global checksums,
// the size against the ROM code, over-read, the boot logo, and with --dat
// the DATs' entry) and prints its lines.  With
// --retries N a failed check starts the dump again, N more times at most:
// the first dump that passes is kept, or the last when none does.  With
// --twice an attempt dumps a second time, whatever the checks said, and
// passes only when both dumps are the same, byte for byte; a difference names
// the first differing offset.  Two reads that agree (the --twice pair, or an
// attempt and an earlier one) show the cartridge holds that image, so a
// wrong global checksum is then only a warning; the result line comes last,
// after them.  An untitled cartridge's dump is named after the global
// checksum of its first dump.
//
// dump-ram checks the image's size against the header's RAM code, in the
// checker's form.  A cartridge whose header gives it no save RAM is exit 1
// before READRAM, and no file is made.
#ifndef QUORVANTIL_CLI_DUMP_H
#define QUORVANTIL_CLI_DUMP_H

#include "check_report.h"
#include "cli_files.h"
#include "cli_output.h"
#include "dat_index.h"
#include "reader_header.h"

#include <string>
#include <vector>

struct CliDumpRomOptions {
    std::string file; // "" for the console's name
    int retries = 0;
    bool twice = false;
    std::vector<std::string> dats; // DAT files to look the dump up in
    int reads = 0;                 // 3 to 9: that many reads and a vote (cli_reads)
    bool keep_reads = false;
    bool no_dat = false;           // --no-dat: not even the DAT folder's
    bool dats_from_folder = false; // the DATs are the DAT folder's, none given
    bool name_title = false;       // --name title: no FILE is the title's name, DAT or not
};

// Without --dat or --no-dat, the DAT folder's DATs as the options' DATs.
void cli_dump_rom_dats_choose(CliDumpRomOptions *options);

// Loads the DATs before the reader is asked anything; false after saying
// which one given with --dat cannot be used (one of the DAT folder's that
// cannot is said, and the dump goes on without it).
bool cli_dump_rom_dats_load(const CliDumpRomOptions &options, DatIndex *dats);

// A FILE given on the command line, checked before the reader hears
// anything: false after saying why it cannot take a dump (a folder or a
// device at the name, a folder that takes no new file).
bool cli_dump_target_check(const std::string &file);

// Each returns the exit status.  An interruption stops a dump before its
// file is written: the name keeps what it held.
// `dats` (loaded from options.dats) is handed on to the checker.
CliExit cli_dump_rom(int port, const ReaderHeader &header, const CliDumpRomOptions &options,
                     DatIndex *dats);
CliExit cli_dump_ram(int port, const ReaderHeader &header, std::string file);

// Dumps with `command` into *image, showing progress as `label` of
// `expected` bytes (0: unknown).  False when an interruption stopped it.
bool cli_dump_bytes(int port, const char *command, const char *label, long long expected,
                    CliBytes *image);

// The global line for a wrong global checksum that the caller's reads
// settle: WARN when they agree, else BAD; between the checker's lines.
void cli_dump_global_settle(CheckReport *report, bool reads_agree);

#endif
