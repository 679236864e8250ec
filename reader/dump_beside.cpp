/*
 * Builds numbered names beside a path and saves bytes under the first one that can be created. The
 * extension's position shapes each name, and the save loop goes on to the next number only while
 * names are taken. A failure after creation removes the new file and ends the search.
 */
#include "dump_beside.h"

#include "dump_file.h"
#include "platform_file.h"
#include "transfer_name.h"

#include <cerrno>

namespace {

// A folder full of earlier short dumps gives up here.
constexpr int BESIDE_NAME_TRIES = 1000;

} // namespace

std::size_t dump_beside_extension_at(const std::string &path)
{
    std::size_t slash = path.find_last_of(transfer_name_windows_rules ? "/\\" : "/");
    std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    // A dot that opens the name starts no extension: in "dir/.gb" both name and dot are 4, so npos
    // comes back.
    std::size_t dot = path.rfind('.');
    return dot != std::string::npos && dot > name ? dot : std::string::npos;
}

std::string dump_beside_name(const std::string &path, const std::string &word, int number)
{
    const std::size_t dot = dump_beside_extension_at(path);
    const std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    std::string name = path.substr(0, dot) + "." + word;
    if (number > 1)
        name += "-" + std::to_string(number);
    return name + extension;
}

bool dump_beside_keep(const std::string &path, const std::string &word,
                      const unsigned char *bytes, std::size_t size, std::string *kept,
                      std::string *reason)
{
    // Starts as EEXIST so that the loop's condition lets the first try run.
    PlatformFileError error = platform_file_system_error(EEXIST);
    for (int number = 1; number <= BESIDE_NAME_TRIES && error.system == EEXIST; ++number) {
        DumpFile file;
        file.path = dump_beside_name(path, word, number);
        file.fd = platform_file_create_new(file.path.c_str(), &error);
        // The loop's condition decides here: any error but EEXIST ends the search.
        if (file.fd == -1)
            continue;
        dump_file_write(&file, bytes, size);
        error = file.error;
        bool whole = !platform_file_failed(error) && platform_file_sync(file.fd, &error);
        PlatformFileError closing;
        // The file is closed even after a failure, but a close error is reported only when nothing
        // failed before it.
        if (!platform_file_close(file.fd, &closing) && whole) {
            whole = false;
            error = closing;
        }
        if (whole) {
            *kept = file.path;
            return true;
        }
        platform_file_remove(file.path.c_str());
        break;
    }
    *reason = error.system == EEXIST ? "every name from " + dump_beside_name(path, word, 1) + " to " +
                                    dump_beside_name(path, word, BESIDE_NAME_TRIES) + " is taken"
                              : platform_file_strerror(error);
    return false;
}
