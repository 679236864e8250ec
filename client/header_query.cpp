/*
 * Prints the reader's header reply field by field and keeps the title and type code. header_query
 * resets headercounter and fetches a reply; the line callback then uses that counter to tell which
 * field a line holds.
 */
#include "header_query.h"

#include "cart_codes.h"
#include "client_state.h"
#include "console_title.h"
#include "reader_header.h"

#include <cstdio>
#include <cstring>

namespace {

void header_decode_line(void * /*context*/, char *line)
{
    switch (headercounter) {
    case 0:
        std::printf("\nGame title... ");
        std::puts(console_title_make(line).c_str());
        std::strncpy(gametitle, line, GAMETITLE_MAX);
        // strncpy adds no terminator when the line has 30 or more characters.
        gametitle[GAMETITLE_MAX] = '\0';
        break;
    case 1:
        std::printf("MBC type... ");
        cartridgeType = cart_code_atoi(line);
        std::puts(cart_type_text(cartridgeType));
        break;
    case 2:
        std::printf("ROM size... ");
        std::puts(cart_rom_size_text(cart_code_atoi(line), cartridgeType));
        break;
    case 3:
        std::printf("RAM size... ");
        std::puts(cart_ram_size_text(cart_code_atoi(line), cartridgeType));
        break;
    default:
        break;
    }
    ++headercounter;
}

} // namespace

void header_decode_reply(char *reply)
{
    reader_header_lines(reply, header_decode_line, nullptr);
}

void header_query()
{
    headercounter = 0;
    char reply[reader_reply_capacity + 1];
    if (reader_header_fetch(cport_nr, reply) > 0)
        std::fflush(stdout);
    header_decode_reply(reply);
    std::fflush(stdout);
}
