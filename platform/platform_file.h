// The file calls that differ between POSIX and Windows, on plain int file
// descriptors (the C runtime's on Windows, always in binary mode).
//
// A call returns true when it did what it says, or, for a descriptor or a
// byte count, that value, -1 for failure; a failure leaves why in
// *error.  Why is either a refusal of this module's own (a device where a
// file must be, a read-only file it will not replace) or the system's error,
// an errno value (Windows errors are mapped onto them), each in its own
// field, so every message is made the same way, with strerror.  The build
// links platform_file_posix.cpp or platform_file_win32.cpp.
#ifndef QUORVANTIL_PLATFORM_FILE_H
#define QUORVANTIL_PLATFORM_FILE_H

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// What this module refuses on its own, before or instead of the system.
enum class PlatformFileRefusal {
    none,             // the system's error, in PlatformFileError::system
    not_regular,      // a FIFO, a device, a socket where a file must be
    // Why a name that stands could not be replaced, found before anything
    // is written: the system would refuse, or the user asked it to be kept.
    read_only,
    folder_read_only,
    not_owner,
    link_dangling,
    link_not_regular,
    // A link another user put in a shared, sticky folder: never followed,
    // as the kernel's protected_symlinks would not follow it either.
    link_foreign,
};

struct PlatformFileError {
    PlatformFileRefusal refusal = PlatformFileRefusal::none;
    int system = 0; // the errno, when the system refused
};

inline PlatformFileError platform_file_system_error(int code)
{
    return {PlatformFileRefusal::none, code};
}

inline PlatformFileError platform_file_refused(PlatformFileRefusal refusal)
{
    return {refusal, 0};
}

// True when the error says something failed.
inline bool platform_file_failed(const PlatformFileError &error)
{
    return error.refusal != PlatformFileRefusal::none || error.system != 0;
}

// The text of an error of these calls, as strerror gives it.
inline const char *platform_file_strerror(const PlatformFileError &error)
{
    switch (error.refusal) {
    case PlatformFileRefusal::not_regular:
        return "not a regular file";
    case PlatformFileRefusal::read_only:
        return "it is read-only";
    case PlatformFileRefusal::folder_read_only:
        return "the folder is not writable";
    case PlatformFileRefusal::not_owner:
        return "it belongs to another user in a shared folder";
    case PlatformFileRefusal::link_dangling:
        return "it is a link to nothing";
    case PlatformFileRefusal::link_not_regular:
        return "it is a link to something other than a file";
    case PlatformFileRefusal::link_foreign:
        return "it is another user's link in a shared folder";
    case PlatformFileRefusal::none:
        break;
    }
    return std::strerror(error.system);
}

// What the open below saw on the open file, when the caller asks.
struct PlatformFileFound {
    unsigned long long size = 0; // of a regular file, as the system gives it
    const char *kind = nullptr;  // of anything else: "a folder", "a FIFO", ...
};

// Opens an existing file for reading, without ever waiting on what it is,
// and only when it is a regular file.  Returns the descriptor, or -1 with
// *error (the system's EISDIR for a folder, the refusal not_regular for the
// rest).
int platform_file_open_regular(const char *path, PlatformFileError *error,
                               PlatformFileFound *found = nullptr);

// Creates a new file for writing; fails with EEXIST when anything, a link
// included, stands at the path.  Returns the descriptor or -1 with *error.
// The file is a temporary one: on Windows it is hidden until
// platform_file_replace renames it.
int platform_file_create_new(const char *path, PlatformFileError *error);

// The file a write to `path` should replace: the file a symbolic link at
// `path` leads to, else `path` itself.  False when a link cannot be written
// through: the refusals link_dangling and link_not_regular, and
// link_foreign for a link in a sticky, world-writable folder whose owner is
// neither this user nor the folder's owner.
bool platform_file_target(const char *path, std::string *target, PlatformFileError *error);

// True when a file renamed onto `path` would replace what stands there (or
// nothing does), else false with why not: EISDIR for a folder, the refusal
// not_regular for a device, which a dump must never replace, read_only for
// a file a plain open could not write, folder_read_only and not_owner (a
// shared, sticky folder) when the folder would refuse.  *exists says
// whether anything stands at `path`.
bool platform_file_replaceable(const char *path, bool *exists, PlatformFileError *error);

// Gives the open file the permission bits of the file at `path`, if one
// stands there, and its owner and group as far as this user may give them
// (root all of them, another user the group, when a member of it), so a
// file root replaces stays its owner's.  Windows has none to give.  `error`
// may be null.
bool platform_file_mode_copy(int fd, const char *path, PlatformFileError *error = nullptr);

// Read and write as the system does them: the count, or -1 with *error.
long platform_file_read(int fd, unsigned char *bytes, std::size_t size, PlatformFileError *error);
long platform_file_write(int fd, const unsigned char *bytes, std::size_t size,
                         PlatformFileError *error);

// Puts the file's bytes on the disk.
bool platform_file_sync(int fd, PlatformFileError *error);

// Closes the descriptor.  `error` may be null.
bool platform_file_close(int fd, PlatformFileError *error = nullptr);

// Renames `from` over `to` in one atomic step, replacing whatever stands at
// `to` without following it, and no longer hidden.  Windows tries again for
// about a second while another program holds `to` open.
bool platform_file_replace(const char *from, const char *to, PlatformFileError *error);

// Renames `from` to `to`, no longer hidden, only if nothing stands at `to`:
// EEXIST if something does.
bool platform_file_rename_new(const char *from, const char *to, PlatformFileError *error);

// Removes a file.  `error` may be null.
bool platform_file_remove(const char *path, PlatformFileError *error = nullptr);

// A number that differs between processes, for names of temporary files.
unsigned long platform_file_process_id();

// What stands at a name in a folder, as the folder says, links not followed.
enum class PlatformFolderKind { file, folder, link, other };

struct PlatformFolderEntry {
    std::string name;
    PlatformFolderKind kind;
};

// The entries of the folder at `path`, "." and ".." left out, in no set
// order; false with *error when it cannot be read (ENOENT when it is not
// there, ENOTDIR when it is no folder).
bool platform_folder_list(const char *path, std::vector<PlatformFolderEntry> *entries,
                          PlatformFileError *error);

// Makes the folder at `path` and each missing one above it; true when it
// stands, made now or before.
bool platform_folder_make(const char *path, PlatformFileError *error);

// The folder where the user's data for `program` goes: $XDG_DATA_HOME/NAME,
// else $HOME/.local/share/NAME; %APPDATA%\NAME on Windows.  "" when the
// environment names none of them.
std::string platform_folder_data(const char *program);

// The character that joins a folder and a name.
extern const char platform_folder_separator;

#endif
