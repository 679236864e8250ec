#include "header_query.h"

#include "cart_codes.h"
#include "client_state.h"
#include "platform_sleep.h"
#include "reader_protocol.h"
#include "rs232.h"

#include <cstdio>
#include <cstring>

namespace {

void header_decode_line(char *line)
{
    switch (headercounter) {
    case 0:
        std::printf("\nGame title... ");
        std::puts(line);
        std::strncpy(gametitle, line, GAMETITLE_MAX);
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
}

} // namespace

void header_decode_reply(char *reply)
{
    for (char *line = std::strtok(reply, "\r\n"); line != nullptr;
         line = std::strtok(nullptr, "\r\n")) {
        header_decode_line(line);
        ++headercounter;
    }
}

void header_query()
{
    headercounter = 0;
    RS232_cputs(cport_nr, reader_cmd_header);

    // Only the first poll that brings data is used; the rest of a slow
    // reply stays in the port for the next command.
    unsigned char reply[REPLY_CAPACITY + 1] = {};
    for (int poll = 1; poll <= HEADER_POLLS; ++poll) {
        int count = RS232_PollComport(cport_nr, reply, REPLY_CAPACITY);
        if (count > 0) {
            reply[count] = '\0';
            std::fflush(stdout);
            break;
        }
        if (poll < HEADER_POLLS)
            platform_sleep_ms(HEADER_POLL_PAUSE_MS);
    }
    header_decode_reply(reinterpret_cast<char *>(reply));
    std::fflush(stdout);
}
