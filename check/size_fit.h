// How the size of an image file compares with the size its cartridge header
// gives.  A long ROM image whose tail repeats its start (image_scan tells) is
// an over-read: what a reader leaves when it goes on reading past the end of
// the ROM and the addresses wrap round.
#ifndef QUORVANTIL_CHECK_SIZE_FIT_H
#define QUORVANTIL_CHECK_SIZE_FIT_H

#include <cstddef>
#include <string>

enum class SizeFit { exact, short_of, long_of, over_read };

// exact, short_of or long_of.
SizeFit size_fit_compare(std::size_t actual, std::size_t expected);
// The word the report uses: "exact", "short", "long" or "over-read".
const char *size_fit_word(SizeFit fit);
// "exact 65536 bytes, expected 65536 (SOURCE)" and the like.
std::string size_fit_detail(SizeFit fit, std::size_t actual, std::size_t expected,
                            const std::string &source);

// For the MBC3 types with a clock (0x0F, 0x10): the length of the clock
// footer, 44 or 48, when a save of `actual` bytes is `expected` bytes of RAM
// and such a footer; else 0.
std::size_t size_fit_clock_footer(int cartridge_type, std::size_t actual, std::size_t expected);

#endif
