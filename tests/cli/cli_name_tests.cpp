// The names quorvantil-cli and the console give dumps, against the
// simulator: an untitled cartridge's by its image's CRC32, a default name
// whose different image is kept, the names checked before the reader hears
// a command, and what an interruption says of them.
#include "check_images.h"
#include "cli_support.h"
#include "sim_cart.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string keep_title = "KEEP TEST";
constexpr std::size_t keep_ram_bytes = 8192; // RAM code 0x02

std::string made_rom(const std::string &title, int type = 0x03, int ram_code = 0x02)
{
    return test_image_text(test_rom_build(title, type, 0x00, ram_code, 0x8000));
}

// "untitled-" and the image's CRC32 as zlib computes it.
std::string untitled_name(const std::string &rom, const std::string &tag = "")
{
    char name[40];
    std::snprintf(name, sizeof name, "untitled-%08lX%s.gb",
                  crc32(0L, reinterpret_cast<const Bytef *>(rom.data()),
                        static_cast<uInt>(rom.size())),
                  tag.c_str());
    return name;
}

// An untitled ROM whose global checksum bytes are 00 00 and right all the
// same (its last bytes make the sum), as homebrew's often are.
std::string untitled_rom_zero_checksum()
{
    // Codes all 0 with an empty title are the reply of an empty slot.
    ImageBytes rom = test_rom_build("", 0x01, 0x00, 0x00, 0x8000);
    rom[0x14E] = rom[0x14F] = 0;
    unsigned sum = 0;
    for (std::size_t i = 0; i < rom.size(); ++i)
        if (i != 0x14E && i != 0x14F)
            sum += rom[i];
    unsigned need = (0x10000 - sum % 0x10000) % 0x10000;
    for (std::size_t i = rom.size() - 1; need > 0; --i) {
        const unsigned add = std::min(need, 255u - rom[i]);
        rom[i] = static_cast<unsigned char>(rom[i] + add);
        need -= add;
    }
    EXPECT_EQ(test_rom_global_checksum(rom), 0u);
    return test_image_text(rom);
}

// The names in `dir`, sorted, one a line.
std::string names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string &name : names)
        text += name + "\n";
    return text;
}

class CliNames : public CliSession {
protected:
    // Removes what a case left whose name starts with `prefix`.
    void remove_starting(const std::string &prefix)
    {
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                std::filesystem::remove_all(entry.path());
    }
    // Interrupts 1.5 s after the reader heard its commands_before-th READROM.
    void interrupted_dump_says_so(const std::vector<std::string> &args, int commands_before,
                                  const std::string &said);
    std::string interrupted_out; // what the interrupted run printed on stdout
};

TEST_F(CliNames, ADefaultNameHoldingAnotherImageIsLeftAloneAndTheDumpNumbered)
{
    const std::string rom = made_rom(keep_title);
    const std::string ram(keep_ram_bytes, '\0'); // the simulator's RAM without --sav
    file_write(path("keep.img"), rom);
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("keep.img")}));
    const std::string gb = keep_title + ".gb", sav = keep_title + ".sav";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> before;
        std::string dumped_to; // holds the dump afterwards
        std::string expected;  // its bytes
        bool says_kept;        // the message that the earlier file was kept
    };
    const Case cases[] = {
        {"another ROM at the default name", {"dump-rom"}, {{gb, "another cartridge"}},
         keep_title + "-2.gb", rom, true},
        {"the same ROM there", {"dump-rom"}, {{gb, rom}}, gb, rom, false},
        {"-2 taken by another, -3 free", {"dump-rom"}, {{gb, "a"}, {keep_title + "-2.gb", "b"}},
         keep_title + "-3.gb", rom, true},
        {"-2 holds this ROM already", {"dump-rom"}, {{gb, "a"}, {keep_title + "-2.gb", rom}},
         keep_title + "-2.gb", rom, true},
        {"--replace", {"dump-rom", "--replace"}, {{gb, "another cartridge"}}, gb, rom, false},
        {"FILE named", {"dump-rom", gb}, {{gb, "another cartridge"}}, gb, rom, false},
        {"--retries: the attempts go to one name",
         {"dump-rom", "--retries", "1"}, {{gb, "another cartridge"}}, keep_title + "-2.gb", rom,
         true},
        {"--reads", {"dump-rom", "--reads", "3"}, {{gb, "another cartridge"}},
         keep_title + "-2.gb", rom, true},
        {"another save at the default name", {"dump-ram"}, {{sav, "an older save"}},
         keep_title + "-2.sav", ram, true},
        {"dump-ram --replace", {"dump-ram", "--replace"}, {{sav, "an older save"}}, sav, ram, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remove_starting(keep_title);
        for (const auto &[name, bytes] : c.before)
            file_write(path(name), bytes);
        CliRun run = cli(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(same_bytes(file_read(path(c.dumped_to)), c.expected));
        // Every earlier file that is not the one dumped to is as it was.
        for (const auto &[name, bytes] : c.before) {
            if (name != c.dumped_to) {
                EXPECT_EQ(file_read(path(name)), bytes) << name;
            }
        }
        // The checker's lines name the file that holds the dump.
        if (c.args[0] == "dump-rom") {
            EXPECT_TRUE(contains(run.out, c.dumped_to + ": result: OK")) << run.out;
        }
        const std::string kept_line = c.before[0].first + " already holds a different image";
        EXPECT_EQ(contains(run.err, kept_line), c.says_kept) << run.err;
        if (c.says_kept) {
            EXPECT_TRUE(contains(run.err, "this dump goes to " + c.dumped_to)) << run.err;
        }
    }
}

TEST_F(CliNames, ALinkAtTheDefaultNameIsWrittenThroughNotKeptBeside)
{
    // A save linked into an emulator's folder is there to be replaced.
    file_write(path("keep.img"), made_rom(keep_title));
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("keep.img")}));
    ASSERT_EQ(mkdir(path("emulator").c_str(), 0755), 0);
    file_write(path("emulator/keep.sav"), "the emulator's older save");
    ASSERT_EQ(symlink("emulator/keep.sav", path(keep_title + ".sav").c_str()), 0);
    CliRun run = cli({"dump-ram"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(file_read(path("emulator/keep.sav")), std::string(keep_ram_bytes, '\0'));
    EXPECT_FALSE(file_exists(path(keep_title + "-2.sav")));
    EXPECT_FALSE(contains(run.err, "already holds")) << run.err;
}

TEST_F(CliNames, UntitledRomsAreNamedByTheirImagesCrc)
{
    // The old name, from the global checksum bytes, would be untitled-0000.gb
    // for every such ROM: one replaced the other's dump.
    const std::string rom = untitled_rom_zero_checksum();
    file_write(path("untitled.img"), rom);
    file_write(path("untitled-0000.gb"), "another homebrew's dump");
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("untitled.img")}));
    CliRun dump = cli({"dump-rom"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_TRUE(same_bytes(file_read(path(untitled_name(rom))), rom));
    EXPECT_TRUE(contains(dump.out, untitled_name(rom) + ": result: OK")) << dump.out;
    EXPECT_EQ(file_read(path("untitled-0000.gb")), "another homebrew's dump");
}

TEST_F(CliNames, ATitleOfSpacesAloneIsUntitled)
{
    const std::string rom = made_rom(std::string(15, ' '));
    file_write(path("spaces.img"), rom);
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("spaces.img")}));
    CliRun dump = cli({"dump-rom"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_TRUE(same_bytes(file_read(path(untitled_name(rom))), rom));
    CliRun save = cli({"dump-ram"});
    EXPECT_EQ(save.status, 2);
    EXPECT_TRUE(contains(save.err, "the cartridge has no title")) << save.err;
    EXPECT_EQ(commands("READRAM"), 0u);
    // Nothing named after the spaces.
    EXPECT_EQ(names_in(dir), "sim.log\nspaces.img\n" + untitled_name(rom) + "\n");
}

TEST_F(CliNames, AnUntitledCartridgesKeptReadsFollowItsImagesName)
{
    const std::string rom = made_rom("", 0x01, 0x00);
    file_write(path("untitled.img"), rom);
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("untitled.img")}));
    CliRun run = cli({"dump-rom", "--reads", "3", "--keep-reads"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(names_in(dir), "sim.log\n" + untitled_name(rom) + "\n" +
                                 untitled_name(rom, ".read-1") + "\n" +
                                 untitled_name(rom, ".read-2") + "\n" +
                                 untitled_name(rom, ".read-3") + "\n" + "untitled.img\n");
    for (const char *read : {".read-1", ".read-2", ".read-3"})
        EXPECT_TRUE(same_bytes(file_read(path(untitled_name(rom, read))), rom)) << read;
}

// An untitled cartridge whose first read is wrong: the name is the CRC32
// of the image written, whichever read brought it.
class UntitledFirstReadWrong : public CliNames,
                               public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UntitledFirstReadWrong, TheNameIsTheWrittenImages)
{
    const std::string rom = made_rom("", 0x01, 0x00);
    file_write(path("untitled.img"), rom);
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--first-dump-differs", "1000", path("untitled.img")}));
    std::vector<std::string> args = {"dump-rom"};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    CliRun run = cli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(names_in(dir), "sim.log\n" + untitled_name(rom) + "\nuntitled.img\n") << run.err;
    EXPECT_TRUE(same_bytes(file_read(path(untitled_name(rom))), rom));
    EXPECT_TRUE(contains(run.out, untitled_name(rom) + ": result: OK")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Ways, UntitledFirstReadWrong,
                         testing::Values(std::vector<std::string>{"--retries", "1"},
                                         std::vector<std::string>{"--reads", "3"},
                                         std::vector<std::string>{"--reads", "auto"}),
                         [](const testing::TestParamInfo<std::vector<std::string>> &info) {
                             return info.param[0] == "--retries" ? std::string("Retries")
                                    : info.param[1] == "3"      ? std::string("Reads3")
                                                                : std::string("ReadsAuto");
                         });

TEST_F(CliNames, AnUntitledCartridgesEmptyFirstReadWaitsForTheImagesName)
{
    // A reader played here: the first read brings nothing, so the name is
    // known only from the second; the first read is kept under it all the
    // same, never as a hidden ".read-1.gb".
    const std::string rom = made_rom("", 0x01, 0x00);
    reader = device_attach(1);
    program_args = {"--port", "1", "dump-rom", "--reads", "3", "--keep-reads"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    fd_write_all(reader, header_reply("", 0x01, 0x00, 0x00));
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    for (int read = 2; read <= 3; ++read) {
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
        fd_write_all(reader, rom);
    }
    const int status = child_wait_exit(client, session_exit_limit);
    EXPECT_TRUE(status == 0 || status == 1) << status << client.err;
    EXPECT_EQ(names_in(dir), untitled_name(rom) + "\n" + untitled_name(rom, ".read-1") + "\n" +
                                 untitled_name(rom, ".read-2") + "\n" +
                                 untitled_name(rom, ".read-3") + "\n");
    EXPECT_EQ(file_read(path(untitled_name(rom, ".read-1"))), "");
    EXPECT_TRUE(same_bytes(file_read(path(untitled_name(rom, ".read-3"))), rom));
}

TEST_F(CliNames, AnUntitledCameraNeedsAFileAsDumpRamDoes)
{
    file_write(path("camera.img"), made_rom("", 0xFC, 0x04));
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("camera.img")}));
    CliRun run = cli({"camera", "--from-cartridge", "--out", "photos"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "the cartridge has no title")) << run.err;
    EXPECT_EQ(commands("READRAM"), 0u);
    EXPECT_EQ(names_in(dir), "camera.img\nsim.log\n");
}

TEST_F(CliNames, NamesAreCheckedBeforeTheReaderHearsACommand)
{
    file_write(path("keep.img"), made_rom(keep_title));
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("keep.img")}));
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string folder; // made where a file would go
        const char *said;
    };
    const Case cases[] = {
        {"the default ROM name", {"dump-rom"}, keep_title + ".gb", "can not write KEEP TEST.gb"},
        {"the default name of --reads", {"dump-rom", "--reads", "3"}, keep_title + ".gb",
         "can not write KEEP TEST.gb"},
        {"a --keep-reads name", {"dump-rom", "--reads", "3", "--keep-reads"},
         keep_title + ".read-2.gb", "can not write KEEP TEST.read-2.gb"},
        {"a named FILE's --keep-reads name", {"dump-rom", "--reads", "3", "--keep-reads", "x.gb"},
         "x.read-3.gb", "can not write x.read-3.gb"},
        {"the default save name", {"dump-ram"}, keep_title + ".sav", "can not write KEEP TEST.sav"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkdir(path(c.folder).c_str(), 0755), 0);
        CliRun run = cli(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, c.said)) << run.err;
        EXPECT_EQ(commands("READROM"), 0u);
        EXPECT_EQ(commands("READRAM"), 0u);
        rmdir(path(c.folder).c_str());
    }
    EXPECT_EQ(names_in(dir), "keep.img\nsim.log\n");
}

TEST_F(CliNames, WriteRamsSaveIsCheckedBeforeThePortOpens)
{
    file_write(path("keep.img"), made_rom(keep_title));
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("keep.img")}));
    file_write(path("empty.sav"), "");
    file_write(path("huge.sav"), std::string(1024 * 1024 + 1, 'h'));
    ASSERT_EQ(mkdir(path("folder.sav").c_str(), 0755), 0);
    for (const char *file : {"missing.sav", "empty.sav", "huge.sav", "folder.sav"}) {
        SCOPED_TRACE(file);
        CliRun run = cli({"write-ram", file, "--yes", "--force"});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, std::string("can not use ") + file)) << run.err;
        // Not even the header: the port never opened.
        EXPECT_EQ(commands("HEADER"), 0u);
    }
}

TEST_F(CliNames, WriteRamNeverOffersForceForAFileLongerThanTheRam)
{
    file_write(path("keep.img"), made_rom(keep_title));
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("keep.img")}));
    file_write(path("long.sav"), std::string(keep_ram_bytes + 64, 'l'));
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "--force" : "plain");
        std::vector<std::string> args = {"write-ram", "long.sav", "--yes"};
        if (forced)
            args.push_back("--force");
        CliRun run = cli(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, "long.sav holds 8256 bytes, more than the cartridge's save "
                                      "RAM of 8192 can take"))
            << run.err;
        EXPECT_FALSE(contains(run.err, "--force")) << run.err;
    }
    EXPECT_EQ(commands("READRAM"), 0u);
    EXPECT_EQ(commands("WRITERAM"), 0u);
}

// A dump interrupted in the middle: 130, and a word for the file.  At line
// speed the 64 KiB ROM takes 11 s, time to interrupt in the middle; the
// reader goes on sending after, so each case has a simulator of its own.
void CliNames::interrupted_dump_says_so(const std::vector<std::string> &args, int commands_before,
                                        const std::string &said)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({}, false));
    file_write(path("kept.gb"), "earlier");
    std::vector<std::string> argv = {path_quorvantil_cli(), "--device", link};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child = child_start(cli_settled(argv), dir);
    child_close_stdin(child);
    // Into the dump that the reader heard last.
    auto give_up = std::chrono::steady_clock::now() + 60s;
    while (commands("READROM") < static_cast<std::size_t>(commands_before) &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(1500ms);
    kill(child.pid, SIGINT);
    EXPECT_EQ(child_wait_exit(child, 30s), 130) << child.err;
    EXPECT_TRUE(contains(child.err, "quorvantil-cli: " + said + "\n")) << child.err;
    interrupted_out = child.out;
}

TEST_F(CliNames, AnInterruptedDumpSaysItsFileWasLeftAsItWas)
{
    interrupted_dump_says_so({"dump-rom", "kept.gb"}, 1, "interrupted: kept.gb left as it was");
    EXPECT_EQ(file_read(path("kept.gb")), "earlier");
    EXPECT_EQ(commands("READROM"), 1u);
}

TEST_F(CliNames, AnInterruptedRunOfReadsSaysItsFileWasLeftAsItWas)
{
    interrupted_dump_says_so({"dump-rom", "--reads", "3", "kept.gb"}, 1,
                             "interrupted: kept.gb left as it was");
    EXPECT_EQ(file_read(path("kept.gb")), "earlier");
    EXPECT_EQ(commands("READROM"), 1u);
}

TEST_F(CliNames, AnInterruptionDuringTheSecondOfTwiceLeavesTheFileAsItWas)
{
    // The first of --twice's dumps is whole, but an image takes FILE only
    // once its checks are done: the interruption during the second dump
    // leaves the earlier file.
    interrupted_dump_says_so({"dump-rom", "--twice", "kept.gb"}, 2,
                             "interrupted: kept.gb left as it was");
    EXPECT_EQ(file_read(path("kept.gb")), "earlier");
    EXPECT_EQ(commands("READROM"), 2u);
    // The first dump's checks passed, but the pair was never compared: no
    // verdict, and above all no OK.
    EXPECT_TRUE(contains(interrupted_out, "kept.gb: size: OK")) << interrupted_out;
    EXPECT_FALSE(contains(interrupted_out, ": result: ")) << interrupted_out;
}

TEST_F(CliNames, ALinkIntoAReadOnlyFolderNamesThatFolder)
{
    // The folder the name is in is writable, the one the link leads into
    // is not: the refusal must name the second.  Root writes anywhere, so
    // the program runs as nobody, from a copy beside the work folder.
    ASSERT_EQ(mkdir(path("locked").c_str(), 0755), 0);
    file_write(path("locked/real.gb"), "earlier");
    ASSERT_EQ(symlink("locked/real.gb", path("game.gb").c_str()), 0);
    reader = device_attach(1);
    if (getuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr) << "no user nobody on this system";
        ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
        ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chown(path("locked/real.gb").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        const std::string copy = scratch + "/quorvantil-cli";
        file_write(copy, file_read(program_native));
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
        program_native = program_find("setpriv");
        ASSERT_FALSE(program_native.empty()) << "setpriv is not on PATH";
        program_args = {"--reuid=" + std::to_string(nobody->pw_uid),
                        "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                        "../quorvantil-cli"};
        program_args.insert(program_args.end(), program_lead_args.begin(), program_lead_args.end());
        program_lead_args.clear();
    }
    ASSERT_EQ(chmod(path("locked").c_str(), 0555), 0);
    std::vector<std::string> args = program_args;
    args.insert(args.end(), {"--port", "1", "dump-rom", "game.gb"});
    CliRun run = program_run(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(contains(run.err, "can not write game.gb: it is a link into " + path("locked") +
                                      ", a folder that is not writable"))
        << run.err;
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
    EXPECT_EQ(file_read(path("locked/real.gb")), "earlier");
}

TEST_F(CliNames, TheConsoleNamesAnEmptyTitlesFilesUntitled)
{
    // A mend of the console's naming: ".gb" and ".sav" are hidden from a
    // listing, so an empty title's files are untitled.gb and untitled.sav.
    const std::string rom = made_rom("");
    file_write(path("untitled.img"), rom);
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("untitled.img")}));
    const std::vector<std::string> env = {"QUORVANTIL_COM1=" + link};
    CliRun run = cli_run({path_quorvantil()}, dir, env, "1\n2\n4\n", 60s);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "\nDumping ROM to untitled.gb... ")) << run.out;
    EXPECT_TRUE(contains(run.out, "\nDumping RAM to untitled.sav... ")) << run.out;
    EXPECT_TRUE(same_bytes(file_read(path("untitled.gb")), rom));
    EXPECT_EQ(file_read(path("untitled.sav")), std::string(keep_ram_bytes, '\0'));
    EXPECT_EQ(names_in(dir), "sim.log\nuntitled.gb\nuntitled.img\nuntitled.sav\n");
}

} // namespace
