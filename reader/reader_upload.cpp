#include "reader_upload.h"

#include "platform_interrupt.h"
#include "platform_sleep.h"
#include "reader_protocol.h"
#include "rs232.h"

#include <cstring>

namespace {

// A request that comes late (a busy machine, a slow board) is waited for
// this long, in polls this far apart, before the reader's silence ends the
// upload: a poll that finds nothing at once must not cut a save short.
constexpr int upload_late_request_ms = 500;
constexpr int upload_late_poll_ms = 10;

// True when one poll's reply (count bytes) ends the upload.
bool reader_upload_ends(const unsigned char *reply, int count)
{
    // The search stops at the first zero byte, as for any text.
    const unsigned char *zero =
        static_cast<const unsigned char *>(std::memchr(reply, '\0', static_cast<std::size_t>(count)));
    std::size_t length = zero != nullptr ? static_cast<std::size_t>(zero - reply)
                                         : static_cast<std::size_t>(count);
    const std::size_t word = sizeof reader_upload_end - 1;
    for (std::size_t at = 0; at + word <= length; ++at)
        if (std::memcmp(reply + at, reader_upload_end, word) == 0)
            return true;
    return false;
}

} // namespace

UploadResult reader_upload(int port, const char *command, const unsigned char *save,
                           std::size_t save_size, const ReaderObserver &observer)
{
    RS232_cputs(port, command);
    platform_sleep_ms(reader_upload_first_wait_ms);

    unsigned char reply[reader_reply_capacity];
    UploadResult result;
    long long received = 0;
    std::size_t offset = 0;
    for (;;) {
        if (reader_observer_stopped(observer)) {
            result.interrupted = true;
            break;
        }
        int count = RS232_PollComport(port, reply, reader_reply_capacity);
        for (int waited = 0; count == 0 && waited < upload_late_request_ms &&
                             !reader_observer_stopped(observer);
             waited += upload_late_poll_ms) {
            platform_sleep_ms(upload_late_poll_ms);
            count = RS232_PollComport(port, reply, reader_reply_capacity);
        }
        if (count == 0) {
            if (reader_observer_stopped(observer))
                result.interrupted = true;
            break;
        }
        if (reader_upload_ends(reply, count)) {
            result.end_seen = true;
            break;
        }

        unsigned char block[reader_upload_block_size];
        std::size_t part = offset < save_size ? save_size - offset : 0;
        if (part > sizeof block)
            part = sizeof block;
        if (part > 0)
            std::memcpy(block, save + offset, part);
        // Past the end of the save every block is still whole, and never
        // carries bytes of an earlier block.
        std::memset(block + part, UPLOAD_FILLER, sizeof block - part);
        offset += part;
        bool whole = true;
        int went = 0;
        for (unsigned char byte : block) {
            // A write the line held up until an interruption came, or one
            // that failed (the reader gone): the rest of the block is not
            // sent, nor the block counted, and the upload ends, for a reader
            // that lost bytes of a block would take the next one at the
            // wrong place.
            if (RS232_SendByte(port, byte) != 0) {
                whole = false;
                break;
            }
            ++went;
            platform_sleep_ms(reader_upload_byte_pause_ms);
        }
        if (!whole) {
            result.cut_bytes = went;
            if (reader_observer_stopped(observer))
                result.interrupted = true;
            else
                result.write_failed = true;
            break;
        }
        ++result.blocks;
        received += count;
        reader_observer_progress(observer, received, count);
        platform_sleep_ms(reader_upload_block_pause_ms);
    }
    return result;
}
