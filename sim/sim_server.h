// The simulated reader's command server.
//
// It reads the line one byte at a time into a command line that ends at a
// line feed.  A line that ends in one of the four command words runs it, so
// stray bytes in front of a command (noise, the tail of a cut-off block) do
// not hide it; any other line is dropped, as a real board drops what it does
// not understand.  Each command runs to its end before the next is read:
//   HEADER    one write: title, type code, ROM code, RAM code, CR LF after each;
//   READROM   the ROM image, paced;   READRAM   the save RAM, paced;
//   WRITERAM  for each 64-byte block of the RAM: the request "R", then the
//             block's 64 bytes are awaited; then "END".  A block that stops
//             arriving for a second ends the upload, keeping the whole blocks.
// The RAM received replaces the cartridge's RAM (a later READRAM returns it)
// and is written to the --save-out file before "END" goes out; when that
// file cannot be written, END never goes out and the upload ends in silence.
#ifndef QUORVANTIL_SIM_SERVER_H
#define QUORVANTIL_SIM_SERVER_H

#include "sim_cart.h"
#include "sim_pty.h"

#include <string>

struct SimCartridge {
    Bytes rom;
    Bytes ram; // sized by the header's RAM code
    RomHeader header;
};

extern SimCartridge sim_cartridge;
extern std::string sim_save_out; // "" when the received RAM is not written out

// Serves commands on the pty until a stop is requested.  A vanish fault ends
// the process from inside.
void simserver_run(SimPty *pty);

#endif
