// Game Boy Camera saves made by the tests from known pictures, and PNG
// files read back by a decoder of the tests' own (zlib for the inflate),
// so the export is judged by nothing of its own.
#ifndef QUORVANTIL_TESTS_CAMERA_SUPPORT_H
#define QUORVANTIL_TESTS_CAMERA_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

constexpr int camera_test_width = 128;
constexpr int camera_test_height = 112;

// The shade (0 white - 3 black) the tests draw at x, y of slot `slot`.
int camera_test_shade(int slot, int x, int y);

// A 128 KiB save whose every slot holds its camera_test_shade picture, with
// places[slot] in the album table (-1 for a free slot; missing slots free).
std::string camera_test_save(const std::vector<int> &places);

struct PngGray {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // 8-bit gray, row by row
};

// Decodes an 8-bit gray PNG; false with the reason in *error.
bool png_gray_decode(const std::string &png, PngGray *image, std::string *error);

// The gray camera_test_shade gives: 0xFF, 0xAA, 0x55, 0x00.
unsigned char camera_test_gray(int shade);

// Whether `image` shows slot `slot`'s test picture, enlarged `scale` times,
// at left, top; the first pixel that differs if not.
testing::AssertionResult png_slot_shown(const PngGray &image, int slot, int scale, int left,
                                        int top);

#endif
