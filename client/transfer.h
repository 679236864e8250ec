// The two transfers between the reader and a file in the working directory.
//
// write_to_file sends a dump command and appends every byte the reader sends
// to the file until the line has been silent for 50 polls in a row, 50 ms
// apart.  read_from_file sends the save-upload command and answers each poll
// that brings a request with the next 64 bytes of the file, one byte per
// write, until the reader says "END" or a poll finds nothing.  Both show the
// progress meter: a '#' per poll with data and a "32K" style mark at each
// further 32768 bytes received.
#ifndef QUORVANTIL_TRANSFER_H
#define QUORVANTIL_TRANSFER_H

#include "reader_protocol.h"

// Sent for the part of a block past the end of the save file.
constexpr unsigned char UPLOAD_FILLER = 0xFF;

struct ProgressMeter {
    long long total = 0; // bytes received so far
    int next_mark = 1;   // multiple of 32768 still to be announced
};

// One poll's worth of progress: '#', maybe a mark, then a flush.
void progress_step(ProgressMeter *meter, int count);

// Returns true when every received byte reached the file.  When the file
// cannot be created it says so and sends nothing; when a write fails it keeps
// reading until the reader falls silent and then says the file is incomplete.
bool write_to_file(const char *path, const char *command);

// Returns false, after saying so, when the file cannot be opened; then
// nothing is sent.
bool read_from_file(const char *path, const char *command);

#endif
