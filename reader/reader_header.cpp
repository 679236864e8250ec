/*
 * Asks the reader for the cartridge header and turns its text reply into fields. The fetch fills
 * the caller's buffer, the parse runs it through the line splitter, and a callback stores each
 * line by its position. Splitting overwrites the buffer, so a caller that needs the raw reply must
 * copy it first.
 */
#include "reader_header.h"

#include "cart_codes.h"
#include "platform_sleep.h"
#include "rs232.h"

#include <cstring>

int reader_header_fetch(int port, char *reply)
{
    RS232_cputs(port, reader_cmd_header);
    reply[0] = '\0';
    unsigned char *bytes = reinterpret_cast<unsigned char *>(reply);
    for (int poll = 1; poll <= reader_header_polls; ++poll) {
        int count = RS232_PollComport(port, bytes, reader_reply_capacity);
        if (count > 0) {
            // Needs the buffer's extra byte when a poll brings reader_reply_capacity bytes.
            reply[count] = '\0';
            return count;
        }
        if (poll < reader_header_polls)
            platform_sleep_ms(reader_header_poll_pause_ms);
    }
    return 0;
}

namespace {

bool header_line_end_skip(const char **at)
{
    if (**at == '\r') {
        ++*at;
        if (**at == '\n')
            ++*at;
        return true;
    }
    if (**at == '\n') {
        ++*at;
        return true;
    }
    return false;
}

// An empty title, then exactly the three codes, one line end apart.
bool header_untitled(const char *reply)
{
    const char *at = reply;
    if (!header_line_end_skip(&at))
        return false;
    for (int code = 0; code < 3; ++code) {
        if (*at < '0' || *at > '9')
            return false;
        while (*at >= '0' && *at <= '9')
            ++at;
        // The last code may end at the terminator; after an earlier one, the next digit test fails
        // there.
        if (!header_line_end_skip(&at) && *at != '\0')
            return false;
    }
    return *at == '\0';
}

} // namespace

void reader_header_lines(char *reply, void (*line_seen)(void *context, char *line), void *context)
{
    // The separator in front becomes the empty title line itself.
    if (header_untitled(reply)) {
        // strtok would skip the leading line end and make the type code the title; this way
        // "\r\n19\r\n3\r\n2" yields "", 19, 3 and 2.
        reply[0] = '\0';
        line_seen(context, reply);
        ++reply;
    }
    // strtok keeps its place in shared state, so line_seen must not call strtok itself.
    for (char *line = std::strtok(reply, "\r\n"); line != nullptr;
         line = std::strtok(nullptr, "\r\n"))
        line_seen(context, line);
}

namespace {

void header_field_take(void *context, char *line)
{
    ReaderHeader *header = static_cast<ReaderHeader *>(context);
    switch (header->lines++) {
    case 0:
        header->title = line;
        break;
    case 1:
        header->type_code = cart_code_atoi(line);
        break;
    case 2:
        header->rom_code = cart_code_atoi(line);
        break;
    case 3:
        header->ram_code = cart_code_atoi(line);
        break;
    default:
        break;
    }
}

} // namespace

ReaderHeader reader_header_parse(char *reply)
{
    ReaderHeader header;
    reader_header_lines(reply, header_field_take, &header);
    return header;
}

bool reader_header_code_line(const std::string &line)
{
    std::size_t at = line.find_first_not_of(" \t");
    std::size_t end = line.find_last_not_of(" \t");
    if (at != std::string::npos && (line[at] == '-' || line[at] == '+'))
        ++at;
    // A lone sign leaves at beyond end and is refused before the unsigned subtraction can wrap;
    // ten digits give a difference of 9 and pass.
    if (at == std::string::npos || at > end || end - at >= 10)
        return false;
    for (; at <= end; ++at)
        if (line[at] < '0' || line[at] > '9')
            return false;
    return true;
}
