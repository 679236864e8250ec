// The file a dump goes to, replaced atomically: a dump never destroys the
// file that stood at its name before.
//
// dump_file_begin checks, before the reader is asked anything, what the
// system lets it check: that the name can be replaced (no folder or device
// stands there, the file is not read-only, the folder takes a new file and,
// when shared and sticky, lets this user replace the name).  A symbolic link
// at the name is written through: the file it leads to is the target, and
// a link to nothing or to anything but a file is refused.  Then it creates
// a new temporary file beside the target, exclusively and never through an
// existing name or link.  The bytes go there.  dump_file_commit gives it the
// target's permission bits, syncs it and renames it over the target in one
// atomic step, so the target holds either the earlier file or the whole new
// one.  Should that rename still fail, the whole dump is kept under a
// visible name beside the target (MYGAME.new.gb, MYGAME.new-2.gb ...), or
// where it is when even that fails, and the reason says where.
// dump_file_discard removes the temporary file and leaves the name as it
// was.  A temporary file that cannot be removed is named in left_path.
#ifndef QUORVANTIL_DUMP_FILE_H
#define QUORVANTIL_DUMP_FILE_H

#include "platform_file.h"
#include "reader_dump.h"

#include <cstddef>
#include <string>

struct DumpFile {
    std::string path;      // the name the dump replaces when it commits
    std::string target;    // the file replaced: path, or where a link at path leads
    std::string temp_path; // the temporary file beside it, "" when none is open
    int fd = -1;           // the temporary file, -1 when none is open
    PlatformFileError error; // of the first failed write, none while all is well
    long long written = 0; // bytes taken so far
    bool exists = false;   // something stood at the name when the dump began
    bool refused = false;  // begin refused to replace what stands at the name
    std::string kept_path; // after a failed replace: where the whole dump is
    std::string left_path; // a temporary file that could not be removed
    PlatformFileError left_error; // and why not
};

// Creates the temporary file for `path`.  False, with the reason, when the
// name cannot be replaced (dump->refused) or nothing can be created beside
// it.
bool dump_file_begin(DumpFile *dump, const std::string &path, std::string *reason);

// Appends the bytes; false once any write has failed (dump->error says why).
bool dump_file_write(DumpFile *dump, const unsigned char *bytes, std::size_t count);

// Syncs the temporary file and renames it over the target.  When a write,
// the sync or the close failed, it discards the temporary file, leaves the
// name as it was and gives the reason (that of the first failed write, if
// one failed).  When only the rename failed it keeps the dump (kept_path)
// and the reason ends by saying where it is.
bool dump_file_commit(DumpFile *dump, std::string *reason);

// After a commit: true when the name no longer leads to the file the dump
// replaced (a link at it re-pointed or removed while the dump ran).  The
// dump went to the file the name led to when it began, dump.target.
bool dump_file_moved(const DumpFile &dump);

// Removes the temporary file; the name keeps what it held.  Safe to call
// when nothing is open.
void dump_file_discard(DumpFile *dump);

// "Can not remove NAME: reason" for a temporary file discard could not
// remove, "" when none is left.
std::string dump_file_leftover_text(const DumpFile &dump);

// The reader_dump sink that writes into `dump`.
DumpSink dump_file_sink(DumpFile *dump);

// Writes the whole buffer to `path` through a temporary file and an atomic
// rename, as a dump does.
bool dump_file_write_whole(const std::string &path, const unsigned char *bytes,
                           std::size_t size, std::string *reason);

#endif
