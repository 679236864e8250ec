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
    // The reports are held for the caller to print (check_report.h).
    bool held = false;
};

// What a collection's summary needs of each file checked.
struct CheckFacts {
    std::string path;             // as its lines name it
    bool save = false;            // a save image, which no DAT lists
    bool digested = false;        // read whole: the size and digests are its
    unsigned long long size = 0;
    FileDigests digests = {};
    CheckVerdict verdict = CheckVerdict::passed;
};

// The DAT entry an image in memory is, as a dat: line names it ("\"Game\"
// (DAT)"), when it matches on every digest the entry lists: *match says
// which.  *confirms is set when the entry lists CRC32 and SHA-1 or SHA-256
// too, so that it proves the image whole, as a second read would.  False
// when no entry matches so, or the image cannot be digested.
bool check_dat_entry_of(const CheckRun &run, const std::vector<unsigned char> &image,
                        DatMatch *match, std::string *named, bool *confirms);

// What joins an archive's path and a member's name in the lines:
// "games/tetris.zip:Tetris (World).gb".
extern const char check_zip_separator;

// True when `path` ends in .zip, in any case.
bool check_is_zip_name(const std::string &path);

// The reports of each member of the .zip at `path` (folders left out), in
// the archive's order, each closed by its result line; an archive that
// cannot be read is one report of its own, a "zip:" ERROR.  A member's save
// finds its ROM image among the archive's members.
// The members' facts, when `facts` is given, go there in the same order.
std::vector<CheckReport> check_zip(const std::string &path, const CheckRun &run,
                                   std::vector<CheckFacts> *facts = nullptr);

// Reports every check of `path`, then its result; returns its verdict.
CheckVerdict check_file(const std::string &path, const CheckRun &run);

// The same without the result line, for a caller with lines of its own to
// add first: the file's report so far, which report_file_end then closes.
// *global_left is set when the global checksum is wrong and left to the
// caller's reads.
CheckReport check_file_lines(const std::string &path, const CheckRun &run, bool *global_left);

// What the lines found that a dump's caller decides on.
struct CheckFileFacts {
    bool global_left = false; // the global checksum is wrong and left to the reads
    // The DAT entry that confirms the image, matching every digest it lists
    // (CRC32 and a strong one among them), as the dat: line names it; "" for
    // none.
    std::string dat_entry;
};

// check_file_lines on the file at `read_path` (a dump's temporary file),
// reported and judged by its kind as `shown_path`, the name it is going to.
CheckReport check_file_lines_as(const std::string &read_path, const std::string &shown_path,
                                const CheckRun &run, CheckFileFacts *facts);

// The file's report, closed by its result line, and its facts.
CheckReport check_file_facts(const std::string &path, const CheckRun &run, CheckFacts *facts);

#endif
