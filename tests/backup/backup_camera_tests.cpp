// The Camera job on saves made from known pictures, in a scratch folder:
// the files it names with their roles, each PNG decoded to the exact
// pixels, the lines of a damaged or empty album, an earlier export's files,
// its refusals before anything is read or written, and a stop; from the
// cartridge on the fake port.
#include "backup_camera.h"
#include "camera_support.h"
#include "e2e_support.h"
#include "fake_cart.h"
#include "fake_interrupt.h"
#include "fake_port.h"
#include "job_events.h"
#include "safety_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Slot 0 is third in the album, slot 2 first, slot 5 second; the rest free.
const std::vector<int> three_places = {2, -1, 0, -1, -1, 1};

// Decoding and size are checked before the pixels, so a failure names its real cause. `slot`
// counts from 0, as three_places does, while file names and messages count from 1: "slot 3" is
// checked with 2.
testing::AssertionResult photo_is(const std::string &path, int slot)
{
    PngGray image;
    std::string error;
    if (!png_gray_decode(file_read(path), &image, &error))
        return testing::AssertionFailure() << path << ": " << error;
    if (image.width != camera_test_width || image.height != camera_test_height)
        return testing::AssertionFailure() << path << " is " << image.width << "x" << image.height;
    return png_slot_shown(image, slot, 1, 0, 0);
}

// "ROLE PATH: DETAIL" for each file event, one a line, the folder's path
// left out.
std::string files_said(const JobEvents &events, const std::string &dir)
{
    std::string text;
    for (const BackupFile &file : events.files) {
        std::string path = file.path;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. A path outside the folder stays whole and so shows up in the comparison.
        if (path.rfind(dir + "/", 0) == 0)
            path = path.substr(dir.size() + 1);
        text += std::string(backup_file_role_name(file.role)) + " " + path + ": " + file.detail +
                "\n";
    }
    return text;
}

// The title says Camera whatever type is passed, so a test can offer a cartridge where title and
// type disagree and see that the type decides.
ReaderHeader camera_header(int type)
{
    ReaderHeader header;
    header.lines = 4;
    header.title = "GAMEBOYCAMERA";
    header.type_code = type;
    header.rom_code = 0x05;
    header.ram_code = 0x04; // 128 KiB
    return header;
}

// Each test starts with reset fakes, an empty scratch folder, and options that read cam.sav and
// write to photos inside it; neither exists until a test or an export makes it. The job reports
// into `events`, so a test that runs a second time assigns a fresh JobEvents first, or it would
// still see the first run's entries.
class BackupCamera : public testing::Test {
protected:
    std::string dir;
    JobEvents events;
    BackupCameraOptions options;

    void SetUp() override
    {
        fake_reset();
        fake_interrupt_reset();
        // path() builds on dir, so the folder must be made before the two options are set.
        dir = scratch_make("backup_camera");
        options.file = path("cam.sav");
        options.out = path("photos");
    }
    void TearDown() override { scratch_remove(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string errors() const { return job_messages(events, BackupMessageKind::error); }
    BackupExit run() { return backup_camera_export(job_events_job(&events), options); }
};

// Place 0 belongs to index 2, place 1 to index 5 and place 2 to index 0, which gives slots 3, 6
// and 1 in album order. With `all` set, the other 27 of the 30 slots are written as free slots.
TEST_F(BackupCamera, EachPhotoAndTheSheetIsAFileOfItsRoleInAlbumOrder)
{
    file_write(options.file, camera_test_save(three_places));
    options.all = true;
    ASSERT_EQ(run(), BackupExit::done) << errors();
    std::string expected = "photo photos/photo-01.png: photo 1 of the album, from slot 3\n"
                           "photo photos/photo-02.png: photo 2 of the album, from slot 6\n"
                           "photo photos/photo-03.png: photo 3 of the album, from slot 1\n";
    // Slots 1, 3 and 6 hold the album's photos, so the free ones are 2, 4, 5 and then 7 to 30: 3 +
    // 24, and with the three photos the 30 pictures of the sheet.
    for (int slot : {2, 4, 5})
        expected += "photo photos/free-slot-0" + std::to_string(slot) + ".png: free slot " +
                    std::to_string(slot) + "\n";
    for (int slot = 7; slot <= 30; ++slot) {
        // The file name pads the slot to two digits and the detail does not: free-slot-07.png goes
        // with "free slot 7".
        const std::string number = (slot < 10 ? "0" : "") + std::to_string(slot);
        expected += "photo photos/free-slot-" + number + ".png: free slot " + std::to_string(slot) +
                    "\n";
    }
    expected += "sheet photos/album.png: contact sheet of 30 pictures\n";
    EXPECT_EQ(files_said(events, dir), expected);
    EXPECT_TRUE(photo_is(path("photos/photo-01.png"), 2));
    EXPECT_TRUE(photo_is(path("photos/photo-03.png"), 0));
    EXPECT_TRUE(photo_is(path("photos/free-slot-30.png"), 29));
    // An undamaged album must produce no check lines, neither warnings nor BAD.
    EXPECT_EQ(job_lines(events), "");
    EXPECT_EQ(errors(), "");
}

// Plants two names that an export could have written, one foreign name, and one that this export
// writes itself. Their content is no PNG, so the files are recognised by name alone.
TEST_F(BackupCamera, AnEarlierExportsFilesAreNamedOrCleaned)
{
    file_write(options.file, camera_test_save(three_places));
    ASSERT_EQ(mkdir(options.out.c_str(), 0755), 0);
    for (const char *name : {"photo-09.png", "free-slot-02.png", "notes.txt", "photo-01.png"})
        file_write(path("photos/") + name, "earlier");
    ASSERT_EQ(run(), BackupExit::done) << errors();
    // photo-01.png is written over; the others of an export are left, named,
    // and with --clean go with this export's own three.
    EXPECT_EQ(job_files(events, BackupFileRole::earlier),
              (std::vector<std::string>{path("photos/free-slot-02.png"), path("photos/photo-09.png")}));
    // Leftovers are reported after the files just written, so the last event is one of them.
    EXPECT_EQ(events.files.back().detail,
              "left from before, not written by this export (--clean removes it)");
    EXPECT_TRUE(photo_is(path("photos/photo-01.png"), 2));

    options.clean = true;
    events = JobEvents();
    ASSERT_EQ(run(), BackupExit::done) << errors();
    EXPECT_TRUE(job_files(events, BackupFileRole::earlier).empty());
    EXPECT_EQ(dir_names(options.out), (std::vector<std::string>{"album.png", "notes.txt",
                                                                "photo-01.png", "photo-02.png",
                                                                "photo-03.png"}));
    // The five are free-slot-02 and photo-09 plus the three photos of the first run. notes.txt
    // does not have an export's name and survives.
    EXPECT_EQ(job_messages(events, BackupMessageKind::note),
              "Removed 5 files of an earlier export from " + options.out + "\n");
}

// Slot index 0 claims place 30, one past the last, and indexes 1 and 2 both claim place 0. With
// the order unusable, the photos are named by slot, yet the export still counts as done.
TEST_F(BackupCamera, ADamagedListIsAWarningAndASaveWithoutPhotosIsBad)
{
    file_write(options.file, camera_test_save({30, 0, 0}));
    EXPECT_EQ(run(), BackupExit::done) << errors();
    EXPECT_EQ(job_lines(events),
              options.file + ": camera: WARN the album's list is damaged: place 30 cannot exist "
                             "(the list counts places from 0 to 29); place 0 given to more than "
                             "one slot; those photos are named by slot\n");
    EXPECT_TRUE(photo_is(path("photos/photo-slot-01.png"), 0));

    // Every slot place 0, every picture one shade: written, and BAD.
    file_write(options.file, std::string(0x20000, '\0'));
    // A new folder for each part keeps the files of the part before from being reported as earlier
    // ones.
    options.out = path("zeros");
    events = JobEvents();
    // Failed does not mean that nothing was written here: the sheet is still expected below.
    EXPECT_EQ(run(), BackupExit::failed);
    const std::string lines = job_lines(events);
    EXPECT_NE(lines.find(options.file + ": camera: BAD no photo looks like one"), std::string::npos)
        << lines;
    EXPECT_EQ(job_files(events, BackupFileRole::sheet), std::vector<std::string>{path("zeros/album.png")});

    // An empty album: nothing to write, nothing made.
    file_write(options.file, std::string(0x20000, '\xff'));
    options.out = path("empty");
    events = JobEvents();
    EXPECT_EQ(run(), BackupExit::done);
    EXPECT_TRUE(events.files.empty());
    EXPECT_FALSE(file_exists(options.out));
}

// 0x8000 is 32768 bytes, a quarter of a Camera save, so the size alone is enough to refuse it. The
// later parts check that neither a refused folder nor an accepted one leaves anything behind.
TEST_F(BackupCamera, WhatIsNoCameraSaveOrFolderIsRefusedBeforeAnythingIsMade)
{
    file_write(options.file, std::string(0x8000, 'x'));
    EXPECT_EQ(run(), BackupExit::file);
    EXPECT_EQ(errors(), options.file + " holds 32768 bytes, a Game Boy Camera's save 131072: not a "
                                       "Camera save\n");
    EXPECT_FALSE(file_exists(options.out));

    options.file = path("missing.sav");
    events = JobEvents();
    EXPECT_EQ(run(), BackupExit::file);
    // Only the start is compared, because the system's own reason follows it.
    EXPECT_EQ(errors().rfind("can not read " + options.file + ": ", 0), 0u) << errors();

    file_write(path("plain"), "x");
    ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
    struct Case {
        const char *out;
        std::string error;
    };
    // The three cases are a file in the folder's place, a link whose target does not exist, and a
    // folder below a file, where the message blames the parent.
    const Case cases[] = {
        {"plain", "can not use the folder " + path("plain") + ": not a folder\n"},
        {"dangling", "can not use the folder " + path("dangling") + ": it is a link to nothing (" +
                         path("nowhere") + ")\n"},
        {"plain/below", "can not use the folder " + path("plain/below") + ": " + path("plain") +
                            " is not a folder\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        options.out = path(c.out);
        events = JobEvents();
        EXPECT_FALSE(backup_camera_folder_check(job_events_job(&events), options));
        EXPECT_EQ(errors(), c.error);
    }
    // The check must not have created the missing target by following the link.
    EXPECT_FALSE(file_exists(path("nowhere")));
    // Here the parent is missing as well. The check accepts the path but only looks, so the folder
    // still does not exist afterwards.
    options.out = path("new/nested");
    EXPECT_TRUE(backup_camera_folder_check(job_events_job(&events), options));
    EXPECT_FALSE(file_exists(options.out));
}

TEST_F(BackupCamera, AStoppedExportWritesNoPicture)
{
    file_write(options.file, camera_test_save(three_places));
    // The stop is set before the export begins, so the result does not depend on timing. The job
    // holds a pointer to this local, and run() would build a job without it, hence the direct
    // call.
    std::atomic<bool> stop{true};
    BackupJob job = job_events_job(&events);
    job.stop = &stop;
    EXPECT_EQ(backup_camera_export(job, options), BackupExit::interrupted);
    EXPECT_TRUE(events.files.empty());
    EXPECT_TRUE(dir_names(options.out).empty());
}

TEST_F(BackupCamera, FromACartridgeThatIsNoCameraNothingIsRead)
{
    // The test keeps the cartridge itself, so it can read afterwards which commands reached it.
    FakeCart cart;
    cart.ram = camera_test_save(three_places);
    fake_cart_attach(&cart);
    EXPECT_EQ(backup_camera_from_cartridge(job_events_job(&events), camera_header(0x1B), options),
              BackupExit::failed);
    EXPECT_EQ(errors(), "the cartridge is no Game Boy Camera: its type is 0x1B "
                        "MBC5+RAM+BATTERY, not 0xFC\n");
    // Refused on the header alone: no byte went out on the port, and the scratch folder is still
    // empty.
    EXPECT_EQ(fake_sent(), "");
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{});

    // A Camera: its save dumped to FILE, then exported.
    events = JobEvents();
    EXPECT_EQ(backup_camera_from_cartridge(job_events_job(&events), camera_header(0xFC), options),
              BackupExit::done)
        << errors();
    // A single command is expected, since the caller passes in the header and it is not asked for
    // again.
    EXPECT_EQ(cart.commands, std::vector<std::string>{"READRAM"});
    EXPECT_EQ(file_read(options.file), cart.ram);
    // photo-02 is place 1 of the album, which three_places gives to index 5.
    EXPECT_TRUE(photo_is(path("photos/photo-02.png"), 5));
    EXPECT_EQ(job_files(events, BackupFileRole::sheet), std::vector<std::string>{path("photos/album.png")});
}

} // namespace
