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
// dump-rom runs the checker on the image before it takes FILE (header and
// global checksums, the size against the ROM code, over-read, the boot logo,
// the stuck-line scan, and with --dat the DATs' entry) and prints its lines;
// the checks read it from a temporary file beside FILE.  An image that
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
#ifndef QUORVANTIL_CLI_DUMP_H
#define QUORVANTIL_CLI_DUMP_H

#include "check_files.h"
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
    bool reads_until_agree = false; // --reads auto: stop at two whole reads the same
    bool keep_reads = false;
    bool replace = false; // a default name's different image is replaced, not kept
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

// For an untitled cartridge, whose name follows its image: false after
// saying why the working folder takes no dump.
bool cli_dump_untitled_check();

// "interrupted: FILE left as it was" ("nothing was written" for no name yet).
void cli_dump_interrupted_say(const std::string &file);

// Each returns the exit status.  An interruption stops a dump before its
// file is written: the name keeps what it held.
// `dats` (loaded from options.dats) is handed on to the checker.
CliExit cli_dump_rom(int port, const ReaderHeader &header, const CliDumpRomOptions &options,
                     DatIndex *dats);
// `file` "" for the default name; one holding a different image is kept
// unless `replace` (cli_file_keep_both).
// *written, when given, names the file that holds the dump ("" for none).
CliExit cli_dump_ram(int port, const ReaderHeader &header, std::string file, bool replace,
                     std::string *written = nullptr);

// Dumps with `command` into *image, showing progress as `label` of
// `expected` bytes (0: unknown).  Done; interrupted when an interruption
// stopped it; failed, after saying so and with *image empty, when the
// reader sent more than reader_dump_most allows.
CliExit cli_dump_bytes(int port, const char *command, const char *label, long long expected,
                       CliBytes *image);

// What confirms that an image is the cartridge's whole ROM, whatever its
// own global checksum says: a DAT entry matching every digest it lists, or
// two whole reads (each of the header's full size) byte for byte the image.
// One rule for --twice, --retries and --reads.
struct CliImageEvidence {
    bool dat_confirmed = false;
    bool whole = false;  // the image is of the header's full size
    int reads_equal = 0; // whole reads that are byte for byte the image
};
bool cli_image_confirmed(const CliImageEvidence &evidence);

// Names the dump after the DAT entry it matches on every digest listed:
// *file becomes the entry's ROM name made safe, and the output says so;
// returns the entry as the dat: line names it, "" (and *file as it was)
// when none matches.
std::string cli_dump_dat_name(const CheckRun &check, const CliBytes &image, std::string *file);

// What follows a dump that was not whole (the rest of a dump a stall split,
// say) is read until the line falls silent and dropped, so that it cannot
// open the next dump; a reader that never falls silent is given up on at
// the dumps' bound.  The bytes drained.
long long cli_dump_drain(int port, long long expected);

// The DAT entry that proves a whole read on CRC32 and a strong digest, as
// the dat: line names it ("" for none): such a read needs no second one.
std::string cli_dump_dat_proof(const CheckRun &check, const CliBytes &image);

// The global line for a wrong global checksum that the caller's reads
// settle: WARN when they confirm the image, else BAD; between the checker's
// lines.
void cli_dump_global_settle(CheckReport *report, bool confirmed);

// Checks a ROM image bound for `file` without touching what stands there:
// the image goes to a temporary file beside it, which the checker reads as
// `file` and which is removed again.  False, after saying why, when no
// temporary file could be written (*report then holds nothing).
bool cli_dump_rom_check(const std::string &file, const CliBytes &image, const CheckRun &check,
                        CheckReport *report, CheckFileFacts *facts);

// Where a checked ROM image of the header's full size goes: one that ends
// with exit 0 (`passed`) replaces FILE; any other is kept beside an earlier
// file as <stem>.unverified<extension> (numbered as the other kept names
// are), and takes the name only where nothing stood.  *placed names the
// file.  Done, or what stopped it, after saying why.
CliExit cli_dump_rom_place(const std::string &file, const CliBytes &image, bool passed,
                           std::string *placed);

// Keeps an image shorter than the header's `expected` bytes beside `file`
// (<stem>.short<extension>), the name left as it was; *kept names it.
// Done, or failed after saying why.
CliExit cli_dump_short_keep(const std::string &file, const CliBytes &image, long long expected,
                            std::string *kept);

#endif
