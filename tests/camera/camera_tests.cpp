// The Camera's album drawn, on saves made here from known pictures: the
// photos an export writes and their names, and each PNG decoded by the
// tests' own decoder to the exact pixels, a photo enlarged and a contact
// sheet of two rows alike.
#include "camera_album.h"
#include "camera_save.h"
#include "camera_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> save_of(const std::vector<int> &places)
{
    const std::string text = camera_test_save(places);
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::string names_of(const std::vector<CameraPhoto> &photos)
{
    std::string names;
    for (const CameraPhoto &photo : photos)
        names += std::to_string(photo.slot) + " " + photo.name + "\n";
    return names;
}

testing::AssertionResult png_decoded(const std::vector<unsigned char> &png, PngGray *image)
{
    std::string error;
    if (!png_gray_decode(std::string(png.begin(), png.end()), image, &error))
        return testing::AssertionFailure() << error;
    return testing::AssertionSuccess();
}

TEST(CameraPhotos, AlbumOrderNamesAndAPlaceClaimedTwice)
{
    // Slot 3 and slot 8 both claim place 4; slot 1 holds place 0.
    const std::vector<unsigned char> save = save_of({-1, 0, -1, 4, -1, -1, -1, -1, 4});
    EXPECT_EQ(names_of(camera_photos(save, false)),
              "1 photo-01.png\n3 photo-05.png\n8 photo-05-slot-09.png\n");
    const std::vector<CameraPhoto> all = camera_photos(save, true);
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all[3].name, "free-slot-01.png");
    EXPECT_EQ(all[3].place, -1);
    EXPECT_EQ(all[29].name, "free-slot-30.png");
}

TEST(CameraPhotos, PlacesNoAlbumHasAreNamedBySlotAfterTheAlbum)
{
    // Slot 0 gives place 201, slot 1 place 30, slot 2 place 0: no album has
    // the first two, which follow the album's photos in the order of their
    // places, and the free slots after them.
    const std::vector<unsigned char> save = save_of({201, 30, 0});
    EXPECT_EQ(names_of(camera_photos(save, false)),
              "2 photo-01.png\n1 photo-slot-02.png\n0 photo-slot-01.png\n");
    const std::vector<CameraPhoto> all = camera_photos(save, true);
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all[3].slot, 3);
    EXPECT_EQ(all[3].name, "free-slot-04.png");
}

TEST(CameraPhotos, TheNamesAnExportWritesAreKnownAndNoOthers)
{
    struct Case {
        const char *name;
        bool ours;
    };
    const Case cases[] = {
        {"photo-01.png", true},       {"photo-slot-02.png", true}, {"photo-05-slot-09.png", true},
        {"free-slot-30.png", true},   {"album.png", false},        {"photo-01.jpg", false},
        {"photo-.pn", false},         {"my-photo-01.png", false},  {"free-01.png", false},
        {"photo-01.png.txt", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(camera_photo_name(c.name), c.ours) << c.name;
}

TEST(CameraPng, APhotoEnlargedIsTheSlotsPictureInGray)
{
    const std::vector<unsigned char> save = save_of({});
    for (int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        std::vector<unsigned char> png;
        ASSERT_TRUE(camera_png(camera_slot_picture(save, 7), scale, &png));
        PngGray image;
        ASSERT_TRUE(png_decoded(png, &image));
        ASSERT_EQ(image.width, camera_test_width * scale);
        ASSERT_EQ(image.height, camera_test_height * scale);
        EXPECT_TRUE(png_slot_shown(image, 7, scale, 0, 0));
    }
}

TEST(CameraPng, TheSheetHoldsThePhotosSixAcrossFramedInBlack)
{
    // Seven photos: a full row of six and one on the second row.
    constexpr int gap = 4, across = 6;
    const std::vector<int> slots = {4, 0, 9, 2, 29, 11, 5};
    const std::vector<unsigned char> save = save_of({});
    std::vector<CameraPicture> photos;
    for (int slot : slots)
        photos.push_back(camera_slot_picture(save, slot));
    const CameraPicture sheet = camera_sheet(photos);
    const int cell_w = camera_test_width + gap, cell_h = camera_test_height + gap;
    ASSERT_EQ(sheet.width, across * cell_w + gap);
    ASSERT_EQ(sheet.height, 2 * cell_h + gap);
    std::vector<unsigned char> png;
    ASSERT_TRUE(camera_png(sheet, 2, &png));
    PngGray image;
    ASSERT_TRUE(png_decoded(png, &image));
    ASSERT_EQ(image.width, sheet.width * 2);
    ASSERT_EQ(image.height, sheet.height * 2);
    std::vector<bool> inside(image.pixels.size(), false);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const int left = (gap + static_cast<int>(i % across) * cell_w) * 2;
        const int top = (gap + static_cast<int>(i / across) * cell_h) * 2;
        EXPECT_TRUE(png_slot_shown(image, slots[i], 2, left, top)) << "cell " << i;
        for (int y = 0; y < camera_test_height * 2; ++y)
            for (int x = 0; x < camera_test_width * 2; ++x)
                inside[static_cast<std::size_t>((top + y) * image.width + left + x)] = true;
    }
    // The frames and the empty cells of the last row are black.
    std::size_t lit = 0;
    for (std::size_t at = 0; at < image.pixels.size(); ++at)
        lit += !inside[at] && image.pixels[at] != 0;
    EXPECT_EQ(lit, 0u);
}

TEST(CameraPng, AnEmptyPictureMakesNoPng)
{
    std::vector<unsigned char> png = {1, 2, 3};
    EXPECT_FALSE(camera_png(CameraPicture{}, 1, &png));
    EXPECT_TRUE(png.empty());
}

} // namespace
