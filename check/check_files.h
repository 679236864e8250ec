// The checks of one file, chosen by its kind, from one scan of it: a ROM
// image gets its header decoded and checked and its size checked; a save
// image gets its size
// checked against the RAM size code of its ROM image; every readable file
// gets its CRC32, MD5, SHA-1 and SHA-256, and, when DATs were loaded, one
// line saying which entry of theirs it is, if any.  A save with a clock
// footer (types 0x0F and 0x10: the RAM size and 44 or 48 bytes, as emulators
// write them) has the size it should.
#ifndef QUORVANTIL_CHECK_CHECK_FILES_H
#define QUORVANTIL_CHECK_CHECK_FILES_H

#include "check_report.h"
#include "dat_index.h"

#include <string>
#include <vector>

struct CheckRun {
    std::vector<std::string> paths; // every file named, among which a save finds its ROM
    bool dat_wanted;                // --dat was given, whether or not a DAT loaded
    DatIndex dats;
    // The caller compares reads of the cartridge and settles a wrong global
    // checksum itself (dump-rom's --twice and --retries).
    bool global_left_to_reads = false;
};

// Reports every check of `path`, then its result; returns its verdict.
CheckVerdict check_file(const std::string &path, const CheckRun &run);

// The same without the result line, for a caller with lines of its own to
// add first: the file's report so far, which report_file_end then closes.
// *global_left is set when the global checksum is wrong and left to the
// caller's reads.
CheckReport check_file_lines(const std::string &path, const CheckRun &run, bool *global_left);

// What the lines found that a dump's caller decides on.
struct CheckFileFacts {
    bool global_left = false;   // the global checksum is wrong and left to the reads
    bool dat_confirmed = false; // a DAT entry matches every digest it lists
    bool line_sign = false;     // the image shows a stuck line or is one value
};

// check_file_lines on the file at `read_path` (a dump's temporary file),
// reported and judged by its kind as `shown_path`, the name it is going to.
CheckReport check_file_lines_as(const std::string &read_path, const std::string &shown_path,
                                const CheckRun &run, CheckFileFacts *facts);

#endif
