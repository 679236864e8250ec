// What the user holds survives every fault, end to end: the real program in
// a scratch folder of its own, a reader played by the test on a pty, real
// signals, an unprivileged user where root would skip a permission check,
// and the same mends for quorvantil.exe under Wine where Wine can show them.
#include "e2e_session.h"
#include "safety_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Target = E2eTarget;

const std::string menu = console_menu;
constexpr int interrupt_status = 130;
const std::string interrupted_text = "\nInterrupted\n"; // at the menu or a prompt

std::string no_data_text(const std::string &name)
{
    return "\nNo data received, " + name + " left as it was\n";
}

std::string dump_interrupted_text(const std::string &name)
{
    return "\nDump interrupted, " + name + " left as it was\n";
}

// The names in the folder that are not `kept`: leftovers such as a
// temporary file.
std::vector<std::string> names_besides(const std::string &dir, const std::vector<std::string> &kept)
{
    std::vector<std::string> others;
    for (const std::string &name : dir_names(dir))
        if (std::find(kept.begin(), kept.end(), name) == kept.end())
            others.push_back(name);
    return others;
}

// The shared session, its reader on COM1, with what these tests add: a run
// as the unprivileged user, and a few checks of what is left behind.
class SafetySession : public E2eSession {
protected:
    // Starts the program as the unprivileged user (as itself when not
    // root), with its reader on COM1, and answers the first header query.
    // That user may not be let through the folders above the scratch
    // folder, so it runs a copy of the program beside the work folder,
    // named from there, and opens the pty by its own path.
    void session_start_unprivileged(const std::string &title)
    {
        reader = device_attach(1);
        mappings.back().second = devices.back().pty.slave_path;
        if (getuid() == 0) {
            uid_t uid;
            gid_t gid;
            ASSERT_TRUE(unprivileged_ids(&uid, &gid)) << "no unprivileged user on this system";
            ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
            ASSERT_EQ(chown(devices.back().pty.slave_path.c_str(), uid, gid), 0) << std::strerror(errno);
            const std::string copy = scratch + "/quorvantil";
            file_write(copy, file_read(program_native));
            ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
            program_native = program_find("setpriv");
            ASSERT_FALSE(program_native.empty()) << "setpriv is not on PATH";
            program_args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                            "--clear-groups", "../quorvantil"};
        }
        ASSERT_NO_FATAL_FAILURE(program_start());
        ASSERT_NO_FATAL_FAILURE(header_answer(reader, header_reply(title, 3, 0, 2)));
    }

    void session_start_titled(const std::string &title)
    {
        ASSERT_NO_FATAL_FAILURE(session_start(header_reply(title, 3, 0, 2)));
    }

    // The port side of the reader's pty.
    std::string reader_port() const { return devices.front().pty.slave_path; }

    // The reader hears nothing more for a while.
    void reader_hears_nothing()
    {
        EXPECT_EQ(fd_read_for(reader, 300ms), "");
    }

    // Starts a dump over an earlier file and waits until bytes have come.
    void dump_begin_over_earlier()
    {
        file_write(work_path("GAME.gb"), "the earlier dump");
        ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
        child_send(client, "1\n");
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
        // Less than stdio would hold back: once all of a short dump was lost.
        fd_write_all(reader, bytes_pattern(3000, 1));
        console_next("#");
    }

    // Interrupts such a dump with `signal` and expects the earlier file
    // and nothing else left.
    void dump_interrupt_expect(int signal)
    {
        ASSERT_NO_FATAL_FAILURE(dump_begin_over_earlier());
        ASSERT_EQ(kill(client.pid, signal), 0);
        EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status) << client.out;
        // The bytes may have come in more than one poll, each with its '#'.
        std::string rest = client.out.substr(console_seen);
        rest.erase(0, std::min(rest.find_first_not_of('#'), rest.size()));
        EXPECT_EQ(rest, console(dump_interrupted_text("GAME.gb")));
        EXPECT_EQ(file_read(work_path("GAME.gb")), "the earlier dump");
        EXPECT_EQ(names_besides(work_dir, {"GAME.gb"}), std::vector<std::string>{});
    }
};

// The same session for both programs.
class SafetyBoth : public SafetySession, public testing::WithParamInterface<Target> {
protected:
    SafetyBoth() { target = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(BothPlatforms, SafetyBoth, testing::Values(Target::native, Target::wine),
                         e2e_target_name);

class SafetyNative : public SafetySession {};

// ---- the save is read before the reader hears anything ----

TEST_P(SafetyBoth, SaveThatIsEmptyOrAFolderIsRefusedAndNothingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    const struct {
        const char *reason;
        void (*make)(const std::string &path);
    } cases[] = {
        {"the file is empty", [](const std::string &p) { file_write(p, ""); }},
        {"Is a directory",
         [](const std::string &p) {
             std::remove(p.c_str());
             mkdir(p.c_str(), 0755);
         }},
    };
    for (const auto &c : cases) {
        c.make(work_path("GAME.sav"));
        EXPECT_EQ(choose("3\n", "\n>"), console("\nGoing to write to RAM from GAME.sav...\n*** This will erase the save game from your Gameboy Cartridge ***\nPress y to continue or any other key to abort.\n>"));
        EXPECT_EQ(choose("y\n"), console("\nWriting to RAM from GAME.sav... \nCan not read file GAME.sav: " +
                                         std::string(c.reason) + "\n" + menu));
        reader_hears_nothing();
    }
    exit_choose();
}

TEST_F(SafetyNative, SaveThatIsAFifoIsRefusedWithoutWaiting)
{
    ASSERT_EQ(mkfifo(work_path("GAME.sav").c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    choose("3\n", "\n>");
    EXPECT_EQ(choose("y\n", menu, 5s),
              "\nWriting to RAM from GAME.sav... \nCan not read file GAME.sav: not a regular file\n" + menu);
    reader_hears_nothing();
    exit_choose();
}

// ---- a dump never destroys the earlier file ----

TEST_P(SafetyBoth, DumpWithNoDataLeavesTheEarlierFile)
{
    file_write(work_path("GAME.gb"), "the earlier dump");
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    child_send(client, "1\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    EXPECT_EQ(console_next(menu, session_dump_limit),
              console("\nDumping ROM to GAME.gb... " + no_data_text("GAME.gb") + menu));
    EXPECT_EQ(file_read(work_path("GAME.gb")), "the earlier dump");
    EXPECT_EQ(names_besides(work_dir, {"GAME.gb"}), std::vector<std::string>{});
    exit_choose();
}

TEST_P(SafetyBoth, DumpReplacesTheEarlierFileWholeAndLeavesNothingElse)
{
    file_write(work_path("GAME.sav"), std::string(20000, 'e'));
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    child_send(client, "2\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READRAM\n"));
    const std::string ram = bytes_pattern(8192, 9);
    fd_write_all(reader, ram);
    // Until the dump has ended the earlier file stands as it was.
    console_next("#");
    EXPECT_EQ(file_read(work_path("GAME.sav")), std::string(20000, 'e'));
    std::string shown = console_next(menu, session_dump_limit);
    EXPECT_NE(shown.find(console("\nFinished\n")), std::string::npos) << shown;
    EXPECT_EQ(file_read(work_path("GAME.sav")), ram);
    EXPECT_EQ(names_besides(work_dir, {"GAME.sav"}), std::vector<std::string>{});
    exit_choose();
}

TEST_F(SafetyNative, DumpReplacesAFifoAndWritesThroughALink)
{
    // The FIFO once hung the program; the link is a user's way into an
    // emulator's save folder, which must get the new save.
    ASSERT_EQ(mkfifo(work_path("GAME.gb").c_str(), 0644), 0);
    file_write(scratch + "/outside", "the emulator's save");
    ASSERT_EQ(symlink("../outside", work_path("GAME.sav").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    for (const char *choice : {"1\n", "2\n"}) {
        child_send(client, choice);
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, choice[0] == '1' ? "READROM\n" : "READRAM\n"));
        fd_write_all(reader, choice);
        std::string shown = console_next(menu, session_dump_limit);
        EXPECT_NE(shown.find("\nFinished\n"), std::string::npos) << shown;
    }
    struct stat status;
    ASSERT_EQ(lstat(work_path("GAME.gb").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    ASSERT_EQ(lstat(work_path("GAME.sav").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(file_read(work_path("GAME.gb")), "1\n");
    EXPECT_EQ(file_read(scratch + "/outside"), "2\n");
    exit_choose();
}

TEST_F(SafetyNative, DumpOverADanglingLinkIsRefusedBeforeTheReaderHearsAnything)
{
    ASSERT_EQ(symlink("../gone/GAME.sav", work_path("GAME.sav").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    EXPECT_EQ(choose("2\n"), "\nDumping RAM to GAME.sav... \nCan not replace GAME.sav: it is a link to "
                             "nothing\n" + menu);
    reader_hears_nothing();
    EXPECT_EQ(names_besides(work_dir, {"GAME.sav"}), std::vector<std::string>{});
    exit_choose();
}

TEST_F(SafetyNative, DumpInAReadOnlyFolderIsRefusedBeforeTheReaderHearsAnything)
{
    file_write(work_path("GAME.gb"), "the earlier dump");
    // Root writes anywhere: the program runs as the unprivileged user.
    ASSERT_EQ(chmod(work_dir.c_str(), 0555), 0);
    ASSERT_NO_FATAL_FAILURE(session_start_unprivileged("GAME"));
    EXPECT_EQ(choose("1\n"),
              "\nDumping ROM to GAME.gb... \nCan not replace GAME.gb: the folder is not writable\n" + menu);
    reader_hears_nothing();
    EXPECT_EQ(file_read(work_path("GAME.gb")), "the earlier dump");
    exit_choose();
}

TEST_F(SafetyNative, AnotherUsersLinkInASharedFolderIsRefusedBeforeTheReaderHearsAnything)
{
    // The work folder is shared as /tmp is; a second user planted GAME.sav
    // there, leading to a save of the user's own.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to hand files to two users";
    uid_t uid;
    gid_t gid;
    ASSERT_TRUE(unprivileged_ids(&uid, &gid)) << "no unprivileged user on this system";
    const std::string home = scratch + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), uid, gid), 0);
    file_write(home + "/mine.sav", "the user's own save");
    ASSERT_EQ(chown((home + "/mine.sav").c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(work_dir.c_str(), 01777), 0);
    const std::string link = work_path("GAME.sav");
    ASSERT_EQ(symlink("../home/mine.sav", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), other_unprivileged_uid(), 0), 0);
    ASSERT_NO_FATAL_FAILURE(session_start_unprivileged("GAME"));
    EXPECT_EQ(choose("2\n"), "\nDumping RAM to GAME.sav... \nCan not replace GAME.sav: it is another "
                             "user's link in a shared folder\n" + menu);
    reader_hears_nothing();
    EXPECT_EQ(file_read(home + "/mine.sav"), "the user's own save");
    EXPECT_EQ(dir_names(home), std::vector<std::string>{"mine.sav"});
    exit_choose();
}

TEST_F(SafetyNative, RootReplacingAUsersFilesKeepsTheirOwnerGroupAndMode)
{
    // Run with sudo, the console must not hand the user's save to root.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to replace another user's files";
    uid_t uid;
    gid_t gid;
    ASSERT_TRUE(unprivileged_ids(&uid, &gid)) << "no unprivileged user on this system";
    for (const char *name : {"GAME.gb", "GAME.sav"}) {
        file_write(work_path(name), "the user's earlier file");
        ASSERT_EQ(chown(work_path(name).c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(work_path(name).c_str(), 0640), 0);
    }
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    for (const char *choice : {"1\n", "2\n"}) {
        child_send(client, choice);
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, choice[0] == '1' ? "READROM\n" : "READRAM\n"));
        fd_write_all(reader, choice[0] == '1' ? "new rom" : "new save");
        std::string shown = console_next(menu, session_dump_limit);
        EXPECT_NE(shown.find("\nFinished\n"), std::string::npos) << shown;
    }
    for (const char *name : {"GAME.gb", "GAME.sav"}) {
        SCOPED_TRACE(name);
        struct stat status;
        ASSERT_EQ(stat(work_path(name).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, uid);
        EXPECT_EQ(status.st_gid, gid);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(file_read(work_path("GAME.gb")), "new rom");
    EXPECT_EQ(file_read(work_path("GAME.sav")), "new save");
    exit_choose();
}

TEST_F(SafetyNative, DumpFromAReaderThatNeverFallsSilentEndsAtTheBound)
{
    // The console knows no size: it stops at twice the largest ROM's 4 MiB,
    // within 128 MiB of address space.
    if (address_limit_usable) {
        program_args = {"--as=" + std::to_string(128 << 20), program_native};
        program_native = program_find("prlimit");
        ASSERT_FALSE(program_native.empty()) << "prlimit is not on PATH";
    }
    file_write(work_path("GAME.gb"), "the earlier dump");
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    child_send(client, "1\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    std::atomic<bool> stop{false};
    long long sent = 0;
    std::thread endless([&] { sent = fd_write_until(reader, bytes_pattern(4096, 9), &stop); });
    std::string shown = console_next(menu, 120s);
    stop = true;
    endless.join();
    const std::string end = "\nThe reader sent more than the cartridge holds, GAME.gb left as it "
                            "was\n" + menu;
    ASSERT_GE(shown.size(), end.size()) << shown;
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
    EXPECT_EQ(shown.find("Finished"), std::string::npos);
    EXPECT_GT(sent, 8ll << 20);
    EXPECT_EQ(file_read(work_path("GAME.gb")), "the earlier dump");
    EXPECT_EQ(names_besides(work_dir, {"GAME.gb"}), std::vector<std::string>{});
}

TEST_F(SafetyNative, LinkRepointedMidDumpGetsTheDumpWhereItLedAtTheStartAndIsNamed)
{
    file_write(scratch + "/first.sav", "the first save");
    file_write(scratch + "/second.sav", "the second save");
    const std::string link = work_path("GAME.sav");
    ASSERT_EQ(symlink("../first.sav", link.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    child_send(client, "2\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READRAM\n"));
    fd_write_all(reader, "new ");
    console_next("#");
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink("../second.sav", link.c_str()), 0);
    fd_write_all(reader, "save");
    std::string shown = console_next(menu, session_dump_limit);
    char *real = realpath((scratch + "/first.sav").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string first = real;
    std::free(real);
    EXPECT_NE(shown.find("#\nDumped to " + first +
                         ", where GAME.sav led when the dump began: it leads there no more\n"
                         "\nFinished\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(file_read(scratch + "/first.sav"), "new save");
    EXPECT_EQ(file_read(scratch + "/second.sav"), "the second save");
    exit_choose();
}

TEST_F(SafetyNative, UploadWhoseReaderVanishesMidBlockCountsTheWholeBlocksOnly)
{
    file_write(work_path("GAME.sav"), bytes_pattern(8192, 4));
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    choose("3\n", "\n>");
    child_send(client, "y\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));
    for (int block = 0; block < 2; ++block) {
        fd_write_all(reader, "R");
        ASSERT_EQ(fd_read_count(reader, 64, 2s).size(), 64u);
    }
    // Unplugged 5 bytes into the third block.
    fd_write_all(reader, "R");
    ASSERT_EQ(fd_read_count(reader, 5, 2s).size(), 5u);
    device_unplug(1);
    EXPECT_TRUE(console_wait("\nThe reader stopped after", session_reply_limit)) << client.out;
    const std::string shown = client.out.substr(0, console_seen);
    const std::string said = "\nWriting to RAM from GAME.sav... ##\nThe reader stopped after";
    EXPECT_NE(shown.find(said), std::string::npos) << shown;
    EXPECT_TRUE(console_wait(" 2 blocks without END, the save may be incomplete\n", session_reply_limit))
        << client.out;
}

// The folder turns read-only while the reader sends: nothing can be
// renamed or removed in it any more, so whatever holds the dump is named.
struct ReadOnlyMidDump {
    const char *name;
    bool interrupt;
    const char *shown; // a pattern; (\.GAME\.gb\.[0-9]+-0\.tmp) is the dump's file
};

void PrintTo(const ReadOnlyMidDump &c, std::ostream *os) { *os << c.name; }

class SafetyReadOnlyMidDump : public SafetySession,
                              public testing::WithParamInterface<ReadOnlyMidDump> {};

TEST_P(SafetyReadOnlyMidDump, NamesWhereTheDumpIsAndLeavesTheEarlierFile)
{
    const ReadOnlyMidDump &c = GetParam();
    file_write(work_path("GAME.gb"), "the earlier dump");
    // The user's own file in a folder it may write, until it may not.
    uid_t uid = getuid();
    gid_t gid = getgid();
    ASSERT_TRUE(getuid() != 0 || unprivileged_ids(&uid, &gid));
    ASSERT_EQ(chown(work_path("GAME.gb").c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(work_dir.c_str(), 0777), 0);
    ASSERT_NO_FATAL_FAILURE(session_start_unprivileged("GAME"));
    child_send(client, "1\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    const std::string rom = bytes_pattern(3000, 6);
    fd_write_all(reader, rom);
    console_next("#");
    ASSERT_EQ(chmod(work_dir.c_str(), 0555), 0);
    std::string shown;
    if (c.interrupt) {
        ASSERT_EQ(kill(client.pid, SIGINT), 0);
        EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status) << client.out;
        shown = client.out.substr(console_seen);
    } else {
        shown = console_next(menu, session_dump_limit);
    }
    std::smatch found;
    ASSERT_TRUE(std::regex_search(shown, found, std::regex(c.shown))) << shown;
    const std::string kept = found[1];
    EXPECT_EQ(file_read(work_path("GAME.gb")), "the earlier dump");
    // Nothing is left that the console did not name.
    EXPECT_EQ(names_besides(work_dir, {"GAME.gb", kept}), std::vector<std::string>{});
    if (!c.interrupt) {
        EXPECT_EQ(file_read(work_path(kept)), rom);
        exit_choose();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folder, SafetyReadOnlyMidDump,
    testing::Values(
        ReadOnlyMidDump{"TheWholeDumpIsKept", false,
                        "^#*\nCan not replace GAME\\.gb: Permission denied, the earlier file is "
                        "untouched, the dump is in (\\.GAME\\.gb\\.[0-9]+-0\\.tmp)\n"},
        ReadOnlyMidDump{"TheTemporaryFileThatStaysIsNamed", true,
                        "^#*\nDump interrupted, GAME\\.gb left as it was\nCan not remove "
                        "(\\.GAME\\.gb\\.[0-9]+-0\\.tmp): Permission denied\n$"}),
    [](const testing::TestParamInfo<ReadOnlyMidDump> &info) { return std::string(info.param.name); });

// ---- interruption ----

struct SignalCase {
    const char *name;
    int signal;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class SafetySignalTest : public SafetySession, public testing::WithParamInterface<SignalCase> {};

INSTANTIATE_TEST_SUITE_P(Signals, SafetySignalTest,
                         testing::Values(SignalCase{"Int", SIGINT}, SignalCase{"Term", SIGTERM},
                                         SignalCase{"Hup", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_P(SafetySignalTest, MidDumpLeavesTheEarlierFileAndReleasesThePort)
{
    ASSERT_NO_FATAL_FAILURE(dump_interrupt_expect(GetParam().signal));
    EXPECT_TRUE(port_free_for_a_user(reader_port()));
}

TEST_P(SafetySignalTest, AtTheMenuReleasesThePortAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    ASSERT_EQ(kill(client.pid, GetParam().signal), 0);
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status) << client.out;
    EXPECT_EQ(client.out.substr(console_seen), interrupted_text);
    EXPECT_TRUE(port_free_for_a_user(reader_port()));
}

TEST_P(SafetyBoth, ConsoleWhosePipeClosesMidDumpEndsAsAnInterruption)
{
    // As `quorvantil | head`: no SIGPIPE death with the port held and a
    // temporary file left.
    ASSERT_NO_FATAL_FAILURE(dump_begin_over_earlier());
    close(client.stdout_fd);
    client.stdout_fd = -1;
    fd_write_all(reader, bytes_pattern(3000, 2));
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status);
    EXPECT_EQ(file_read(work_path("GAME.gb")), "the earlier dump");
    EXPECT_EQ(names_besides(work_dir, {"GAME.gb"}), std::vector<std::string>{});
    EXPECT_TRUE(port_free_for_a_user(reader_port()));
}

TEST_F(SafetyNative, DuringStartUpEndsAtTheFirstPrompt)
{
    reader = device_attach(1);
    ASSERT_NO_FATAL_FAILURE(program_start());
    console_next(console_opening(1));
    // In the 2 s before the first header query.
    ASSERT_EQ(kill(client.pid, SIGINT), 0);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    fd_write_all(reader, header_reply("GAME", 0, 0, 0));
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status) << client.out;
    std::string shown = client.out.substr(console_seen);
    ASSERT_GE(shown.size(), menu.size() + interrupted_text.size()) << shown;
    EXPECT_EQ(shown.substr(shown.size() - menu.size() - interrupted_text.size()), menu + interrupted_text);
    EXPECT_TRUE(port_free_for_a_user(reader_port()));
}

TEST_F(SafetyNative, AtTheConfirmationPromptReleasesThePortAndEnds)
{
    file_write(work_path("GAME.sav"), bytes_pattern(512, 2));
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    choose("3\n", "\n>");
    ASSERT_EQ(kill(client.pid, SIGINT), 0);
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status) << client.out;
    EXPECT_EQ(client.out.substr(console_seen), interrupted_text);
    reader_hears_nothing();
    EXPECT_TRUE(port_free_for_a_user(reader_port()));
}

TEST_F(SafetyNative, MidUploadStopsSendingAndSaysTheSaveIsPartlyWritten)
{
    const std::string save = bytes_pattern(8192, 4);
    file_write(work_path("GAME.sav"), save);
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    choose("3\n", "\n>");
    child_send(client, "y\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));
    // The reader goes on asking until no block comes.
    std::string received;
    for (int block = 0; block < 100; ++block) {
        fd_write_all(reader, "R");
        std::string part = fd_read_count(reader, 64, 2s);
        received += part;
        if (part.size() < 64)
            break;
        if (block == 2) {
            ASSERT_EQ(kill(client.pid, SIGINT), 0);
        }
    }
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status) << client.out;
    std::smatch found;
    std::string shown = client.out.substr(console_seen);
    ASSERT_TRUE(std::regex_search(shown, found,
                                  std::regex("#+\nUpload interrupted after ([0-9]+) blocks, the "
                                             "cartridge's save is only partly written\n$")))
        << shown;
    std::size_t blocks = std::stoul(found[1]);
    EXPECT_GE(blocks, 3u);
    EXPECT_LT(blocks, 100u);
    EXPECT_EQ(received, save.substr(0, blocks * 64));
    EXPECT_TRUE(port_free_for_a_user(reader_port()));
}

// An interruption 20 bytes into a block: the block goes on whole, as the
// documents promise, no later one starts, and the count said is the count
// of whole blocks the reader got.  Windows refused every write after the
// interruption, leaving the reader owed the rest of the block.
TEST_P(SafetyBoth, InterruptionInsideABlockFinishesThatBlockAlone)
{
    const std::string save = bytes_pattern(8192, 4);
    file_write(work_path("GAME.sav"), save);
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    choose("3\n", console("\n>"));
    child_send(client, "y\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));
    std::string received;
    for (int block = 0; block < 100; ++block) {
        fd_write_all(reader, "R");
        if (block == 3) {
            received += fd_read_count(reader, 20, 2s);
            ASSERT_EQ(kill(client.pid, SIGINT), 0);
        }
        std::string part = fd_read_count(reader, block == 3 ? 44 : 64, 2s);
        received += part;
        if (part.size() < (block == 3 ? 44u : 64u))
            break;
    }
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status) << client.out;
    std::smatch found;
    const std::string shown = client.out.substr(console_seen);
    ASSERT_TRUE(std::regex_search(shown, found,
                                  std::regex("Upload interrupted after ([0-9]+) blocks, the "
                                             "cartridge's save is only partly written")))
        << shown;
    const std::size_t blocks = std::stoul(found[1]);
    EXPECT_GE(blocks, 4u);
    EXPECT_EQ(received.size(), blocks * 64);
    EXPECT_EQ(received, save.substr(0, blocks * 64));
}

TEST_P(SafetyBoth, UploadTheLineHoldsUpEndsOnSigintWithinTwoSeconds)
{
    const std::string save = bytes_pattern(8192, 4);
    file_write(work_path("GAME.sav"), save);
    reader = device_attach(1);
    // Held from before the program locks the port: the test's way to stop
    // the line, as a reader that no longer reads it does.
    int line = open(reader_port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(line, -1) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(program_start());
    ASSERT_NO_FATAL_FAILURE(header_answer(reader, header_reply("GAME", 3, 0, 2)));
    choose("3\n", console("\n>"));
    child_send(client, "y\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));
    fd_write_all(reader, "R");
    EXPECT_EQ(fd_read_count(reader, 64, 5s), save.substr(0, 64));
    ASSERT_EQ(tcflow(line, TCOOFF), 0);
    fd_write_all(reader, "R");
    // Long enough for the program to be held in its write.
    EXPECT_EQ(fd_read_for(reader, 500ms), "");
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(client.pid, SIGINT), 0);
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), interrupt_status) << client.out;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    tcflow(line, TCOON);
    close(line);
    // Wine's serial write waits inside the system where no cancel reaches
    // it, so there the handler ends the process, as it does on XP; the
    // cancel itself is the probe's case CtrlCCancelsAHeldWrite.
    if (target == Target::native) {
        EXPECT_NE(client.out.find("\nUpload interrupted after 1 block, the cartridge's save is "
                                  "only partly written\n"),
                  std::string::npos)
            << client.out;
    } else {
        // The handler's own end still says what happened.
        EXPECT_NE(client.out.find(console(interrupted_text)), std::string::npos) << client.out;
    }
    EXPECT_TRUE(port_free_for_a_user(reader_port()));
}

// ---- interruption under Windows ----

class SafetyWine : public SafetySession {
protected:
    SafetyWine() { target = Target::wine; }
};

TEST_F(SafetyWine, CtrlCMidDumpLeavesTheEarlierFile)
{
    // Wine hands a SIGINT to a console program as Ctrl-C.
    dump_interrupt_expect(SIGINT);
}

// The console control handler driven as Windows drives it, from a thread of
// its own, by interrupt_probe.exe: Wine delivers neither Ctrl-Break nor a
// close event.
struct ProbeCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> shown;     // lines that must be printed, in order
    std::vector<std::string> not_shown; // and lines that must not
};

void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.name; }

class SafetyWineHandler : public SafetyWine, public testing::WithParamInterface<ProbeCase> {};

TEST_P(SafetyWineHandler, DoesWhatTheEventNeeds)
{
    const ProbeCase &c = GetParam();
    std::string exe = path_quorvantil_exe();
    std::string probe = exe.substr(0, exe.find_last_of('/') + 1) + "interrupt_probe.exe";
    ASSERT_TRUE(file_exists(probe)) << probe;
    std::vector<std::string> argv{program_find("wine"), probe};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Standard input stays open, so a wait on it waits.
    client = child_start(argv, work_dir, wine_env(prefix));
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), c.status) << client.out;
    std::size_t at = 0;
    for (const std::string &line : c.shown) {
        std::size_t found = client.out.find(line + "\r\n", at);
        ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" in order in: " << client.out;
        at = found + line.size();
    }
    for (const std::string &line : c.not_shown)
        EXPECT_EQ(client.out.find(line), std::string::npos) << client.out;
}

const std::vector<std::string> ended_at_the_prompt{"released", "interrupted at the prompt"};

INSTANTIATE_TEST_SUITE_P(
    Events, SafetyWineHandler,
    testing::Values(
        ProbeCase{"CtrlCWhileBusy", {"busy", "c"}, interrupt_status,
                  {"requested", "cleaned up"}, {}},
        ProbeCase{"CtrlBreakWhileBusy", {"busy", "break"}, interrupt_status,
                  {"requested", "cleaned up"}, {}},
        // The system would end the process the moment the handler returns.
        ProbeCase{"CloseWhileBusyWaitsForTheCleanUp", {"busy", "close"}, interrupt_status,
                  {"requested", "cleaned up"}, {"handler returned"}},
        ProbeCase{"CtrlCAtThePrompt", {"wait", "c"}, interrupt_status, ended_at_the_prompt, {"read"}},
        ProbeCase{"CtrlBreakAtThePrompt", {"wait", "break"}, interrupt_status, ended_at_the_prompt,
                  {"read"}},
        ProbeCase{"CloseAtThePrompt", {"wait", "close"}, interrupt_status, ended_at_the_prompt,
                  {"read"}},
        ProbeCase{"BeforeThePrompt", {"early", "c"}, interrupt_status, ended_at_the_prompt,
                  {"waited"}},
        ProbeCase{"OtherEventsAreLeftAlone", {"other"}, 0, {"handled 0", "requested 0"}, {}},
        // A port write the line holds up is cancelled, and no other begins.
        ProbeCase{"CtrlCCancelsAHeldWrite", {"write", "c"}, interrupt_status,
                  {"write ended 0 995", "requested 1", "next write 0", "cleaned up"}, {}},
        ProbeCase{"CloseCancelsAHeldWrite", {"write", "close"}, interrupt_status,
                  {"write ended 0 995", "requested 1", "next write 0", "cleaned up"},
                  {"handler returned"}},
        // Nothing can cancel it: the handler ends the process a second on.
        ProbeCase{"WriteThatCannotBeCancelledEndsTheProcess", {"stuck", "c"}, interrupt_status, {},
                  {"write ended", "cleaned up"}}),
    [](const testing::TestParamInfo<ProbeCase> &info) { return std::string(info.param.name); });

// The target held open by another program, as an emulator, a virus
// scanner or the search indexer holds it.
std::string file_probe_path()
{
    std::string exe = path_quorvantil_exe();
    return exe.substr(0, exe.find_last_of('/') + 1) + "file_probe.exe";
}

struct HeldReplace {
    const char *name;
    const char *hold_ms;
    std::vector<std::string> shown;
};

void PrintTo(const HeldReplace &c, std::ostream *os) { *os << c.name; }

class SafetyWineReplace : public SafetyWine, public testing::WithParamInterface<HeldReplace> {};

TEST_P(SafetyWineReplace, WaitsAboutASecondForTheTarget)
{
    const HeldReplace &c = GetParam();
    ASSERT_TRUE(file_exists(file_probe_path())) << file_probe_path();
    client = child_start({program_find("wine"), file_probe_path(), "replace", c.hold_ms}, work_dir,
                         wine_env(prefix));
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), 0) << client.out;
    for (const std::string &line : c.shown)
        EXPECT_NE(client.out.find(line + "\r\n"), std::string::npos) << client.out;
}

INSTANTIATE_TEST_SUITE_P(
    Held, SafetyWineReplace,
    testing::Values(HeldReplace{"ForAMoment", "400", {"replace done", "waited yes"}},
                    HeldReplace{"ForGood", "5000",
                                {"replace Permission denied", "gave up within 2 s yes"}}),
    [](const testing::TestParamInfo<HeldReplace> &info) { return std::string(info.param.name); });

TEST_F(SafetyWine, DumpOverAHeldFileKeepsTheWholeDumpBesideIt)
{
    ASSERT_TRUE(file_exists(file_probe_path())) << file_probe_path();
    file_write(work_path("GAME.gb"), "the earlier dump");
    ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    Child &holder = others.emplace_back(
        child_start({program_find("wine"), file_probe_path(), "hold", "GAME.gb"}, work_dir,
                    wine_env(prefix)));
    ASSERT_TRUE(child_wait_output(holder, "held", session_start_limit)) << holder.out;
    const std::string rom = bytes_pattern(3000, 8);
    std::string shown;
    child_send(client, "1\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    fd_write_all(reader, rom);
    shown = console_next(menu, session_dump_limit);
    child_close_stdin(holder);
    EXPECT_EQ(child_wait_exit(holder, session_exit_limit), 0);
    EXPECT_NE(shown.find(console("\nCan not replace GAME.gb: Permission denied, the earlier file is "
                                 "untouched, the dump is in GAME.new.gb\n")),
              std::string::npos)
        << shown;
    EXPECT_EQ(file_read(work_path("GAME.gb")), "the earlier dump");
    EXPECT_EQ(file_read(work_path("GAME.new.gb")), rom);
    EXPECT_EQ(names_besides(work_dir, {"GAME.gb", "GAME.new.gb"}), std::vector<std::string>{});
    exit_choose();
}

TEST_P(SafetyBoth, DumpOverAReadOnlyFileIsRefusedBeforeTheReaderHearsAnything)
{
    file_write(work_path("GAME.gb"), "keep this");
    ASSERT_EQ(chmod(work_path("GAME.gb").c_str(), 0444), 0);
    if (target == Target::native && getuid() == 0) {
        // Root may write it: the program runs as the unprivileged user,
        // whose file it is.
        uid_t uid;
        gid_t gid;
        ASSERT_TRUE(unprivileged_ids(&uid, &gid));
        ASSERT_EQ(chown(work_path("GAME.gb").c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(work_dir.c_str(), 0777), 0);
        ASSERT_NO_FATAL_FAILURE(session_start_unprivileged("GAME"));
    } else {
        ASSERT_NO_FATAL_FAILURE(session_start_titled("GAME"));
    }
    EXPECT_EQ(choose("1\n"), console("\nDumping ROM to GAME.gb... \nCan not replace GAME.gb: it is "
                                     "read-only\n" + menu));
    reader_hears_nothing();
    EXPECT_EQ(file_read(work_path("GAME.gb")), "keep this");
    exit_choose();
}

// ---- config.ini and titles ----

struct ConfigBytes {
    const char *name;
    std::string bytes;
};

void PrintTo(const ConfigBytes &c, std::ostream *os) { *os << c.name; }

class SafetyConfig : public SafetySession,
                     public testing::WithParamInterface<std::tuple<Target, ConfigBytes>> {
protected:
    SafetyConfig() { target = std::get<0>(GetParam()); }
};

TEST_P(SafetyConfig, FileAWindowsEditorWroteOpensCom4)
{
    file_write(work_path("config.ini"), std::get<1>(GetParam()).bytes);
    // Read as bytes, the file would open COM1.
    int decoy = device_attach(1);
    reader = device_attach(4);
    ASSERT_NO_FATAL_FAILURE(program_start());
    ASSERT_NO_FATAL_FAILURE(header_answer(reader, header_reply("GAME", 0, 0, 0)));
    exit_choose();
    EXPECT_EQ(client.out.rfind(console(console_banner + console_opening(4)), 0), 0u) << client.out;
    EXPECT_EQ(fd_read_for(decoy, 100ms), "");
}

INSTANTIATE_TEST_SUITE_P(
    Marks, SafetyConfig,
    testing::Combine(testing::Values(Target::native, Target::wine),
                     testing::Values(ConfigBytes{"Utf8Mark", "\xEF\xBB\xBF" "3\r\n"},
                                     ConfigBytes{"Utf16", std::string("\xFF\xFE" "3\0\r\0\n\0", 8)})),
    [](const testing::TestParamInfo<std::tuple<Target, ConfigBytes>> &info) {
        return std::string(std::get<0>(info.param) == Target::native ? "Native" : "Wine") +
               std::get<1>(info.param).name;
    });

TEST_F(SafetyNative, ControlBytesInTheTitleNeverReachTheTerminal)
{
    const std::string title = "EVIL\x1B]0;owned\x07\x7F";
    ASSERT_NO_FATAL_FAILURE(session_start_titled(title));
    EXPECT_NE(client.out.find("\nGame title... EVIL?]0;owned??\n"), std::string::npos) << client.out;
    child_send(client, "1\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    fd_write_all(reader, "rom");
    std::string shown = console_next(menu, session_dump_limit);
    EXPECT_EQ(shown, "\nDumping ROM to EVIL?]0;owned??.gb... #\nFinished\n" + menu);
    for (char c : client.out)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
            << "control byte " << static_cast<int>(c) << " on the console";
    // The file name has its own rule for the same bytes.
    EXPECT_EQ(file_read(work_path("EVIL_]0;owned__.gb")), "rom");
    exit_choose();
}

} // namespace
