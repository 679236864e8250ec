#include "transfer.h"

#include "client_state.h"
#include "header_query.h"
#include "platform_sleep.h"
#include "rs232.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void progress_step(ProgressMeter *meter, int count)
{
    std::putchar('#');
    meter->total += count;
    if (meter->total / PROGRESS_MARK_BYTES == meter->next_mark) {
        std::printf("%iK", meter->next_mark * (PROGRESS_MARK_BYTES / 1024));
        ++meter->next_mark;
    }
    std::fflush(stdout);
}

bool write_to_file(const char *path, const char *command)
{
    // Create the file first: the reader is never told to send bytes that
    // would have nowhere to go.
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::printf("\nCan not create file %s: %s\n", path, std::strerror(errno));
        return false;
    }
    RS232_cputs(cport_nr, command);

    unsigned char buffer[REPLY_CAPACITY];
    ProgressMeter meter;
    int write_error = 0;
    int idle_polls = 0;
    for (;;) {
        int count = RS232_PollComport(cport_nr, buffer, REPLY_CAPACITY);
        if (count > 0) {
            // After a failed write, go on draining the reader so its bytes
            // do not spill into the next command's reply.
            if (write_error == 0 &&
                std::fwrite(buffer, 1, static_cast<std::size_t>(count), file) !=
                    static_cast<std::size_t>(count))
                write_error = errno != 0 ? errno : EIO;
            progress_step(&meter, count);
            idle_polls = 0;
            continue;
        }
        if (++idle_polls == DUMP_IDLE_POLLS)
            break;
        platform_sleep_ms(DUMP_IDLE_PAUSE_MS);
    }
    errno = 0;
    if (std::fclose(file) != 0 && write_error == 0)
        write_error = errno != 0 ? errno : EIO;
    if (write_error != 0) {
        std::printf("\nCan not write file %s: %s, the file is incomplete\n", path,
                    std::strerror(write_error));
        return false;
    }
    return true;
}

bool read_from_file(const char *path, const char *command)
{
    // Open the save before the reader hears anything, so a missing file
    // never starts a write into the cartridge.
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("\nCan not read file %s: %s\n", path, std::strerror(errno));
        return false;
    }
    RS232_cputs(cport_nr, command);
    platform_sleep_ms(UPLOAD_FIRST_WAIT_MS);

    unsigned char reply[REPLY_CAPACITY + 1];
    ProgressMeter meter;
    for (;;) {
        int count = RS232_PollComport(cport_nr, reply, REPLY_CAPACITY);
        if (count == 0)
            break;
        // The search stops at the first zero byte, as for any text.
        reply[count] = '\0';
        if (std::strstr(reinterpret_cast<char *>(reply), "END") != nullptr)
            break;

        unsigned char block[UPLOAD_BLOCK_SIZE];
        std::size_t got = std::fread(block, 1, sizeof block, file);
        // Past the end of the file every block is still whole, and never
        // carries bytes of an earlier block.
        std::memset(block + got, UPLOAD_FILLER, sizeof block - got);
        for (unsigned char byte : block) {
            RS232_SendByte(cport_nr, byte);
            platform_sleep_ms(UPLOAD_BYTE_PAUSE_MS);
        }
        progress_step(&meter, count);
        platform_sleep_ms(UPLOAD_BLOCK_PAUSE_MS);
    }
    std::fclose(file);
    return true;
}
