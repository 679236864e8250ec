// The file a dump goes to, replaced atomically: a dump never destroys the
// file that stood at its name before.
//
// dump_file_begin checks that the name can be replaced (no folder stands
// there) and creates a new temporary file beside it, exclusively and never
// through an existing name or link.  The bytes go there.  dump_file_commit
// flushes and syncs it and renames it over the name in one atomic step, so
// the name holds either the earlier file or the whole new one, and whatever
// stood there (a symlink included) is replaced, never followed.
// dump_file_discard removes the temporary file and leaves the name as it
// was.  After commit or discard no temporary file is left.
#ifndef QUORVANTIL_DUMP_FILE_H
#define QUORVANTIL_DUMP_FILE_H

#include "reader_dump.h"

#include <cstddef>
#include <string>

struct DumpFile {
    std::string path;      // the name the dump replaces when it commits
    std::string temp_path; // the temporary file beside it, "" when none is open
    int fd = -1;           // the temporary file, -1 when none is open
    int error = 0;         // errno of the first failed write, 0 while all is well
    long long written = 0; // bytes taken so far
};

// Creates the temporary file for `path`.  False, with the reason, when the
// name cannot be replaced or nothing can be created beside it.
bool dump_file_begin(DumpFile *dump, const std::string &path, std::string *reason);

// Appends the bytes; false once any write has failed (dump->error says why).
bool dump_file_write(DumpFile *dump, const unsigned char *bytes, std::size_t count);

// Syncs the temporary file and renames it over the name.  On any failure it
// discards the temporary file, leaves the name as it was and gives the
// reason (that of the first failed write, if one failed).
bool dump_file_commit(DumpFile *dump, std::string *reason);

// Removes the temporary file; the name keeps what it held.  Safe to call
// when nothing is open.
void dump_file_discard(DumpFile *dump);

// The reader_dump sink that writes into `dump`.
DumpSink dump_file_sink(DumpFile *dump);

// Writes the whole buffer to `path` through a temporary file and an atomic
// rename, as a dump does.
bool dump_file_write_whole(const std::string &path, const unsigned char *bytes,
                           std::size_t size, std::string *reason);

#endif
