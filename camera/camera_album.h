// The Game Boy Camera's album drawn: which photos an export writes and
// under which names, each picture's gray pixels, the contact sheet, and the
// PNG bytes.  Nothing here prints or touches a file: the export (and any
// other front end) writes what it gets.
//
// One PNG per photo in the album, named by its place counted from 1
// (photo-01.png for place 0), and album.png, a contact sheet of them all in
// album order, six across on black.  With `all` the free slots come too, as
// free-slot-NN.png by slot counted from 1, after the album's photos: a
// deleted photo is often still there.  A photo whose place no album has
// (30 and above) is named by its slot, photo-slot-NN.png; of two slots
// given one place the later is photo-NN-slot-MM.png.  Pictures are 8-bit
// gray, shade 0 white to 3 black.
#ifndef QUORVANTIL_CAMERA_ALBUM_H
#define QUORVANTIL_CAMERA_ALBUM_H

#include <string>
#include <vector>

constexpr int camera_scale_max = 16;

// The contact sheet's name beside the photos.
extern const char camera_sheet_name[];

// A photo to write: its slot, its place in the album (-1 for a free slot),
// and the file's name.
struct CameraPhoto {
    int slot;
    int place;
    std::string name;
};

// The photos of a whole save in album order, then (with `all`) the free
// slots by number.
std::vector<CameraPhoto> camera_photos(const std::vector<unsigned char> &save, bool all);

// Whether a file's name is one an export writes for a photo or a free slot
// (photo-*.png, free-slot-*.png): in a folder, those of an earlier export.
bool camera_photo_name(const std::string &name);

// A picture as shades 0-3, row by row.
struct CameraPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> shades;
};

// The slot's photo, camera_width x camera_height.  `save` is a whole save.
CameraPicture camera_slot_picture(const std::vector<unsigned char> &save, int slot);

// The contact sheet of photos (each camera_width x camera_height): six
// across, each framed by 4 pixels of black.
CameraPicture camera_sheet(const std::vector<CameraPicture> &photos);

// The picture as 8-bit gray, every pixel a `scale` x `scale` square:
// shades 0-3 as 0xFF, 0xAA, 0x55, 0x00.
std::vector<unsigned char> camera_gray(const CameraPicture &picture, int scale);

// The picture, enlarged `scale` times, as the bytes of an 8-bit gray PNG;
// false (and *png empty) when it could not be made or the picture is empty.
bool camera_png(const CameraPicture &picture, int scale, std::vector<unsigned char> *png);

#endif
