// The save of the Game Boy Camera (cartridge type 0xFC): 128 KiB holding 30
// photo slots and the table that says which of them are in the album.
//
// Slot n (0-29) starts at 0x2000 + n * 0x1000.  Its first 0xE00 bytes are
// the 128 x 112 picture as 2-bit tiles, 16 across and 14 down, each tile
// eight rows of two bytes: the low bits of the row's eight pixels, then the
// high bits, the leftmost pixel in the top bit.  The 30 bytes at 0x11B2
// give each slot's place in the album, counted from 0, or 0xFF for a free
// slot.  Shade 0 is white and 3 black, as on the Game Boy's screen.
#ifndef QUORVANTIL_CAMERA_SAVE_H
#define QUORVANTIL_CAMERA_SAVE_H

#include <cstddef>
#include <string>
#include <vector>

constexpr int camera_cartridge_type = 0xFC;
constexpr std::size_t camera_save_bytes = 0x20000;
constexpr int camera_slots = 30;
constexpr std::size_t camera_slot_start = 0x2000;
constexpr std::size_t camera_slot_stride = 0x1000;
constexpr std::size_t camera_picture_bytes = 0xE00;
constexpr std::size_t camera_album_table = 0x11B2;
constexpr int camera_width = 128;
constexpr int camera_height = 112;
constexpr int camera_slot_free = 0xFF;

// The slot's place in the album, or -1 when the slot is free.  `save` holds
// at least the table (camera_album_table + camera_slots bytes).
int camera_slot_place(const std::vector<unsigned char> &save, int slot);

int camera_photos_in_use(const std::vector<unsigned char> &save);

// What is wrong with the album's list: the places it gives that no album
// has (30 and above, 0xFF aside, which marks a free slot), and the places
// it gives to more than one slot, each sorted and once.  A list of a save
// that is all zeros gives place 0 thirty times; one of noise, places up to
// 254.  `save` holds at least the table.
struct CameraAlbumDamage {
    std::vector<int> impossible;
    std::vector<int> repeated;
};
CameraAlbumDamage camera_album_damage(const std::vector<unsigned char> &save);

// The damage in words, "" for none: "the album's list is damaged: places
// 30, 201 cannot exist (the list counts places from 0 to 29); place 1 given
// to more than one slot".
std::string camera_album_damage_text(const CameraAlbumDamage &damage);

// Whether a picture's shades (camera_slot_shades) look like a photo: not
// one shade alone (an empty slot), nor noise.  Noise has neighbours as far
// apart as chance makes them, about 1.25 shades on average, where a photo's
// dithering moves by one shade at most, and its 8 x 8 tiles are all about
// as dark as each other, where a photo's are not.
bool camera_picture_looks_like_photo(const std::vector<unsigned char> &shades);

// The slot's picture as shades 0-3, row by row, camera_width x
// camera_height.  `save` is a whole save.
std::vector<unsigned char> camera_slot_shades(const std::vector<unsigned char> &save, int slot);

#endif
