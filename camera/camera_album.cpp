/*
 * Turns a Camera save into pictures and PNG bytes held in memory. camera_photos reads the album
 * table to settle which slots come, in what order and under what names. camera_slot_picture
 * unpacks one slot, and camera_sheet lays several such pictures on one black sheet. Either result
 * goes to camera_png, which enlarges it through camera_gray and has stb_image_write encode it. No
 * state is kept between calls.
 */
#include "camera_album.h"

#include "camera_save.h"

#include <algorithm>
#include <cstdio>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

const char camera_sheet_name[] = "album.png";

namespace {

constexpr int sheet_across = 6;
constexpr int sheet_gap = 4;            // pixels of black around each photo
constexpr unsigned char sheet_back = 3; // black
const unsigned char gray_of_shade[4] = {0xFF, 0xAA, 0x55, 0x00};

std::string camera_name(const char *format, int number)
{
    char name[40];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

void camera_png_take(void *context, void *data, int size)
{
    // The context is the vector that camera_png passed in. Appending keeps the bytes in order
    // however many pieces the encoder hands over.
    std::vector<unsigned char> *png = static_cast<std::vector<unsigned char> *>(context);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    png->insert(png->end(), bytes, bytes + size);
}

bool name_has(const std::string &name, const std::string &start, const std::string &end)
{
    // The length test comes first: it stops start and end from overlapping and keeps the
    // subtraction below from wrapping under zero.
    return name.size() >= start.size() + end.size() && name.compare(0, start.size(), start) == 0 &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::vector<CameraPhoto> camera_photos(const std::vector<unsigned char> &save, bool all)
{
    std::vector<CameraPhoto> photos, free;
    for (int slot = 0; slot < camera_slots; ++slot) {
        const int place = camera_slot_place(save, slot);
        // A place no album has: the photo is named by its slot.
        if (place >= camera_slots)
            photos.push_back({slot, place, camera_name("photo-slot-%02d.png", slot + 1)});
        else if (place >= 0)
            photos.push_back({slot, place, camera_name("photo-%02d.png", place + 1)});
        else if (all)
            free.push_back({slot, -1, camera_name("free-slot-%02d.png", slot + 1)});
    }
    // Stability matters: slots sharing a place stay in slot order, and the loop below renames the
    // later one. If slots 2 and 7 both give place 4, they become photo-05.png and
    // photo-05-slot-08.png.
    std::stable_sort(photos.begin(), photos.end(),
                     [](const CameraPhoto &a, const CameraPhoto &b) { return a.place < b.place; });
    // A table that gives one place twice: the later slot keeps its own name.
    for (std::size_t i = 1; i < photos.size(); ++i)
        if (photos[i].place == photos[i - 1].place && photos[i].place < camera_slots)
            photos[i].name = camera_name("photo-%02d", photos[i].place + 1) +
                             camera_name("-slot-%02d.png", photos[i].slot + 1);
    // Free slots join only after the sort, as their place of -1 would put them first.
    photos.insert(photos.end(), free.begin(), free.end());
    return photos;
}

bool camera_photo_name(const std::string &name)
{
    return name_has(name, "photo-", ".png") || name_has(name, "free-slot-", ".png");
}

CameraPicture camera_slot_picture(const std::vector<unsigned char> &save, int slot)
{
    CameraPicture picture;
    picture.width = camera_width;
    picture.height = camera_height;
    picture.shades = camera_slot_shades(save, slot);
    return picture;
}

CameraPicture camera_sheet(const std::vector<CameraPicture> &photos)
{
    CameraPicture sheet;
    const int count = static_cast<int>(photos.size());
    const int across = std::min(count, sheet_across);
    // Rounds up, so a partly filled row counts: 7 photos give (7 + 5) / 6 = 2 rows.
    const int down = (count + sheet_across - 1) / sheet_across;
    // One gap more than there are photos, to close the right edge: six across make 6 * 132 + 4 =
    // 796 pixels.
    sheet.width = across * (camera_width + sheet_gap) + sheet_gap;
    sheet.height = down * (camera_height + sheet_gap) + sheet_gap;
    sheet.shades.assign(static_cast<std::size_t>(sheet.width) * sheet.height, sheet_back);
    for (int index = 0; index < count; ++index) {
        // Index 7 falls in column 1 of row 1, so its left is 4 + 132 = 136 and its top 4 + 116 =
        // 120.
        const int left = sheet_gap + (index % sheet_across) * (camera_width + sheet_gap);
        const int top = sheet_gap + (index / sheet_across) * (camera_height + sheet_gap);
        // The copy goes by the camera's fixed size, not the picture's own width and height, so
        // each picture must hold 128 x 112 shades.
        const std::vector<unsigned char> &shades = photos[static_cast<std::size_t>(index)].shades;
        for (int y = 0; y < camera_height; ++y)
            std::copy_n(shades.begin() + y * camera_width, camera_width,
                        sheet.shades.begin() + (top + y) * sheet.width + left);
    }
    return sheet;
}

std::vector<unsigned char> camera_gray(const CameraPicture &picture, int scale)
{
    const int width = picture.width, height = picture.height;
    std::vector<unsigned char> gray(static_cast<std::size_t>(width) * height * scale * scale);
    const std::size_t row = static_cast<std::size_t>(width) * scale;
    // Walks the enlarged pixels and divides back to the source: at scale 3, columns 3 to 5 all
    // read source column 1. The mask keeps the index within the four grays.
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x)
            gray[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x)] =
                gray_of_shade[picture.shades[static_cast<std::size_t>((y / scale) * width +
                                                                      x / scale)] &
                              3];
    return gray;
}

bool camera_png(const CameraPicture &picture, int scale, std::vector<unsigned char> *png)
{
    // The callback only appends, so bytes from an earlier use must go first.
    png->clear();
    const std::vector<unsigned char> gray = camera_gray(picture, scale);
    if (gray.empty())
        return false;
    const int width = picture.width * scale, height = picture.height * scale;
    // One channel and no padding, so the stride is the width itself. The encoder returns 0 on
    // failure.
    if (stbi_write_png_to_func(camera_png_take, png, width, height, 1, gray.data(), width) != 0)
        return true;
    png->clear();
    return false;
}
