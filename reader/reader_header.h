// The header query: "HEADER\n", then the first poll that brings data is the
// whole reply.  Polls come 50 ms apart, 50 at most; whatever arrives after the
// poll that is used stays in the port for the next command.
//
// A reply is text lines, split as strtok splits on "\r\n": runs of CR and LF
// count as one separator and empty lines are skipped.  In order the lines are
// the title and the type, ROM-size and RAM-size codes in decimal.  One shape
// is read otherwise: a reply that starts with a line end and then holds
// exactly three lines of decimal digits, one line end apart, is a cartridge
// with an empty title; the empty line is its title and the rest its codes.
#ifndef QUORVANTIL_READER_HEADER_H
#define QUORVANTIL_READER_HEADER_H

#include "reader_protocol.h"

#include <string>

// Sends the query on `port` and copies the first poll's data into `reply`
// (reader_reply_capacity + 1 bytes), terminated after it.  Returns the byte count,
// 0 when the reader did not answer (reply is then the empty text).
int reader_header_fetch(int port, char *reply);

// Calls line_seen for each line of the terminated `reply`, in order.  The
// reply is split in place.
void reader_header_lines(char *reply, void (*line_seen)(void *context, char *line),
                         void *context);

// The reply's fields as values.  A missing line leaves its field as below;
// a code line that is not a number reads as 0, as the console reads it.
struct ReaderHeader {
    int lines = 0; // lines the reply held
    std::string title;
    int type_code = 0;
    int rom_code = 0;
    int ram_code = 0;
    // An empty title and codes all 0: an untitled ROM-only cartridge, or a
    // slot that reads zeros (its dump tells which).  Set by the caller that
    // decides it.
    bool zeros = false;
};

ReaderHeader reader_header_parse(char *reply);

// A code line as the reader writes it: a decimal number of at most ten
// digits, perhaps signed, blanks around it allowed.  What a reply must hold
// to be taken for a header rather than the tail of some other transfer.
bool reader_header_code_line(const std::string &line);

#endif
