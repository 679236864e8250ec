/*
 * Sends one command and hands each poll's bytes to the caller's sink until silence, a stop or the
 * size bound ends the loop, with flags in the result telling these endings apart.
 */
#include "reader_dump.h"

#include "cart_codes.h"

#include "platform_interrupt.h"
#include "platform_sleep.h"
#include "reader_protocol.h"
#include "rs232.h"

long long reader_dump_most(long long expected)
{
    if (expected <= 0) {
        for (int code = 0; code <= 0xFF; ++code) {
            const long long bytes = static_cast<long long>(cart_rom_size_bytes(code));
            expected = bytes > expected ? bytes : expected;
        }
    }
    return 2 * expected;
}

DumpResult reader_dump(int port, const char *command, long long most, const DumpSink &sink,
                       const ReaderObserver &observer)
{
    RS232_cputs(port, command);

    unsigned char buffer[reader_reply_capacity];
    DumpResult result;
    int idle_polls = 0;
    for (;;) {
        if (reader_observer_stopped(observer)) {
            result.interrupted = true;
            break;
        }
        int count = RS232_PollComport(port, buffer, reader_reply_capacity);
        if (count > 0) {
            // Tested before the sink sees the poll, so total stays within the bound: with most at
            // 65536 and total at 65000, 536 more bytes pass and 537 end the dump.
            if (result.total + count > most) {
                result.overflowed = true;
                break;
            }
            if (result.kept_all && !sink.take(sink.context, buffer, count))
                result.kept_all = false;
            result.total += count;
            reader_observer_progress(observer, result.total, count);
            idle_polls = 0;
            continue;
        }
        // A negative count is treated as an empty poll too.
        if (++idle_polls == reader_dump_idle_polls)
            break;
        platform_sleep_ms(reader_dump_idle_pause_ms);
    }
    return result;
}
