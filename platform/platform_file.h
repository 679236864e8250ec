// The file calls that differ between POSIX and Windows, on plain int file
// descriptors (the C runtime's on Windows, always in binary mode).
//
// Failures come back as errno values (Windows errors are mapped onto them),
// so every message is made the same way, with strerror.  The build links
// platform_file_posix.cpp or platform_file_win32.cpp.
#ifndef QUORVANTIL_PLATFORM_FILE_H
#define QUORVANTIL_PLATFORM_FILE_H

#include <cstddef>
#include <cstring>
#include <string>

// The error given when a path names something other than a regular file
// (a FIFO, a device, a socket).
constexpr int PLATFORM_FILE_NOT_REGULAR = -2;
// Why a name that stands could not be replaced, found before anything is
// written: the system would refuse, or the user asked it to be kept.
constexpr int PLATFORM_FILE_READ_ONLY = -3;
constexpr int PLATFORM_FILE_FOLDER_READ_ONLY = -4;
constexpr int PLATFORM_FILE_NOT_OWNER = -5;
constexpr int PLATFORM_FILE_LINK_DANGLING = -6;
constexpr int PLATFORM_FILE_LINK_NOT_REGULAR = -7;

// The text of an error of these calls, as strerror gives it.
inline const char *platform_file_strerror(int error)
{
    switch (error) {
    case PLATFORM_FILE_NOT_REGULAR:
        return "not a regular file";
    case PLATFORM_FILE_READ_ONLY:
        return "it is read-only";
    case PLATFORM_FILE_FOLDER_READ_ONLY:
        return "the folder is not writable";
    case PLATFORM_FILE_NOT_OWNER:
        return "it belongs to another user in a shared folder";
    case PLATFORM_FILE_LINK_DANGLING:
        return "it is a link to nothing";
    case PLATFORM_FILE_LINK_NOT_REGULAR:
        return "it is a link to something other than a file";
    default:
        return std::strerror(error);
    }
}

// What the open below saw on the open file, when the caller asks.
struct PlatformFileFound {
    unsigned long long size = 0; // of a regular file, as the system gives it
    const char *kind = nullptr;  // of anything else: "a folder", "a FIFO", ...
};

// Opens an existing file for reading, without ever waiting on what it is,
// and only when it is a regular file.  Returns the descriptor, or -1 with
// *error (EISDIR for a folder, PLATFORM_FILE_NOT_REGULAR for the rest).
int platform_file_open_regular(const char *path, int *error, PlatformFileFound *found = nullptr);

// Creates a new file for writing; fails with EEXIST when anything, a link
// included, stands at the path.  Returns the descriptor or -1 with *error.
// The file is a temporary one: on Windows it is hidden until
// platform_file_replace renames it.
int platform_file_create_new(const char *path, int *error);

// The file a write to `path` should replace: the file a symbolic link at
// `path` leads to, else `path` itself.  0, or why a link cannot be written
// through: PLATFORM_FILE_LINK_DANGLING, PLATFORM_FILE_LINK_NOT_REGULAR.
int platform_file_target(const char *path, std::string *target);

// 0 when a file renamed onto `path` would replace what stands there (or
// nothing does), else why not: EISDIR for a folder,
// PLATFORM_FILE_NOT_REGULAR for a device, which a dump must never replace,
// PLATFORM_FILE_READ_ONLY for a file a plain open could not write,
// PLATFORM_FILE_FOLDER_READ_ONLY and PLATFORM_FILE_NOT_OWNER (a shared,
// sticky folder) when the folder would refuse.  *exists says whether
// anything stands at `path`.
int platform_file_replaceable(const char *path, bool *exists);

// Gives the open file the permission bits of the file at `path`, if one
// stands there; 0 or the errno.  Windows has none to give.
int platform_file_mode_copy(int fd, const char *path);

// Read and write as the system does them: the count, or -1 with *error.
long platform_file_read(int fd, unsigned char *bytes, std::size_t size, int *error);
long platform_file_write(int fd, const unsigned char *bytes, std::size_t size, int *error);

// Puts the file's bytes on the disk; 0 or the errno.
int platform_file_sync(int fd);

// Closes the descriptor; 0 or the errno.
int platform_file_close(int fd);

// Renames `from` over `to` in one atomic step, replacing whatever stands at
// `to` without following it, and no longer hidden; 0 or the errno.  Windows
// tries again for about a second while another program holds `to` open.
int platform_file_replace(const char *from, const char *to);

// Renames `from` to `to`, no longer hidden, only if nothing stands at `to`:
// EEXIST if something does, else 0 or the errno.
int platform_file_rename_new(const char *from, const char *to);

// Removes a file; 0 or the errno.
int platform_file_remove(const char *path);

// A number that differs between processes, for names of temporary files.
unsigned long platform_file_process_id();

#endif
