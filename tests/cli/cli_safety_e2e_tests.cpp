// The real quorvantil-cli where the files and the memory of its user are
// at stake: a reader that never falls silent, under an address-space limit;
// another user's link in a shared folder, with two unprivileged users; a
// file root replaces, which stays its owner's; a reader unplugged in the
// middle of an upload's block.
#include "check_images.h"
#include "cli_support.h"
#include "safety_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class CliSafety : public CliSession {
protected:
    // The next runs are the unprivileged user's (when the test runs as
    // root), from a copy of the program beside the work folder, which that
    // user can reach, and with the port by its own path.
    void runs_unprivileged()
    {
        if (getuid() != 0)
            return;
        uid_t uid;
        gid_t gid;
        ASSERT_TRUE(unprivileged_ids(&uid, &gid)) << "no unprivileged user on this system";
        ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        const std::string copy = scratch + "/quorvantil-cli";
        file_write(copy, file_read(program_native));
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
        program_native = program_find("setpriv");
        ASSERT_FALSE(program_native.empty()) << "setpriv is not on PATH";
        program_args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                        "--clear-groups", "../quorvantil-cli"};
        // The program's own options go after its name, not setpriv's.
        program_args.insert(program_args.end(), program_lead_args.begin(), program_lead_args.end());
        program_lead_args.clear();
    }

    // No temporary file is left in the work folder.
    void no_hidden_files()
    {
        for (const std::string &name : dir_names(dir))
            EXPECT_NE(name[0], '.') << name;
    }
};

// ---- a reader that never falls silent ----

struct EndlessCase {
    const char *name;
    std::vector<std::string> args; // after --port 1
    int rom_code, ram_code;        // in the header
    const char *command;           // the dump the reader answers without end
    const char *file;              // holds an earlier file
    long long most;                // the bound the message names
    const char *err;               // said besides the bound
};

void PrintTo(const EndlessCase &c, std::ostream *os) { *os << c.name; }

const EndlessCase endless_cases[] = {
    // Twice the header's size, so an over-read that wraps round once still
    // reaches the checker.
    {"DumpRomOfAKnownSize", {"dump-rom", "game.gb"}, 0x00, 0x00, "READROM\n", "game.gb", 65536, ""},
    // Twice the largest ROM size code's 4 MiB.
    {"DumpRomOfAnUnknownSize", {"dump-rom", "game.gb"}, 0x99, 0x00, "READROM\n", "game.gb",
     8 << 20, ""},
    {"DumpRomWithReads", {"dump-rom", "game.gb", "--reads", "3", "--keep-reads"}, 0x00, 0x00,
     "READROM\n", "game.gb", 65536, ""},
    {"DumpRamOfAKnownSize", {"dump-ram", "game.sav"}, 0x00, 0x02, "READRAM\n", "game.sav", 16384,
     ""},
    {"DumpRamOfAnUnknownSize", {"dump-ram", "game.sav"}, 0x00, 0x77, "READRAM\n", "game.sav",
     8 << 20, ""},
    // The backup before a save goes up: nothing is written.
    {"WriteRamBackup", {"write-ram", "game.sav", "--yes"}, 0x00, 0x02, "READRAM\n", "game.sav",
     16384, "no backup: nothing was written"},
};

class CliEndlessReader : public CliSafety, public testing::WithParamInterface<EndlessCase> {};

TEST_P(CliEndlessReader, EndsAtTheBoundWithinAMemoryLimitAndKeepsTheEarlierFile)
{
    const EndlessCase &c = GetParam();
    const std::string earlier = bytes_pattern(8192, 21);
    file_write(path(c.file), earlier);
    reader = device_attach(1);
    std::vector<std::string> args = {"--port", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (address_limit_usable) {
        // Far below what a dump that grows without end reaches.
        program_args = {"--as=" + std::to_string(128 << 20), program_native};
        program_args.insert(program_args.end(), program_lead_args.begin(), program_lead_args.end());
        program_lead_args.clear();
        program_native = program_find("prlimit");
        ASSERT_FALSE(program_native.empty()) << "prlimit is not on PATH";
    }
    program_args.insert(program_args.end(), args.begin(), args.end());
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    fd_write_all(reader, header_reply("ENDLESS", 0x03, c.rom_code, c.ram_code));
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, c.command));
    std::atomic<bool> stop{false};
    std::thread endless([&] { fd_write_until(reader, bytes_pattern(4096, 9), &stop); });
    const int status = child_wait_exit(client, 120s);
    stop = true;
    endless.join();
    EXPECT_EQ(status, 1) << client.err;
    EXPECT_TRUE(contains(client.err, "the reader sent more than the cartridge holds (more than " +
                                         std::to_string(c.most) + " bytes)"))
        << client.err;
    EXPECT_TRUE(contains(client.err, c.err)) << client.err;
    EXPECT_TRUE(same_bytes(file_read(path(c.file)), earlier));
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{c.file});
    // Nothing went to the reader after the dump's command.
    std::string more;
    fd_read_some(reader, &more, 0);
    EXPECT_EQ(more, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CliEndlessReader, testing::ValuesIn(endless_cases),
                         [](const testing::TestParamInfo<EndlessCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(CliSafety, TwiceWhoseSecondDumpNeverEndsFailsTheCheck)
{
    // The first dump passes every check: the second, stopped at the
    // bound, must not leave the result at OK.
    const std::string rom = test_image_text(test_rom_build("TWICE", 0x00, 0x00, 0x00, 0x8000));
    reader = device_attach(1);
    program_args = {"--port", "1", "dump-rom", "game.gb", "--twice"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    fd_write_all(reader, header_reply("TWICE", 0x00, 0x00, 0x00));
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    fd_write_all(reader, rom);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n", session_dump_limit));
    std::atomic<bool> stop{false};
    std::thread endless([&] { fd_write_until(reader, rom, &stop); });
    const int status = child_wait_exit(client, 120s);
    stop = true;
    endless.join();
    EXPECT_EQ(status, 1) << client.out << client.err;
    EXPECT_TRUE(contains(client.out, "game.gb: twice: BAD the second dump was stopped: the reader "
                                     "sent more than the cartridge holds\n"))
        << client.out;
    EXPECT_FALSE(contains(client.out, "result: OK")) << client.out;
    EXPECT_TRUE(contains(client.err, "the reader sent more than the cartridge holds (more than "
                                     "65536 bytes)"))
        << client.err;
}

// ---- a DAT that would take many times its size ----

TEST_F(CliSafety, DenseClrMameProDatIsRefusedBeforeThePortOpensWithinAMemoryLimit)
{
    // A 64 KiB game name over 20,000 roms: once 1.29 GB of copies of it.
    std::string text = "game ( name \"" + std::string(1 << 16, 'N') + "\"\n";
    for (int rom = 0; rom < 20000; ++rom)
        text += "\trom ( size 1 crc 00000000 )\n";
    text += ")\n";
    file_write(path("dense.dat"), text);
    reader = device_attach(1);
    if (address_limit_usable) {
        program_args = {"--as=" + std::to_string(128 << 20), program_native};
        program_args.insert(program_args.end(), program_lead_args.begin(), program_lead_args.end());
        program_lead_args.clear();
        program_native = program_find("prlimit");
        ASSERT_FALSE(program_native.empty()) << "prlimit is not on PATH";
    }
    const std::vector<std::string> args = {"--port", "1", "dump-rom", "game.gb", "--dat", "dense.dat"};
    program_args.insert(program_args.end(), args.begin(), args.end());
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), 2) << client.err;
    EXPECT_TRUE(contains(client.err, "can not use the DAT dense.dat: cannot parse as a ClrMamePro "
                                     "DAT: line "))
        << client.err;
    EXPECT_TRUE(contains(client.err, ", column 2: more roms and names than a DAT of " +
                                         std::to_string(text.size()) + " bytes holds"))
        << client.err;
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
    EXPECT_FALSE(file_exists(path("game.gb")));
}

// ---- another user's link in a shared folder ----

TEST_F(CliSafety, AnotherUsersLinkInASharedFolderIsRefusedBeforeTheReaderHearsAnything)
{
    // The work folder is shared as /tmp is; a second user planted the
    // names there, leading to files of the user's own.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to hand files to two users";
    uid_t uid;
    gid_t gid;
    ASSERT_TRUE(unprivileged_ids(&uid, &gid)) << "no unprivileged user on this system";
    reader = device_attach(1);
    ASSERT_NO_FATAL_FAILURE(runs_unprivileged());
    ASSERT_EQ(chown(devices.back().pty.slave_path.c_str(), uid, gid), 0);
    const std::string home = scratch + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const std::vector<std::string> before = program_args;
    for (const char *command : {"dump-rom", "dump-ram"}) {
        SCOPED_TRACE(command);
        const std::string mine = home + "/mine-" + command;
        file_write(mine, "the user's own file");
        ASSERT_EQ(chown(mine.c_str(), uid, gid), 0);
        const std::string name = std::string("planted-") + command;
        ASSERT_EQ(symlink(mine.c_str(), path(name).c_str()), 0);
        ASSERT_EQ(lchown(path(name).c_str(), other_unprivileged_uid(), 0), 0);
        std::vector<std::string> args = before;
        args.insert(args.end(), {"--device", devices.back().pty.slave_path, command, name});
        CliRun run = program_run(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(contains(run.err, "can not write " + name +
                                          ": it is another user's link in a shared folder"))
            << run.err;
        EXPECT_EQ(fd_read_for(reader, 100ms), "");
        EXPECT_EQ(file_read(mine), "the user's own file");
    }
    EXPECT_EQ(dir_names(home), (std::vector<std::string>{"mine-dump-ram", "mine-dump-rom"}));
}

// ---- the owner of a file root replaces ----

TEST_F(CliSafety, RootReplacingAUsersFilesKeepsTheirOwnerGroupAndMode)
{
    // A user who reached the port through sudo keeps a save they can open.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to replace another user's files";
    uid_t uid;
    gid_t gid;
    ASSERT_TRUE(unprivileged_ids(&uid, &gid)) << "no unprivileged user on this system";
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const char *command : {"dump-rom", "dump-ram"}) {
        SCOPED_TRACE(command);
        const std::string name = command == std::string("dump-rom") ? "game.gb" : "game.sav";
        file_write(path(name), "the user's earlier file");
        ASSERT_EQ(chown(path(name).c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(path(name).c_str(), 0640), 0);
        CliRun run = cli({command, name});
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat status;
        ASSERT_EQ(stat(path(name).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, uid);
        EXPECT_EQ(status.st_gid, gid);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_NE(file_read(path(name)), "the user's earlier file");
        const std::string dumped = path(name);
        EXPECT_EQ(run_unprivileged([&] { return access(dumped.c_str(), R_OK | W_OK) == 0 ? 0 : 1; }),
                  0);
    }
}

// ---- a reader unplugged in the middle of a block ----

TEST_F(CliSafety, UploadWhoseReaderVanishesMidBlockCountsTheWholeBlocksOnly)
{
    file_write(path("new.sav"), bytes_pattern(8192, 4));
    reader = device_attach(1);
    program_args = {"--port", "1", "write-ram", "new.sav", "--yes", "--no-backup"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    fd_write_all(reader, header_reply("SAVE", 0x03, 0x00, 0x02));
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));
    for (int block = 0; block < 2; ++block) {
        fd_write_all(reader, "R");
        ASSERT_EQ(fd_read_count(reader, 64, 2s).size(), 64u);
    }
    // Unplugged 5 bytes into the third block.
    fd_write_all(reader, "R");
    ASSERT_EQ(fd_read_count(reader, 5, 2s).size(), 5u);
    device_unplug(1);
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), 1) << client.err;
    // The bytes of the third block the line took before the reader went
    // are said too: at least the five read here.
    EXPECT_TRUE(contains(client.err, "a write to the port failed after 2 whole blocks and "))
        << client.err;
    EXPECT_TRUE(contains(client.err, " of the 64 bytes of the next: the cartridge's save is only "
                                     "partly written"))
        << client.err;
    EXPECT_FALSE(contains(client.err, "3 blocks")) << client.err;
}

} // namespace
