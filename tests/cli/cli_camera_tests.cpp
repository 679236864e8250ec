// quorvantil-cli camera on saves made here from known pictures: every PNG
// it writes decoded by the tests' own decoder to the exact pixels; the
// refusals; the checker's count; and the dump from a simulated Camera.
#include "camera_support.h"
#include "cli_support.h"
#include "sim_cart.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Counted in unscaled pixels. The gap lies left of and above each cell and once more after the
// last, so n cells across make a sheet n * (camera_test_width + 4) + 4 wide.
constexpr int album_gap = 4;
// The most cells in a row, not a fixed width: a sheet of three photos is three cells wide, not
// padded to six.
constexpr int album_across = 6;

// Slot 0 is third in the album, slot 2 first, slot 5 second; the rest free.
const std::vector<int> three_places = {2, -1, 0, -1, -1, 1};

// A missing file and one that does not decode fail with different messages. The image is to be
// used only after a success.
testing::AssertionResult png_read(const std::string &path, PngGray *image)
{
    std::string error;
    if (!file_exists(path))
        return testing::AssertionFailure() << path << " is missing";
    if (!png_gray_decode(file_read(path), image, &error))
        return testing::AssertionFailure() << path << ": " << error;
    return testing::AssertionSuccess();
}

// The slot counts from 0, while the program's file names and output count from 1: slot 2 here is
// "slot 3" in what it prints.
testing::AssertionResult photo_is(const std::string &path, int slot, int scale)
{
    PngGray image;
    testing::AssertionResult read = png_read(path, &image);
    if (!read)
        return read;
    // The size is compared exactly before the pixels, so a picture with a border, or made at
    // another scale, fails here even if the slot's pixels lie at its top left.
    if (image.width != camera_test_width * scale || image.height != camera_test_height * scale)
        return testing::AssertionFailure() << path << " is " << image.width << "x" << image.height;
    return png_slot_shown(image, slot, scale, 0, 0);
}

// The contact sheet: the slots in order, six across, on black.
testing::AssertionResult album_is(const std::string &path, const std::vector<int> &slots, int scale)
{
    // The check has two halves: each cell is first matched against its slot's picture, then the
    // black pixels of the whole sheet are counted. The second half rests on the first, since the
    // black inside the photos is only known once they have matched.
    PngGray image;
    testing::AssertionResult read = png_read(path, &image);
    if (!read)
        return read;
    const int count = static_cast<int>(slots.size());
    const int across = count < album_across ? count : album_across;
    // Rounds up to whole rows: 3 slots give (3 + 5) / 6 = 1 row, 30 slots give 35 / 6 = 5.
    const int down = (count + album_across - 1) / album_across;
    const int cell_w = camera_test_width + album_gap, cell_h = camera_test_height + album_gap;
    if (image.width != (across * cell_w + album_gap) * scale ||
        image.height != (down * cell_h + album_gap) * scale)
        return testing::AssertionFailure() << path << " is " << image.width << "x" << image.height;
    std::size_t black = 0;
    // Cells fill row by row: cell 7 is in column 7 % 6 = 1 and row 7 / 6 = 1. The scale multiplies
    // the gaps as well as the photos.
    for (int i = 0; i < count; ++i) {
        testing::AssertionResult shown =
            png_slot_shown(image, slots[static_cast<std::size_t>(i)], scale,
                       (album_gap + (i % album_across) * cell_w) * scale,
                       (album_gap + (i / album_across) * cell_h) * scale);
        if (!shown)
            return shown << " (cell " << i << ")";
    }
    for (unsigned char pixel : image.pixels)
        black += pixel == 0;
    // Every pixel outside the photos is black.
    std::size_t photo_black = 0;
    // Photos hold black of their own: shade 3 is the one that comes out as pixel 0. It is counted
    // here unscaled, from the known pictures and not from the sheet.
    for (int slot : slots)
        for (int y = 0; y < camera_test_height; ++y)
            for (int x = 0; x < camera_test_width; ++x)
                photo_black += camera_test_shade(slot, x, y) == 3;
    // What is left of the sheet's area once every photo's is taken away, in scaled pixels.
    const std::size_t outside = static_cast<std::size_t>(image.width) * image.height -
                                slots.size() * camera_test_width * camera_test_height * scale * scale;
    // Each photo pixel is drawn scale * scale times, at scale 2 four times. With the photos
    // already matched, the sum comes out right only if every pixel of the gaps and of any unfilled
    // cells is black; a single grey one makes the count fall short.
    if (black != outside + photo_black * scale * scale)
        return testing::AssertionFailure() << path << ": the gaps are not all black";
    return testing::AssertionSuccess();
}

// Runs the camera command with no simulated reader. Each test gets a scratch folder of its own,
// which is also the program's working directory, so the relative names in arguments and messages
// refer to files made through path().
class CameraExport : public testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = sim_scratch(); }
    void TearDown() override { scratch_remove(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    CliRun camera(std::vector<std::string> args)
    {
        // The arguments come by value, so putting the program and its command in front changes
        // only this copy.
        args.insert(args.begin(), {path_quorvantil_cli(), "camera"});
        return cli_run(args, dir, {}, "", 30s);
    }
};

// Each TEST_P of CliBoth below runs twice, once for the native program and once under Wine.
INSTANTIATE_TEST_SUITE_P(BothPlatforms, CliBoth,
                         testing::Values(E2eTarget::native, E2eTarget::wine), e2e_target_name);

TEST_P(CliBoth, PhotosAndAlbumAreTheSavesPicturesInAlbumOrder)
{
    // The command reads a file: no reader, nor its settle.
    program_lead_args.clear();
    file_write(path("cam.sav"), camera_test_save(three_places));
    CliRun run = program_run({"camera", "cam.sav", "--out", "photos", "--scale", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The file's number is the album place plus one, its picture the slot's: three_places gives
    // slot 2 place 0, so photo-01 shows slot 2.
    EXPECT_TRUE(photo_is(path("photos/photo-01.png"), 2, 2));
    EXPECT_TRUE(photo_is(path("photos/photo-02.png"), 5, 2));
    EXPECT_TRUE(photo_is(path("photos/photo-03.png"), 0, 2));
    EXPECT_FALSE(file_exists(path("photos/photo-04.png")));
    // Slot 1 is free, and free slots are written only with --all.
    EXPECT_FALSE(file_exists(path("photos/free-slot-02.png")));
    EXPECT_TRUE(album_is(path("photos/album.png"), {2, 5, 0}, 2));
    // The whole output is compared, so a line too many fails as well as one missing or out of
    // order.
    EXPECT_EQ(run.out, console("photos/photo-01.png: photo 1 of the album, from slot 3\n"
                               "photos/photo-02.png: photo 2 of the album, from slot 6\n"
                               "photos/photo-03.png: photo 3 of the album, from slot 1\n"
                               "photos/album.png: contact sheet of 3 pictures\n"));
}

// A folder whose name holds a character of the ANSI code page above 0x7F
// (the euro sign, 0x80 in code page 1252) and a SAVE named outside that
// page: the folder made is the one named, never one of a look-alike name
// (U+0080, as a runtime that reads the name as Latin-1 makes it).
TEST_P(CliBoth, FolderAndSaveOfNonAsciiNamesAreTheOnesNamed)
{
    program_lead_args.clear();
    const std::string save = "\xE6\x97\xA5\xE6\x9C\xAC.sav";
    const std::string folder = "Fotos\xE2\x82\xAC";
    file_write(path(save), camera_test_save(three_places));
    CliRun run = program_run({"camera", save, "--out", folder});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(photo_is(path(folder + "/photo-01.png"), 2, 1));
    EXPECT_TRUE(album_is(path(folder + "/album.png"), {2, 5, 0}, 1));
    // The bytes C2 80 are U+0080 in UTF-8, the look-alike name that must not appear beside the
    // real one.
    EXPECT_FALSE(file_exists(path("Fotos\xC2\x80")));
    // The names print as the user reads them: the page's byte in a pipe.
    const std::string shown = target == E2eTarget::wine ? "Fotos\x80" : folder;
    EXPECT_NE(run.out.find(shown + "/photo-01.png: photo 1 of the album"), std::string::npos)
        << run.out;
}

// An earlier export's files in a folder of such a name are found there as
// in any other: listed, and removed by --clean.
TEST_P(CliBoth, AnEarlierExportInANonAsciiFolderIsListedAndCleaned)
{
    program_lead_args.clear();
    const std::string folder = "Fotos\xE2\x82\xAC";
    file_write(path("cam.sav"), camera_test_save(three_places));
    // With --all the first export leaves free-slot files that the next, run without it, does not
    // write: these are the leftovers to be found.
    CliRun first = program_run({"camera", "cam.sav", "--out", folder, "--all"});
    ASSERT_EQ(first.status, 0) << first.err;
    // Checked so that the file's absence at the end proves a removal, and not that it was never
    // made.
    ASSERT_TRUE(file_exists(path(folder + "/free-slot-02.png")));
    CliRun again = program_run({"camera", "cam.sav", "--out", folder});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "free-slot-02.png: left from before")) << again.out;
    // Cleaning is part of an export, not in place of one: the photos are written again, as the
    // last check sees.
    CliRun clean = program_run({"camera", "cam.sav", "--out", folder, "--clean"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_FALSE(file_exists(path(folder + "/free-slot-02.png")));
    EXPECT_TRUE(photo_is(path(folder + "/photo-01.png"), 2, 1));
}

TEST_F(CameraExport, AllWritesTheFreeSlotsTooAfterTheAlbum)
{
    file_write(path("cam.sav"), camera_test_save(three_places));
    CliRun run = camera({"cam.sav", "--out", "photos", "--all"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(photo_is(path("photos/photo-01.png"), 2, 1));
    // Free slots are named by slot plus one: slot 1 gives free-slot-02 and slot 29 free-slot-30.
    // Slot 2 holds a photo, so there is no free-slot-03.
    EXPECT_TRUE(photo_is(path("photos/free-slot-02.png"), 1, 1));
    EXPECT_TRUE(photo_is(path("photos/free-slot-30.png"), 29, 1));
    EXPECT_FALSE(file_exists(path("photos/free-slot-03.png")));
    // The sheet shows the three photos in album order, then the 27 free slots in slot order: 30
    // cells, five full rows.
    std::vector<int> order = {2, 5, 0};
    for (int slot = 0; slot < 30; ++slot)
        if (slot != 0 && slot != 2 && slot != 5)
            order.push_back(slot);
    EXPECT_TRUE(album_is(path("photos/album.png"), order, 1));
}

TEST_F(CameraExport, WhatIsNoCameraSaveIsRefusedWithOneLine)
{
    file_write(path("small.sav"), std::string(8192, '\0'));
    file_write(path("cam.sav"), camera_test_save(three_places));
    struct Case {
        std::vector<std::string> args;
        const char *said;
    };
    // Each case is refused for a reason of its own: a wrong size, no such file, no source named,
    // no folder named, a scale of 0, and a folder asked for beneath a regular file.
    const Case cases[] = {
        {{"small.sav", "--out", "photos"}, "small.sav holds 8192 bytes, a Game Boy Camera's save "
                                           "131072: not a Camera save"},
        {{"missing.sav", "--out", "photos"}, "missing.sav"},
        {{"--out", "photos"}, "--from-cartridge"},
        {{"cam.sav"}, "--out"},
        {{"cam.sav", "--out", "photos", "--scale", "0"}, "--scale"},
        {{"cam.sav", "--out", "cam.sav/photos"}, "cam.sav/photos"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        CliRun run = camera(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, c.said)) << run.err;
        // No case may create the folder, not even those that name a usable one: the refusal comes
        // before anything is made.
        EXPECT_FALSE(file_exists(path("photos")));
    }
}

TEST_F(CameraExport, CheckerCountsThePhotosOfACameraSave)
{
    file_write(path("cam.sav"), camera_test_save(three_places));
    file_write(path("cam.gb"), bytes_text(simcart_build_rom("GAMEBOYCAMERA", 0xFC, 0, 4, 0x8000)));
    // The same save bytes as cam.sav. Only the image of the same base name differs, with type 0x1B
    // in place of 0xFC, so the missing camera line below comes from the cartridge and not from the
    // save.
    file_write(path("other.sav"), camera_test_save(three_places));
    file_write(path("other.gb"), bytes_text(simcart_build_rom("OTHER", 0x1B, 0, 4, 0x8000)));
    CliRun run = cli_run({path_quorvantil_check(), "cam.sav", "other.sav"}, dir);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "cam.sav: size: OK")) << run.out;
    EXPECT_TRUE(contains(run.out, "cam.sav: camera: INFO 3 of the 30 photo slots in use\n"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "other.sav: camera:")) << run.out;
}

TEST_F(CameraExport, CheckerWarnsOfADamagedAlbumList)
{
    // Place 30 is one past the last, 29, and slots 1 and 2 share place 0. All three still count as
    // in use, and the damage is a warning that leaves the exit status 0.
    file_write(path("cam.sav"), camera_test_save({30, 0, 0}));
    file_write(path("cam.gb"), bytes_text(simcart_build_rom("GAMEBOYCAMERA", 0xFC, 0, 4, 0x8000)));
    CliRun run = cli_run({path_quorvantil_check(), "cam.sav"}, dir);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "cam.sav: camera: INFO 3 of the 30 photo slots in use\n"
                                  "cam.sav: camera: WARN the album's list is damaged: place 30 "
                                  "cannot exist (the list counts places from 0 to 29); place 0 "
                                  "given to more than one slot\n"))
        << run.out;
}

TEST_F(CameraExport, ADamagedAlbumListIsReportedAndItsPhotosNamedBySlot)
{
    // Slot 0 gives place 30, slot 1 place 201: no album has them.  Slots 3
    // and 4 both give place 1.  Slot 2 holds place 0.
    file_write(path("cam.sav"), camera_test_save({30, 201, 0, 1, 1}));
    CliRun run = camera({"cam.sav", "--out", "photos"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "cam.sav: camera: WARN the album's list is damaged: places 30, "
                                  "201 cannot exist (the list counts places from 0 to 29); place "
                                  "1 given to more than one slot; those photos are named by slot\n"))
        << run.out;
    // Valid places keep their usual names. Place 1 is claimed twice: the lower slot, 3, gets the
    // plain photo-02, and slot 4 has its own number added, so neither overwrites the other.
    EXPECT_TRUE(photo_is(path("photos/photo-01.png"), 2, 1));
    EXPECT_TRUE(photo_is(path("photos/photo-02.png"), 3, 1));
    EXPECT_TRUE(photo_is(path("photos/photo-02-slot-05.png"), 4, 1));
    // A place that cannot exist gives no album number, so the name is built from the slot alone,
    // counted from 1.
    EXPECT_TRUE(photo_is(path("photos/photo-slot-01.png"), 0, 1));
    EXPECT_TRUE(photo_is(path("photos/photo-slot-02.png"), 1, 1));
    // The names that places 30 and 201 would give if they were taken at their word.
    EXPECT_FALSE(file_exists(path("photos/photo-31.png")));
    EXPECT_FALSE(file_exists(path("photos/photo-202.png")));
    // The sheet follows the same order: valid places first, with a shared place in slot order,
    // then the slots whose place cannot exist.
    EXPECT_TRUE(album_is(path("photos/album.png"), {2, 3, 4, 0, 1}, 1));
}

TEST_F(CameraExport, ASaveOfZerosOrNoiseHasNoPhotoThatLooksLikeOne)
{
    // Zeros: every slot gives place 0, each picture one shade.  Noise: any
    // place, any pixel.  Neither is a Camera's album; the real one passes.
    std::string noise(0x20000, '\0');
    // A fixed seed makes the same noise on every run, so a failure can be repeated. The arithmetic
    // is unsigned and wraps without undefined behaviour.
    unsigned seed = 12345;
    for (char &byte : noise) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after very few
        // steps.
        byte = static_cast<char>(seed >> 16);
    }
    struct Case {
        const char *name;
        std::string save;
        int status;
    };
    // Every save is 0x20000 = 131072 bytes, the size the command accepts, so a refusal here comes
    // from the contents.
    const Case cases[] = {
        {"zeros", std::string(0x20000, '\0'), 1},
        {"noise", noise, 1},
        {"ones", std::string(0x20000, '\xff'), 0}, // an empty album: nothing written
        {"photos", camera_test_save(three_places), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        file_write(path("cam.sav"), c.save);
        // One folder per case, so that no case finds the files of the one before.
        CliRun run = camera({"cam.sav", "--out", std::string("out-") + c.name});
        EXPECT_EQ(run.status, c.status) << run.err;
        // Compares two truths: the BAD line must be there for the cases with status 1 and absent
        // for the others.
        EXPECT_EQ(contains(run.out, "cam.sav: camera: BAD no photo looks like one"), c.status == 1)
            << run.out;
    }
}

TEST_F(CameraExport, AnEarlierExportsFilesAreListedOrCleaned)
{
    file_write(path("cam.sav"), camera_test_save(three_places));
    ASSERT_EQ(camera({"cam.sav", "--out", "photos", "--all"}).status, 0);
    // A file no export wrote. It must not be listed, which would make the count 28, nor be removed
    // by --clean.
    file_write(path("photos/notes.txt"), "mine");
    CliRun again = camera({"cam.sav", "--out", "photos"});
    ASSERT_EQ(again.status, 0) << again.err;
    // 27 free slots of the first export, none of the photos of this one.
    std::size_t left = 0;
    // Counts the matches. Stepping one past each is what moves the search on; without it find
    // would return the same place forever.
    for (std::size_t at = 0; (at = again.out.find(": left from before", at)) != std::string::npos;
         ++at)
        ++left;
    EXPECT_EQ(left, 27u) << again.out;
    EXPECT_TRUE(contains(again.out, "photos/free-slot-02.png: left from before, not written by "
                                    "this export (--clean removes it)\n"))
        << again.out;
    EXPECT_FALSE(contains(again.out, "photo-01.png: left")) << again.out;

    CliRun clean = camera({"cam.sav", "--out", "photos", "--clean"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_FALSE(contains(clean.out, "left from before")) << clean.out;
    EXPECT_FALSE(file_exists(path("photos/free-slot-02.png")));
    EXPECT_TRUE(photo_is(path("photos/photo-01.png"), 2, 1));
    EXPECT_EQ(file_read(path("photos/notes.txt")), "mine");
}

TEST_F(CameraExport, ADanglingOutLinkIsNamedAndNothingMadeThrough)
{
    file_write(path("cam.sav"), camera_test_save(three_places));
    // The link's target is relative to the scratch folder, where no "gone" exists. Making folders
    // through the link would create it, which the last check rules out.
    ASSERT_EQ(symlink("gone/photos", path("photos").c_str()), 0);
    CliRun run = camera({"cam.sav", "--out", "photos"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "can not use the folder photos: it is a link to nothing "
                                  "(gone/photos)"))
        << run.err;
    EXPECT_FALSE(file_exists(path("gone")));
}

TEST_F(CameraExport, AnInterruptionWhileAPictureIsMadeLeavesNoPartOfIt)
{
    // At 16 times every slot's photo and the sheet of all thirty take
    // seconds to make: the interruption comes while one is made.
    file_write(path("cam.sav"), camera_test_save(three_places));
    // Started as a child and not through camera(), since the signal must be sent while the program
    // still runs.
    Child child = child_start({path_quorvantil_cli(), "camera", "cam.sav", "--out", "photos",
                               "--all", "--scale", "16"},
                              dir);
    child_close_stdin(child);
    // The second photo's appearance shows that the export is under way with most of its work
    // ahead. The deadline keeps the loop from hanging if the file never comes; the signal is then
    // sent all the same and the checks below decide.
    auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!file_exists(path("photos/photo-02.png")) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    kill(child.pid, SIGINT);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by it.
    EXPECT_EQ(child_wait_exit(child, 60s), 130) << child.err;
    EXPECT_TRUE(contains(child.err, "quorvantil-cli: interrupted: photos/")) << child.err;
    // What was written is whole; nothing half made, no temporary file.
    for (const auto &entry : std::filesystem::directory_iterator(path("photos"))) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        // A leading dot would mark a temporary file left behind.
        EXPECT_NE(name[0], '.');
        PngGray image;
        EXPECT_TRUE(png_read(entry.path().string(), &image));
    }
    // With --all the sheet needs all thirty pictures, so finding it would mean the interruption
    // came too late to test anything.
    EXPECT_FALSE(file_exists(path("photos/album.png")));
}

TEST_F(CameraExport, ADumpsMissingOutIsMadeAndABadOneRefusedBeforeThePortOpens)
{
    // No reader at all: a refused --out must not reach the port.
    file_write(path("file"), "x");
    // Two ways a folder cannot be had: a regular file where its parent should be, and a regular
    // file in its own place.
    for (const char *out : {"file/photos", "file"}) {
        SCOPED_TRACE(out);
        CliRun run = camera({"--device", path("no-such-port"), "--from-cartridge", "--out", out});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, std::string("can not use the folder ") + out)) << run.err;
        // The port does not exist either, so an error that names it would show that the program
        // went to the port before it looked at the folder.
        EXPECT_FALSE(contains(run.err, "no-such-port")) << run.err;
    }
}

// Puts a simulated Camera cartridge, holding the save of three photos, behind the reader that the
// session's commands talk to.
class CameraCartridge : public CliSession {
protected:
    void camera_sim_begin()
    {
        file_write(path("cart.gb"),
                   bytes_text(simcart_build_rom("GAMEBOYCAMERA", 0xFC, 0, 4, 0x8000)));
        file_write(path("cart.sav"), camera_test_save(three_places));
        // A fatal failure returns only from the function it happens in, so the tests wrap their
        // call of this helper in the same macro; otherwise they would run on without a simulator.
        ASSERT_NO_FATAL_FAILURE(sim_begin({path("cart.gb"), "--sav", path("cart.sav")}));
    }
};

TEST_F(CameraCartridge, FromCartridgeDumpsTheSaveThenExportsIt)
{
    ASSERT_NO_FATAL_FAILURE(camera_sim_begin());
    CliRun run = cli({"camera", "--from-cartridge", "--out", "photos"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The dump is named after the cartridge's title, in the working folder and not in --out, and
    // must equal the simulated save byte for byte before the pictures made from it mean anything.
    EXPECT_TRUE(same_bytes(file_read(path("GAMEBOYCAMERA.sav")), camera_test_save(three_places)));
    EXPECT_TRUE(contains(run.out, "GAMEBOYCAMERA.sav: size: OK")) << run.out;
    EXPECT_TRUE(photo_is(path("photos/photo-01.png"), 2, 1));
    EXPECT_TRUE(album_is(path("photos/album.png"), {2, 5, 0}, 1));
}

TEST_F(CameraCartridge, FromCartridgeMakesANestedOutThatIsMissing)
{
    ASSERT_NO_FATAL_FAILURE(camera_sim_begin());
    // Neither "new" nor "new/photos" exists, so both levels have to be made.
    CliRun run = cli({"camera", "--from-cartridge", "--out", "new/photos"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(photo_is(path("new/photos/photo-01.png"), 2, 1));
}

TEST_F(CameraCartridge, FromAnotherCartridgeIsRefusedBeforeItsSaveIsRead)
{
    // Started without arguments, the simulator holds its default cartridge, whose type, 0x03, is
    // the one named in the message below.
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli({"camera", "--from-cartridge", "--out", "photos"});
    // Status 1, where a bad argument or an unusable folder gives 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "the cartridge is no Game Boy Camera: its type is 0x03 "
                                  "MBC1+RAM+BATTERY, not 0xFC"))
        << run.err;
    // No READRAM command reached the simulator: the type alone was enough to refuse, before any of
    // the save was read.
    EXPECT_EQ(commands("READRAM"), 0u);
    EXPECT_FALSE(file_exists(path("photos")));
}

} // namespace
