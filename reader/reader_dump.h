// A dump: the reader's answer to READROM or READRAM, raw bytes that end when
// the line falls silent.
//
// The loop polls at once after the command and again at once after every
// poll that brings data, so it never sleeps while data flows.  After an empty
// poll it sleeps 50 ms; the 50th empty poll in a row ends the dump, no sooner
// than 2.45 s after the last byte.  Each poll's bytes go to the sink, then the
// observer hears of them.  An interruption (platform_interrupt) ends the loop
// before its next poll.  A dump ends too, as overflowed, at the poll that
// would take it past `most` bytes (whose bytes are not used): a reader that
// never falls silent, or sends far more than a cartridge holds, cannot fill
// the memory or the disk.
#ifndef QUORVANTIL_READER_DUMP_H
#define QUORVANTIL_READER_DUMP_H

#include "reader_observer.h"

// Where the received bytes go.
struct DumpSink {
    void *context = nullptr;
    // Keeps one poll's bytes; false when they could not be kept.  After a
    // false the loop offers no more bytes, but goes on reading until the
    // reader falls silent, so its bytes do not end up in the next reply.
    bool (*take)(void *context, const unsigned char *bytes, int count) = nullptr;
};

struct DumpResult {
    long long total = 0;  // bytes received
    bool kept_all = true; // every byte reached the sink
    bool interrupted = false; // stopped by an interruption, not by silence
    bool overflowed = false;  // stopped at the bound, the reader still sending
};

// The bound of a dump whose cartridge the header gives `expected` bytes, 0
// when unknown (then the largest ROM size code's): twice that, so a reader
// that wraps round once past the end still shows as an over-read.
long long reader_dump_most(long long expected);

DumpResult reader_dump(int port, const char *command, long long most, const DumpSink &sink,
                       const ReaderObserver &observer);

#endif
