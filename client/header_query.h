// The header query: asks the reader for the cartridge header, prints the
// title, cartridge type, ROM size and RAM size, and keeps the title and the
// type code in the client state.
#ifndef QUORVANTIL_HEADER_QUERY_H
#define QUORVANTIL_HEADER_QUERY_H

#include "reader_protocol.h"


// Sends "HEADER\n" and decodes the first poll that brings data.
void header_query();

// Decodes a terminated reply in place (it is split as strtok splits it),
// continuing from the current headercounter.
void header_decode_reply(char *reply);

#endif
