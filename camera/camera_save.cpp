/*
 * Reads the Camera's album table and picture tiles out of a save held in memory. camera_slot_place
 * is the one reader of the table; the count of photos in use and the damage check both go through
 * it. camera_slot_shades unpacks a slot's tiles into rows of shades, the form
 * camera_picture_looks_like_photo judges. The save is indexed directly, so it must reach as far as
 * each function reads: the table for the first three, the slot's whole picture for the shades.
 */
#include "camera_save.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int tile_pixels = 8;
constexpr int tile_bytes = 16;
constexpr int tiles_across = camera_width / tile_pixels;
constexpr int tiles_down = camera_height / tile_pixels;

// Noise's neighbours differ by 1.25 shades on average, its tiles' mean
// shades by about 0.14 (1.25 / 64, rooted); a photo's neighbours, dithered,
// by 1 at most, its tiles by much more.
constexpr double noise_neighbour_difference = 1.1;
constexpr double noise_tile_spread = 0.25;

// "place 30" or "places 30, 201".
std::string camera_places_text(const std::vector<int> &places)
{
    std::string text = places.size() == 1 ? "place " : "places ";
    for (std::size_t i = 0; i < places.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(places[i]);
    return text;
}

} // namespace

int camera_slot_place(const std::vector<unsigned char> &save, int slot)
{
    // Places of 30 to 254 pass through unchanged, so a caller that needs a real place must check
    // the upper bound itself.
    const int place = save[camera_album_table + static_cast<std::size_t>(slot)];
    return place == camera_slot_free ? -1 : place;
}

int camera_photos_in_use(const std::vector<unsigned char> &save)
{
    // Counts slots, not distinct places, so repeated and impossible places count too.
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
            // For x = 10, y = 9 the tile is 1 * 16 + 1 = 17, its row lies 17 * 16 + 1 * 2 = 274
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

CameraAlbumDamage camera_album_damage(const std::vector<unsigned char> &save)
{
    CameraAlbumDamage damage;
    // One counter for each place from 0 to 254. A free slot comes back as -1, so 0xFF never
    // indexes this array.
    int claims[camera_slot_free] = {};
    for (int slot = 0; slot < camera_slots; ++slot) {
        const int place = camera_slot_place(save, slot);
        if (place >= 0)
            ++claims[place];
    }
    // Going by place rather than by slot is what leaves both lists sorted and without duplicates.
    for (int place = 0; place < camera_slot_free; ++place) {
        if (claims[place] == 0)
            continue;
        // An impossible place is listed only as such, even when several slots claim it.
        if (place >= camera_slots)
            damage.impossible.push_back(place);
        else if (claims[place] > 1)
            damage.repeated.push_back(place);
    }
    return damage;
}

std::string camera_album_damage_text(const CameraAlbumDamage &damage)
{
    std::string parts;
    if (!damage.impossible.empty())
        parts += camera_places_text(damage.impossible) +
                 " cannot exist (the list counts places from 0 to 29)";
    if (!damage.repeated.empty())
        parts += (parts.empty() ? "" : "; ") + camera_places_text(damage.repeated) +
                 " given to more than one slot";
    return parts.empty() ? parts : "the album's list is damaged: " + parts;
}

bool camera_picture_looks_like_photo(const std::vector<unsigned char> &shades)
{
    // This must come first: a single shade has no differences at all and would pass the neighbour
    // test below as a photo. Empty input also ends here, since all_of holds for an empty range.
    if (std::all_of(shades.begin(), shades.end(),
                    [&](unsigned char shade) { return shade == shades.front(); }))
        return false;
    // Each pixel is compared with its right and lower neighbours only, so a pair counts once: 127
    // * 112 + 128 * 111 = 28432 pairs.
    long long difference = 0, pairs = 0;
    double tile_sum[tiles_across * tiles_down] = {};
    for (int y = 0; y < camera_height; ++y)
        for (int x = 0; x < camera_width; ++x) {
            const int shade = shades[static_cast<std::size_t>(y * camera_width + x)];
            tile_sum[(y / tile_pixels) * tiles_across + x / tile_pixels] += shade;
            if (x + 1 < camera_width) {
                difference += std::abs(shade - shades[static_cast<std::size_t>(y * camera_width + x + 1)]);
                ++pairs;
            }
            if (y + 1 < camera_height) {
                difference +=
                    std::abs(shade - shades[static_cast<std::size_t>((y + 1) * camera_width + x)]);
                ++pairs;
            }
        }
    // Smooth enough is proof by itself; only a picture as rough as noise goes on to the tile test.
    if (static_cast<double>(difference) / static_cast<double>(pairs) < noise_neighbour_difference)
        return true;
    constexpr int tiles = tiles_across * tiles_down;
    double mean = 0;
    for (double &sum : tile_sum) {
        // Turns each sum into the tile's mean shade in place, which the spread loop then relies
        // on.
        sum /= tile_pixels * tile_pixels;
        mean += sum / tiles;
    }
    double spread = 0;
    for (double sum : tile_sum)
        spread += (sum - mean) * (sum - mean) / tiles;
    // The standard deviation of the tile means: half the tiles at 1 and half at 2 give 0.5, enough
    // for a photo.
    return std::sqrt(spread) >= noise_tile_spread;
}
