/*
 * Keeps a folder of DAT files with no index of its own: listing, adding and removing each load the
 * folder's files anew. Adding and removing build on that listing and match a DAT by the header
 * name inside it as well as by its file name. A failed call returns false with a sentence in
 * *reason, whereas a DAT that does not load is no failure of the listing and carries its error in
 * its own item.
 */
#include "dat_folder.h"

#include "image_file.h"
#include "platform_file.h"

#include <algorithm>
#include <cerrno>

namespace {

const char dat_folder_program[] = "quorvantil";
const char dat_folder_leaf[] = "dats";

std::string dat_folder_join(const std::string &folder, const std::string &name)
{
    return folder + platform_folder_separator + name;
}

// The file name at the end of a path, by either separator on Windows.
std::string dat_folder_file_name(const std::string &path)
{
    const std::size_t slash = path.find_last_of(platform_folder_separator == '/' ? "/" : "/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns false whatever the error, so a caller can report and return in one statement.
bool dat_folder_failed(std::string *reason, const std::string &what, const PlatformFileError &error)
{
    *reason = what + ": " + platform_file_strerror(error);
    return false;
}

DatFolderItem dat_folder_load(const std::string &path)
{
    DatFolderItem item;
    item.path = path;
    // A fresh index holds this DAT alone, so after a successful load the front name and version
    // are its own. On failure the header stays empty and the entry count 0, while skipped may
    // still be filled.
    DatIndex index;
    if (!dat_index_load(path, &index, &item.skipped, &item.error))
        return item;
    item.header = {index.names.front(), index.versions.front()};
    item.entries = index.entries.size();
    return item;
}

// Writes `bytes` to `path` whole, through a hidden temporary name beside it.
bool dat_folder_write(const std::string &folder, const std::string &path,
                      const std::vector<unsigned char> &bytes, std::string *reason)
{
    // The leading dot keeps a half-written copy out of dat_folder_files, and the process id keeps
    // two processes that add at once from sharing a temporary file.
    const std::string temporary =
        dat_folder_join(folder, ".dat-add-" + std::to_string(platform_file_process_id()) + ".tmp");
    return image_write_whole(path, temporary, bytes.data(), bytes.size(), reason);
}

} // namespace

bool dat_folder_path(std::string *folder, std::string *reason)
{
    const std::string data = platform_folder_data(dat_folder_program);
    if (data.empty()) {
        *reason = platform_folder_separator == '/'
                      ? "neither XDG_DATA_HOME nor HOME is set, so there is no data folder"
                      : "APPDATA is not set, so there is no data folder";
        return false;
    }
    *folder = dat_folder_join(data, dat_folder_leaf);
    return true;
}

bool dat_folder_files(const std::string &folder, std::vector<std::string> *paths,
                      std::string *reason)
{
    paths->clear();
    std::vector<PlatformFolderEntry> entries;
    PlatformFileError error;
    if (!platform_folder_list(folder.c_str(), &entries, &error)) {
        // ENOENT means the folder is not there yet, which counts as success with no paths. Other
        // errors are reported, so an unreadable folder is not mistaken for an empty one.
        if (error.refusal == PlatformFileRefusal::none && error.system == ENOENT)
            return true;
        return dat_folder_failed(reason, "cannot read the DAT folder " + folder, error);
    }
    std::vector<std::string> names;
    for (const PlatformFolderEntry &entry : entries)
        if (entry.kind == PlatformFolderKind::file && !entry.name.empty() && entry.name[0] != '.')
            names.push_back(entry.name);
    // Sorted by byte value, so "B.dat" comes before "a.dat" and the result does not depend on the
    // order the system lists files in.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        paths->push_back(dat_folder_join(folder, name));
    return true;
}

bool dat_folder_list(const std::string &folder, std::vector<DatFolderItem> *items,
                     std::string *reason)
{
    items->clear();
    std::vector<std::string> paths;
    if (!dat_folder_files(folder, &paths, reason))
        return false;
    for (const std::string &path : paths)
        items->push_back(dat_folder_load(path));
    return true;
}

bool dat_folder_add(const std::string &folder, const std::string &source, DatFolderItem *added,
                    std::vector<std::string> *replaced, std::string *reason)
{
    replaced->clear();
    *added = dat_folder_load(source);
    if (!added->error.empty()) {
        *reason = added->error;
        return false;
    }
    // The load above keeps just a summary, so the source is read again to copy its bytes
    // unchanged.
    std::vector<unsigned char> bytes;
    if (!image_read(source, dat_max_bytes, &bytes, reason))
        return false;
    std::string name = dat_folder_file_name(source);
    // dat_folder_files passes over names with a leading dot, so ".x.dat" is stored as "dat-.x.dat"
    // to be found again.
    if (name.empty() || name[0] == '.')
        name = "dat-" + name;
    std::vector<DatFolderItem> present;
    PlatformFileError error;
    if (!platform_folder_make(folder.c_str(), &error))
        return dat_folder_failed(reason, "cannot make the DAT folder " + folder, error);
    // Listed before the write, so `present` holds what was there earlier and the new copy is not
    // reported as replaced.
    if (!dat_folder_list(folder, &present, reason))
        return false;
    const std::string target = dat_folder_join(folder, name);
    // Written before older versions are removed, so a failed write leaves those under other file
    // names in place.
    if (!dat_folder_write(folder, target, bytes, reason))
        return false;
    for (const DatFolderItem &item : present) {
        // The write has already replaced this file; removing it here would delete the new copy.
        if (item.path == target) {
            replaced->push_back(dat_folder_file_name(item.path));
        } else if (item.error.empty() && item.header.name == added->header.name) {
            if (!platform_file_remove(item.path.c_str(), &error))
                return dat_folder_failed(reason, "cannot remove the older " + item.path, error);
            replaced->push_back(dat_folder_file_name(item.path));
        }
    }
    added->path = target;
    return true;
}

bool dat_folder_remove(const std::string &folder, const std::string &name,
                       std::vector<std::string> *removed, std::string *reason)
{
    removed->clear();
    std::vector<DatFolderItem> present;
    if (!dat_folder_list(folder, &present, reason))
        return false;
    for (const DatFolderItem &item : present) {
        const std::string file = dat_folder_file_name(item.path);
        // Either name is enough, so one header name can remove several files. A file that did not
        // load has no header name to compare and goes by its file name alone.
        if (file != name && (!item.error.empty() || item.header.name != name))
            continue;
        PlatformFileError error;
        // The first failure ends the loop; files deleted before it stay deleted and are named in
        // *removed.
        if (!platform_file_remove(item.path.c_str(), &error))
            return dat_folder_failed(reason, "cannot remove " + item.path, error);
        removed->push_back(file);
    }
    if (removed->empty()) {
        *reason = "no DAT named " + name + " in " + folder;
        return false;
    }
    return true;
}
