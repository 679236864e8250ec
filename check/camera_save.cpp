/*
 * Decodes the album table and the tiled pictures of a camera save held in memory. Counting the
 * photos needs only the table, so a save's first part is enough for it, while camera_slot_shades
 * reads the slot's picture bytes as well. Slot numbers and lengths are not checked here; callers
 * must keep them in range.
 */
#include "camera_save.h"

namespace {

constexpr int tile_pixels = 8;
constexpr int tile_bytes = 16;
constexpr int tiles_across = camera_width / tile_pixels;

} // namespace

int camera_slot_place(const std::vector<unsigned char> &save, int slot)
{
    const int place = save[camera_album_table + static_cast<std::size_t>(slot)];
    return place == camera_slot_free ? -1 : place;
}

int camera_photos_in_use(const std::vector<unsigned char> &save)
{
    int in_use = 0;
    for (int slot = 0; slot < camera_slots; ++slot)
        in_use += camera_slot_place(save, slot) >= 0;
    return in_use;
}

std::vector<unsigned char> camera_slot_shades(const std::vector<unsigned char> &save, int slot)
{
    std::vector<unsigned char> shades(static_cast<std::size_t>(camera_width) * camera_height);
    const std::size_t start = camera_slot_start + static_cast<std::size_t>(slot) * camera_slot_stride;
    for (int y = 0; y < camera_height; ++y)
        for (int x = 0; x < camera_width; ++x) {
            // For x = 10, y = 9 the tile is 1 * 16 + 1 = 17, its row starts 17 * 16 + 1 * 2 = 274
            // bytes into the slot, and the bit is 7 - 2 = 5.
            const int tile = (y / tile_pixels) * tiles_across + x / tile_pixels;
            const std::size_t row =
                start + static_cast<std::size_t>(tile * tile_bytes + (y % tile_pixels) * 2);
            const int bit = 7 - x % tile_pixels;
            const int low = (save[row] >> bit) & 1;
            const int high = (save[row + 1] >> bit) & 1;
            shades[static_cast<std::size_t>(y * camera_width + x)] =
                static_cast<unsigned char>(high << 1 | low);
        }
    return shades;
}
