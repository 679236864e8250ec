// Program-wide client state, the console input routine, config.ini and the
// rule that turns the cartridge title into the name of a transfer file.
#ifndef QUORVANTIL_CLIENT_STATE_H
#define QUORVANTIL_CLIENT_STATE_H

#include "transfer_name.h"

#include <cstddef>

constexpr std::size_t GAMETITLE_MAX = 30;  // characters kept of a title

extern int cport_nr;                     // port index, 0 is COM1
extern int bdrate;                       // always 57600
extern int firstStart;                   // set until the first menu pass
extern char gametitle[GAMETITLE_MAX + 1]; // title of the last header reply
extern int cartridgeType;                // type code of the last header reply
extern int headercounter;                // line index while decoding a header
extern char filename[TRANSFER_NAME_MAX_LEN + 1]; // file of the current transfer

// Fills cport_nr from the first two characters of config.ini, by atoi's
// rules (past a UTF-8 byte order mark; the characters of a UTF-16 file);
// leaves it alone when the file is missing.
void read_config();

// Reads one line of standard input and returns its first character (the line
// feed for an empty line), or EOF when input has ended.  An interruption
// while it waits releases the port, prints client_interrupted_text and ends
// the program.
int read_one_letter();

// What the console says when an interruption ends the program at the menu
// or a prompt.
constexpr char client_interrupted_text[] = "\nInterrupted\n";


// The title the transfer files are named after: `gametitle`, or "untitled"
// for an empty title or one of spaces alone, whose name would be hidden.
const char *transfer_title();

// Sets `filename` to the transfer name of transfer_title() with `extension`.
void transfer_filename_set(const char *extension);

#endif
