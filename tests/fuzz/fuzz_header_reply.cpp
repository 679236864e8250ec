// Fuzzes the decoding of a header reply: any bytes the reader may send, cut
// to one poll's worth and terminated, as the header query hands them over.
// The decoder prints to standard output, which goes to /dev/null here so the
// fuzzer's own messages on standard error stay readable and runs stay fast.
#include "client_state.h"
#include "header_query.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char reply[reader_reply_capacity + 1];
    if (size > reader_reply_capacity)
        size = reader_reply_capacity;
    std::memcpy(reply, data, size);
    reply[size] = '\0';
    char original[reader_reply_capacity + 1];
    std::memcpy(original, reply, size + 1);

    headercounter = 0;
    gametitle[0] = '\0';
    header_decode_reply(reply);

    // The title is at most 30 characters and is taken from the reply itself.
    std::size_t title_length = std::strlen(gametitle);
    if (title_length > GAMETITLE_MAX)
        std::abort();
    if (title_length > 0 && std::strstr(original, gametitle) == nullptr)
        std::abort();
    // One count per non-empty line, and a title exactly when there is a
    // line, but for an untitled cartridge's reply: its empty title and codes.
    if (headercounter < 0 || (headercounter == 0 && title_length != 0))
        std::abort();
    if (title_length == 0 && headercounter != 0 && headercounter != 4)
        std::abort();
    return 0;
}
