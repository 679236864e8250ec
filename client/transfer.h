// The console's two transfers between the reader and a file in the working
// directory, on the shared loops of reader_dump and reader_upload.
//
// write_to_file sends a dump command and appends every byte the reader sends
// to the file until the line has been silent for 50 polls in a row.
// read_from_file sends the save-upload command and answers each request with
// the next 64 bytes of the file.  Both show the progress meter: a '#' per poll
// with data and a "32K" style mark at each further 32768 bytes received.
#ifndef QUORVANTIL_TRANSFER_H
#define QUORVANTIL_TRANSFER_H

#include "reader_protocol.h"
#include "reader_upload.h"

struct ProgressMeter {
    long long total = 0; // bytes received so far
    int next_mark = 1;   // multiple of 32768 still to be announced
};

// One poll's worth of progress: '#', maybe a mark, then a flush.
void progress_step(ProgressMeter *meter, int count);

// Returns true when the dump is in the file.  The bytes go to a temporary
// file that replaces the file of that name only when the dump has ended
// well; else the earlier file stays and the console says why: the name
// cannot be replaced (nothing is then sent), a write failed, no byte came,
// or the dump was interrupted.
bool write_to_file(const char *path, const char *command);

// Returns true when the reader took the save and said "END".  A save file
// that cannot be read whole is refused before anything is sent; an upload
// that ends otherwise says how far it got.
bool read_from_file(const char *path, const char *command);

#endif
