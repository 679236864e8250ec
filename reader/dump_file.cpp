#include "dump_file.h"

#include "dump_beside.h"
#include "platform_file.h"

#include <cerrno>

namespace {

// Tries this many names before giving up on a folder full of leftovers of
// other runs with the same process number.
constexpr int TEMP_NAME_TRIES = 100;

// Where the file's own name starts in the path.
std::size_t dump_file_base_at(const std::string &path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The folder a file is in, as a message names it.
std::string dump_file_folder_of(const std::string &path)
{
    const std::size_t base = dump_file_base_at(path);
    return base == 0 ? std::string(".") : base == 1 ? path.substr(0, 1) : path.substr(0, base - 1);
}

// The temporary file's name: beside the target, hidden, and unique to this
// process and try.
std::string dump_file_temp_name(const std::string &path, int attempt)
{
    std::size_t base = dump_file_base_at(path);
    return path.substr(0, base) + "." + path.substr(base) + "." +
           std::to_string(platform_file_process_id()) + "-" + std::to_string(attempt) + ".tmp";
}

// A visible name beside the target for a dump that could not replace it:
// MYGAME.new.gb, then MYGAME.new-2.gb and on.
std::string dump_file_kept_name(const std::string &path, int attempt)
{
    return dump_beside_name(path, "new", attempt);
}

// The refusals that name a file standing at the name, as opposed to a
// name that cannot be created at all.
bool dump_file_refusal(const PlatformFileError &error)
{
    switch (error.refusal) {
    case PlatformFileRefusal::read_only:
    case PlatformFileRefusal::folder_read_only:
    case PlatformFileRefusal::not_owner:
    case PlatformFileRefusal::link_dangling:
    case PlatformFileRefusal::link_not_regular:
    case PlatformFileRefusal::link_foreign:
        return true;
    case PlatformFileRefusal::none:
    case PlatformFileRefusal::not_regular:
        break;
    }
    return false;
}

// After a failed replace: the dump goes under a visible name beside the
// target, or stays where it is when the folder takes no new name either.
void dump_file_keep(DumpFile *dump)
{
    for (int attempt = 1; attempt <= TEMP_NAME_TRIES; ++attempt) {
        std::string kept = dump_file_kept_name(dump->target, attempt);
        PlatformFileError error;
        if (platform_file_rename_new(dump->temp_path.c_str(), kept.c_str(), &error)) {
            dump->kept_path = kept;
            dump->temp_path.clear();
            return;
        }
        if (error.system != EEXIST)
            break;
    }
    dump->kept_path = dump->temp_path;
    dump->temp_path.clear();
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
    PlatformFileError error;
    bool replaceable = platform_file_target(path.c_str(), &dump->target, &error);
    if (!replaceable)
        dump->exists = true;
    else
        replaceable = platform_file_replaceable(dump->target.c_str(), &dump->exists, &error);
    if (!replaceable) {
        dump->refused = dump->exists && dump_file_refusal(error);
        *reason = platform_file_strerror(error);
        // The folder at fault is the one the link leads into, not the one
        // the name was given in.
        if (error.refusal == PlatformFileRefusal::folder_read_only && dump->target != path)
            *reason = "it is a link into " + dump_file_folder_of(dump->target) +
                      ", a folder that is not writable";
        return false;
    }
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        std::string temp = dump_file_temp_name(dump->target, attempt);
        int fd = platform_file_create_new(temp.c_str(), &error);
        if (fd != -1) {
            dump->temp_path = temp;
            dump->fd = fd;
            return true;
        }
        if (error.system != EEXIST)
            break;
    }
    // The name itself is not at fault when only the temporary names are.
    *reason = error.system == EEXIST ? "every temporary name beside it is taken (" +
                                    dump_file_temp_name(dump->target, 0) + " to " +
                                    dump_file_temp_name(dump->target, TEMP_NAME_TRIES - 1) + ")"
                              : platform_file_strerror(error);
    return false;
}

bool dump_file_write(DumpFile *dump, const unsigned char *bytes, std::size_t count)
{
    if (platform_file_failed(dump->error))
        return false;
    while (count > 0) {
        PlatformFileError error;
        long put = platform_file_write(dump->fd, bytes, count, &error);
        if (put <= 0) {
            // A write that takes nothing would take nothing again.
            dump->error = put < 0 && platform_file_failed(error)
                              ? error
                              : platform_file_system_error(ENOSPC);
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
    PlatformFileError error = dump->error;
    bool whole = !platform_file_failed(error);
    // The new file is kept as the one it replaces was: a mode it cannot
    // take costs nothing of the dump.
    if (whole)
        platform_file_mode_copy(dump->fd, dump->target.c_str());
    if (whole)
        whole = platform_file_sync(dump->fd, &error);
    if (whole) {
        whole = platform_file_close(dump->fd, &error);
        dump->fd = -1;
    }
    if (!whole) {
        *reason = platform_file_strerror(error);
        dump_file_discard(dump);
        return false;
    }
    if (!platform_file_replace(dump->temp_path.c_str(), dump->target.c_str(), &error)) {
        // The dump is whole: it is never thrown away.
        *reason = platform_file_strerror(error);
        dump_file_keep(dump);
        *reason += dump->exists ? ", the earlier file is untouched, the dump is in "
                                : ", the dump is in ";
        *reason += dump->kept_path;
        return false;
    }
    dump->temp_path.clear();
    return true;
}

bool dump_file_moved(const DumpFile &dump)
{
    std::string now;
    PlatformFileError error;
    return !platform_file_target(dump.path.c_str(), &now, &error) || now != dump.target;
}

void dump_file_discard(DumpFile *dump)
{
    dump_file_close(dump);
    if (!dump->temp_path.empty()) {
        PlatformFileError error;
        if (!platform_file_remove(dump->temp_path.c_str(), &error) && error.system != ENOENT) {
            dump->left_path = dump->temp_path;
            dump->left_error = error;
        }
        dump->temp_path.clear();
    }
}

std::string dump_file_leftover_text(const DumpFile &dump)
{
    if (dump.left_path.empty())
        return "";
    return "Can not remove " + dump.left_path + ": " + platform_file_strerror(dump.left_error);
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
    if (dump_file_commit(&dump, reason))
        return true;
    if (!dump.left_path.empty()) {
        // Within the caller's sentence.
        std::string leftover = dump_file_leftover_text(dump);
        leftover[0] = 'c';
        *reason += "; " + leftover;
    }
    return false;
}
