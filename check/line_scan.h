// Signs, in the image alone, of a cartridge line that never changes: a read
// through a stuck line is the same wrong image every time, so no number of
// agreeing reads can show it.
//
// A data line held at one level leaves its bit the same in every byte.  An
// address line that never makes contact (or a chip smaller than its size
// code, which ignores its top lines) makes every byte equal to its twin, the
// byte whose offset differs in that line alone.  The offset's bits 0-14 are
// the cartridge's A0-A14 (bank 0 at 0x0000, bank 1 at 0x4000); bit 15 and up
// are the bank controller's bank bits 1 and up.  The rule is exact: genuine
// images that are nearly all filler come within a fraction of a per cent of
// every sign, so any tolerance would call them stuck.  The one exception is
// filler: an address sign needs a pair of equal twins that are not the
// image's most common byte, so a run of 0xFF equal to another proves nothing.
#ifndef QUORVANTIL_CHECK_LINE_SCAN_H
#define QUORVANTIL_CHECK_LINE_SCAN_H

#include <cstddef>
#include <string>
#include <vector>

struct LineScan {
    std::size_t size = 0;
    bool one_value = false;  // every byte is `value` (and the image is not empty)
    unsigned char value = 0;
    unsigned char same_bits = 0; // bits that are one value in every byte
    unsigned char bit_levels = 0; // their value
    std::vector<int> twin_bits;   // offset bits whose flip changes no byte
};

// The edge-connector pin of data line D0-D7 and address line A0-A15.
int line_scan_data_pin(int line);
int line_scan_address_pin(int line);

LineScan line_scan(const unsigned char *bytes, std::size_t size);

// The same scan of the file at `path` (see image_open), of its first `limit`
// bytes (0: all of it).  The file is read in slices with one buffer, and
// only as far as the signs need: a pair of twins that differs in the first
// slice, or a later slice that differs from the first, rules a line out, so
// a genuine image is read in part and never held whole; it is read whole
// only when some line's twins all match so far, and then scanned as above.
// False with the reason when the file cannot be read.
bool line_scan_file(const std::string &path, std::size_t limit, LineScan *scan,
                    std::string *error);

// True when the scan shows any sign (one value counts).
bool line_scan_found(const LineScan &scan);

// One sentence per sign, "bit 3 is 0 in every byte: data line D3 is stuck
// (edge-connector pin 25)"; none when the scan shows none.
std::vector<std::string> line_scan_words(const LineScan &scan);

#endif
