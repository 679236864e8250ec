// What a cross-built .exe tells the Windows loader, read straight from the
// file: the functions it imports from each DLL, the subsystem version the
// loader checks, and its application manifest.  A 32-bit (PE32) image only.
#ifndef QUORVANTIL_TESTS_PE_IMAGE_H
#define QUORVANTIL_TESTS_PE_IMAGE_H

#include <map>
#include <set>
#include <string>

struct PeImage {
    std::string error; // "" when the file was read; otherwise why not
    // DLL name in lower case -> the names it gives (ordinals as "#N").
    std::map<std::string, std::set<std::string>> imports;
    unsigned subsystem_major = 0;
    unsigned subsystem_minor = 0;
    bool has_manifest = false;
    std::string manifest; // resource type 24, id 1, the first language
};

PeImage pe_image_read(const std::string &path);

#endif
