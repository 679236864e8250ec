/*
 * Collects the checkable files under a folder by depth-first recursion, adding paths, counts and
 * failures to one CheckWalk that is passed down. Files are chosen by name and kind alone; none is
 * opened here.
 */
#include "check_walk.h"

#include "check_files.h"
#include "image_file.h"
#include "platform_file.h"

#include <algorithm>
#include <cerrno>

namespace {

void walk_folder(const std::string &folder, int depth, CheckWalk *walk)
{
    std::vector<PlatformFolderEntry> entries;
    PlatformFileError error;
    // A folder that cannot be listed is recorded and the walk goes on with its siblings.
    if (!platform_folder_list(folder.c_str(), &entries, &error)) {
        walk->unreadable.push_back({folder, std::string("cannot read the folder: ") +
                                                platform_file_strerror(error)});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const PlatformFolderEntry &a, const PlatformFolderEntry &b) { return a.name < b.name; });
    // Keeps a root given as "roms/" from yielding "roms//a.gb".
    const bool joined = !folder.empty() && (folder.back() == '/' || folder.back() == platform_folder_separator);
    for (const PlatformFolderEntry &entry : entries) {
        const std::string path = folder + (joined ? "" : std::string(1, platform_folder_separator)) + entry.name;
        switch (entry.kind) {
        case PlatformFolderKind::link:
            ++walk->links;
            break;
        case PlatformFolderKind::other:
            ++walk->other_kinds;
            break;
        case PlatformFolderKind::folder:
            // The root has depth 0, so folders at depth 64 are still listed and those inside them
            // are only counted.
            if (depth >= check_walk_depth_max)
                ++walk->other_kinds;
            else
                walk_folder(path, depth + 1, walk);
            break;
        case PlatformFolderKind::file:
            if (image_kind_of(entry.name) != ImageKind::other || check_is_zip_name(entry.name))
                walk->files.push_back(path);
            else
                ++walk->other_names;
            break;
        }
    }
}

} // namespace

bool check_walk_is_folder(const std::string &path)
{
    std::vector<PlatformFolderEntry> entries;
    PlatformFileError error;
    // Also true for a folder that exists but cannot be listed, for example for want of permission,
    // so that a walk can record why.
    return platform_folder_list(path.c_str(), &entries, &error) ||
           (error.refusal == PlatformFileRefusal::none && error.system != ENOTDIR &&
            error.system != ENOENT);
}

void check_walk(const std::string &root, CheckWalk *walk)
{
    walk_folder(root, 0, walk);
}
