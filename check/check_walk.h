// The files under a folder that quorvantil-check -r checks: every regular
// file named .gb, .gbc, .sav or .zip (in any case), in every folder below,
// in the order of their sorted paths (each folder's names sorted, a folder's
// files and folders taken in that order).  Links are never followed, so a
// walk cannot leave the tree or go round in a circle; they, files of other
// names and other kinds (FIFOs, devices, sockets) are left out and counted.
#ifndef QUORVANTIL_CHECK_CHECK_WALK_H
#define QUORVANTIL_CHECK_CHECK_WALK_H

#include <cstddef>
#include <string>
#include <vector>

// Folders deeper than this below the root are left out, and counted.
constexpr int check_walk_depth_max = 64;

struct CheckWalk {
    std::vector<std::string> files;
    std::size_t links = 0;
    std::size_t other_names = 0; // regular files not named as an image or a zip
    std::size_t other_kinds = 0; // FIFOs, devices, sockets, folders past the depth
    // The folders that could not be read, with why.
    std::vector<std::pair<std::string, std::string>> unreadable;
};

// True when `path` is a folder that can be walked (a link to one included).
bool check_walk_is_folder(const std::string &path);

// Adds what lies under the folder `root` to *walk.
void check_walk(const std::string &root, CheckWalk *walk);

#endif
