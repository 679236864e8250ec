#include "transfer.h"

#include "client_state.h"
#include "reader_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

namespace {

void console_progress(void *context, long long /*total*/, int count)
{
    progress_step(static_cast<ProgressMeter *>(context), count);
}

struct FileSink {
    FILE *file;
    int error; // errno of the first failed write, 0 while all is well
};

bool file_sink_take(void *context, const unsigned char *bytes, int count)
{
    FileSink *sink = static_cast<FileSink *>(context);
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(count), sink->file) ==
        static_cast<std::size_t>(count))
        return true;
    sink->error = errno != 0 ? errno : EIO;
    return false;
}

} // namespace

bool write_to_file(const char *path, const char *command)
{
    // Create the file first: the reader is never told to send bytes that
    // would have nowhere to go.
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::printf("\nCan not create file %s: %s\n", path, std::strerror(errno));
        return false;
    }
    FileSink file_sink{file, 0};
    DumpSink sink{&file_sink, file_sink_take};
    ProgressMeter meter;
    ReaderObserver observer{&meter, console_progress};
    reader_dump(cport_nr, command, sink, observer);

    int write_error = file_sink.error;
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
    // Read the save before the reader hears anything, so a missing file
    // never starts a write into the cartridge.
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("\nCan not read file %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::vector<unsigned char> save;
    unsigned char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        save.insert(save.end(), chunk, chunk + got);
    std::fclose(file);

    ProgressMeter meter;
    ReaderObserver observer{&meter, console_progress};
    reader_upload(cport_nr, command, save.data(), save.size(), observer);
    return true;
}
