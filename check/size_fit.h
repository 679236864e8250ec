// How the size of an image file compares with the size its cartridge header
// gives.  A long ROM image whose tail repeats its start is told apart: it is
// what a reader leaves when it goes on reading past the end of the ROM and
// the addresses wrap round.
#ifndef QUORVANTIL_CHECK_SIZE_FIT_H
#define QUORVANTIL_CHECK_SIZE_FIT_H

#include <cstddef>
#include <string>
#include <vector>

enum class SizeFit { exact, short_of, long_of, over_read };

SizeFit size_fit_compare(std::size_t actual, std::size_t expected);
// As size_fit_compare, and over_read for a long image whose bytes from
// `expected` on equal its bytes from 0 on.
SizeFit size_fit_rom(const std::vector<unsigned char> &image, std::size_t expected);
// The word the report uses: "exact", "short", "long" or "over-read".
const char *size_fit_word(SizeFit fit);
// "exact 65536 bytes, expected 65536 (SOURCE)" and the like.
std::string size_fit_detail(SizeFit fit, std::size_t actual, std::size_t expected,
                            const std::string &source);

#endif
