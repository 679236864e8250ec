#include "transfer.h"

#include "client_state.h"
#include "dump_file.h"
#include "reader_dump.h"
#include "save_file.h"

#include <cstdio>
#include <string>
#include <vector>

void progress_step(ProgressMeter *meter, int count)
{
    std::putchar('#');
    meter->total += count;
    if (meter->total / reader_progress_mark_bytes == meter->next_mark) {
        std::printf("%iK", meter->next_mark * (reader_progress_mark_bytes / 1024));
        ++meter->next_mark;
    }
    std::fflush(stdout);
}

namespace {

void console_progress(void *context, long long /*total*/, int count)
{
    progress_step(static_cast<ProgressMeter *>(context), count);
}

const char *blocks_word(long long blocks)
{
    return blocks == 1 ? "block" : "blocks";
}

// Names a temporary file the dump could not remove, on a line of its own.
void dump_leftover_say(const DumpFile &dump)
{
    std::string leftover = dump_file_leftover_text(dump);
    if (!leftover.empty())
        std::printf("%s\n", leftover.c_str());
}

} // namespace

bool write_to_file(const char *path, const char *command)
{
    // Make the temporary file first: the reader is never told to send bytes
    // that would have nowhere to go.
    DumpFile dump;
    std::string reason;
    if (!dump_file_begin(&dump, path, &reason)) {
        std::printf("\nCan not %s %s: %s\n", dump.refused ? "replace" : "create file", path,
                    reason.c_str());
        return false;
    }
    ProgressMeter meter;
    ReaderObserver observer{&meter, console_progress};
    // The console knows no size: the bound is that of the largest ROM.
    DumpResult result =
        reader_dump(cport_nr, command, reader_dump_most(0), dump_file_sink(&dump), observer);

    if (result.interrupted) {
        dump_file_discard(&dump);
        std::printf("\nDump interrupted, %s left as it was\n", path);
        dump_leftover_say(dump);
        return false;
    }
    if (result.overflowed) {
        dump_file_discard(&dump);
        std::printf("\nThe reader sent more than the cartridge holds, %s left as it was\n", path);
        dump_leftover_say(dump);
        return false;
    }
    // A reader that never answered must not turn a good dump into nothing.
    if (result.total == 0) {
        dump_file_discard(&dump);
        std::printf("\nNo data received, %s left as it was\n", path);
        dump_leftover_say(dump);
        return false;
    }
    if (!dump_file_commit(&dump, &reason)) {
        // A whole dump that only could not take the name says where it is.
        if (!dump.kept_path.empty())
            std::printf("\nCan not %s %s: %s\n", dump.exists ? "replace" : "create file", path,
                        reason.c_str());
        else
            std::printf("\nCan not write file %s: %s, the file is incomplete\n", path,
                        reason.c_str());
        dump_leftover_say(dump);
        return false;
    }
    // A link re-pointed while the dump ran: the dump is where the name led
    // when it began, and the user must not look for it where it leads now.
    if (dump_file_moved(dump))
        std::printf("\nDumped to %s, where %s led when the dump began: it leads there no more\n",
                    dump.target.c_str(), path);
    return true;
}

bool read_from_file(const char *path, const char *command)
{
    // Read the whole save before the reader hears anything: the upload
    // erases the cartridge's save as it goes.
    std::vector<unsigned char> save;
    std::string reason;
    if (!save_file_read(path, &save, &reason)) {
        std::printf("\nCan not read file %s: %s\n", path, reason.c_str());
        return false;
    }
    ProgressMeter meter;
    ReaderObserver observer{&meter, console_progress};
    UploadResult result = reader_upload(cport_nr, command, save.data(), save.size(), observer);

    if (result.interrupted) {
        std::printf("\nUpload interrupted after %lld %s, the cartridge's save is only partly written\n",
                    result.blocks, blocks_word(result.blocks));
        return false;
    }
    if (!result.end_seen) {
        std::printf("\nThe reader stopped after %lld %s without END, the save may be incomplete\n",
                    result.blocks, blocks_word(result.blocks));
        return false;
    }
    return true;
}
