// Going through an image file once, in 64 KiB slices, and keeping only what
// the checks need: its size, its first bytes (the header), the sum of its
// bytes, its four digests, and, for a file longer than the part its header
// names (a ROM read on past its end), the same figures for that part and
// whether the rest repeats it.  A file of the expected size is never held
// whole: reading into fresh memory costs more than the four digests.
//
// The part is asked for once the header is in (front_of), and kept whole
// only when fstat says the file is longer, so that its copy can be compared
// with what follows.
#ifndef QUORVANTIL_CHECK_IMAGE_SCAN_H
#define QUORVANTIL_CHECK_IMAGE_SCAN_H

#include "digest.h"

#include <cstddef>
#include <string>
#include <vector>

struct ImageScan {
    std::size_t size;
    std::vector<unsigned char> head; // the first head_bytes, all of a shorter file
    unsigned byte_sum;               // the sum of every byte
    FileDigests digests;
    // The part front_of named, when the file is longer: else front_size is 0.
    std::size_t front_size;
    unsigned front_sum;
    FileDigests front_digests;
    bool tail_repeats_front; // every byte from front_size on repeats the one front_size before it
};

// The size of the part to measure on its own, from the head; 0 for none.
using ImageFrontOf = std::size_t (*)(const std::vector<unsigned char> &head);

// Scans the file at `path` (see image_open) and fills *scan; false with the
// reason in *error when the file cannot be read whole, or holds more than
// max_bytes.  front_of may be null.
bool image_scan(const std::string &path, std::size_t max_bytes, std::size_t head_bytes,
                ImageFrontOf front_of, ImageScan *scan, std::string *error);

// The same for bytes in memory (a member of an archive), `size` of them.
bool image_scan_bytes(const unsigned char *bytes, std::size_t size, std::size_t head_bytes,
                      ImageFrontOf front_of, ImageScan *scan, std::string *error);

#endif
