#include "dump_file.h"

#include "platform_file.h"

#include <cerrno>

namespace {

// Tries this many names before giving up on a folder full of leftovers of
// other runs with the same process number.
constexpr int TEMP_NAME_TRIES = 100;

// The temporary file's name: beside the target, hidden, and unique to this
// process and try.
std::string dump_file_temp_name(const std::string &path, int attempt)
{
    std::size_t slash = path.find_last_of("/\\");
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + "." +
           std::to_string(platform_file_process_id()) + "-" + std::to_string(attempt) + ".tmp";
}

void dump_file_close(DumpFile *dump)
{
    if (dump->fd != -1) {
        platform_file_close(dump->fd);
        dump->fd = -1;
    }
}

bool dump_file_take(void *context, const unsigned char *bytes, int count)
{
    return dump_file_write(static_cast<DumpFile *>(context), bytes, static_cast<std::size_t>(count));
}

} // namespace

bool dump_file_begin(DumpFile *dump, const std::string &path, std::string *reason)
{
    *dump = DumpFile{};
    dump->path = path;
    // A name that could not be replaced is refused now, before the reader
    // is asked for anything.
    int error = platform_file_replaceable(path.c_str());
    if (error != 0) {
        *reason = platform_file_strerror(error);
        return false;
    }
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        std::string temp = dump_file_temp_name(path, attempt);
        int fd = platform_file_create_new(temp.c_str(), &error);
        if (fd != -1) {
            dump->temp_path = temp;
            dump->fd = fd;
            return true;
        }
        if (error != EEXIST)
            break;
    }
    // The name itself is not at fault when only the temporary names are.
    *reason = error == EEXIST ? "every temporary name beside it is taken (" +
                                    dump_file_temp_name(path, 0) + " to " +
                                    dump_file_temp_name(path, TEMP_NAME_TRIES - 1) + ")"
                              : platform_file_strerror(error);
    return false;
}

bool dump_file_write(DumpFile *dump, const unsigned char *bytes, std::size_t count)
{
    if (dump->error != 0)
        return false;
    while (count > 0) {
        int error = 0;
        long put = platform_file_write(dump->fd, bytes, count, &error);
        if (put <= 0) {
            // A write that takes nothing would take nothing again.
            dump->error = put < 0 && error != 0 ? error : ENOSPC;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
        dump->written += put;
    }
    return true;
}

bool dump_file_commit(DumpFile *dump, std::string *reason)
{
    int error = dump->error;
    if (error == 0)
        error = platform_file_sync(dump->fd);
    if (error == 0) {
        error = platform_file_close(dump->fd);
        dump->fd = -1;
    }
    if (error == 0)
        error = platform_file_replace(dump->temp_path.c_str(), dump->path.c_str());
    if (error != 0) {
        *reason = platform_file_strerror(error);
        dump_file_discard(dump);
        return false;
    }
    dump->temp_path.clear();
    return true;
}

void dump_file_discard(DumpFile *dump)
{
    dump_file_close(dump);
    if (!dump->temp_path.empty()) {
        platform_file_remove(dump->temp_path.c_str());
        dump->temp_path.clear();
    }
}

DumpSink dump_file_sink(DumpFile *dump)
{
    return DumpSink{dump, dump_file_take};
}

bool dump_file_write_whole(const std::string &path, const unsigned char *bytes, std::size_t size,
                           std::string *reason)
{
    DumpFile dump;
    if (!dump_file_begin(&dump, path, reason))
        return false;
    dump_file_write(&dump, bytes, size);
    return dump_file_commit(&dump, reason);
}
