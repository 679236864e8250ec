// A save upload: WRITERAM, then one 64-byte block of the save for each poll
// that brings a request, until the reader says "END" or asks for nothing for
// half a second (a request that comes a little late is still answered).
//
// The first poll comes 500 ms after the command.  A block goes out one byte
// per write with a 1 ms pause after each byte, then 20 ms pass before the
// next poll.  "END" counts when it stands in one poll's data before any zero
// byte, in capitals; a poll that holds it gets no block.  Past the end of the
// save every block is still 64 bytes, filled with 0xFF, the value of erased
// memory.  An interruption (platform_interrupt) ends the loop before its
// next poll, so no block is ever cut short by it; a write held up until an
// interruption, or one that fails, ends it within its block, which is then
// not counted: `blocks` counts only blocks sent whole, and `cut_bytes` says
// how many bytes of the cut block went.
#ifndef QUORVANTIL_READER_UPLOAD_H
#define QUORVANTIL_READER_UPLOAD_H

#include "reader_observer.h"

#include <cstddef>

// Sent for the part of a block past the end of the save.
constexpr unsigned char UPLOAD_FILLER = 0xFF;

struct UploadResult {
    long long blocks = 0;    // blocks sent whole
    bool end_seen = false;   // the reader said "END"; else it fell silent
    bool interrupted = false; // stopped by an interruption before the end
    bool write_failed = false; // stopped by a write to the port that failed
    int cut_bytes = 0;         // of the block it stopped in, the bytes that went
};

// The observer hears of each answered request after its block went out; its
// total counts the bytes received from the reader, the requests.
UploadResult reader_upload(int port, const char *command, const unsigned char *save,
                           std::size_t save_size, const ReaderObserver &observer);


#endif
