// What the user holds survives every fault, at full speed against the fake
// port, clock and interruption: the earlier dump, the cartridge's save (a
// save file is read whole before anything is sent), config.ini in the
// encodings Windows editors write, and a terminal safe from the title.
#include "client_state.h"
#include "dump_file.h"
#include "e2e_support.h"
#include "fake_interrupt.h"
#include "fake_port.h"
#include "header_query.h"
#include "safety_support.h"
#include "save_file.h"
#include "transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

class SafetyLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        fake_interrupt_reset();
        gametitle[0] = '\0';
        dir = scratch_make(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { scratch_remove(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
};

// A reader that sends `polls` chunks of 1000 bytes at once, then more a
// second later.
void reader_streams(int polls)
{
    for (int i = 0; i < polls; ++i)
        fake_arrive_at(0, bytes_pattern(1000, static_cast<unsigned>(i)));
    fake_arrive_at(1000, "later");
}

} // namespace

// ---- the dump file ----

TEST_F(SafetyLogicTest, InterruptedDumpLeavesTheEarlierFileAndNoTemporaryOne)
{
    std::string file = path("GAME.gb");
    file_write(file, "the earlier dump");
    reader_streams(20);
    fake_interrupt_at(50);
    bool ok = true;
    std::string shown = stdout_of([&] { ok = write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(shown, std::string(20, '#') + "\nDump interrupted, " + file + " left as it was\n");
    EXPECT_EQ(file_read(file), "the earlier dump");
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"GAME.gb"});
    // It stops at the next poll: no wait for the reader to fall silent.
    EXPECT_EQ(fake_now_ms(), 50);
    EXPECT_EQ(fake_pending(), 5u);
}

TEST_F(SafetyLogicTest, DumpReplacesAFifoAtTheNameWithoutOpeningIt)
{
    std::string file = path("GAME.gb");
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    fake_arrive_at(0, "new dump");
    EXPECT_EQ(stdout_of([&] { write_to_file(file.c_str(), "READROM\n"); }), "#");
    struct stat status;
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(file_read(file), "new dump");
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"GAME.gb"});
}

TEST_F(SafetyLogicTest, DumpWritesThroughALinkAndTheLinkStays)
{
    // As a user links <title>.sav into an emulator's save folder.
    std::string saves = path("emulator");
    mkdir(saves.c_str(), 0755);
    file_write(saves + "/GAME.sav", "the old save");
    std::string file = path("GAME.sav");
    ASSERT_EQ(symlink("emulator/GAME.sav", file.c_str()), 0);
    fake_arrive_at(0, "new save");
    EXPECT_EQ(stdout_of([&] { write_to_file(file.c_str(), "READRAM\n"); }), "#");

    char link[256] = {};
    ASSERT_GT(readlink(file.c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "emulator/GAME.sav");
    EXPECT_EQ(file_read(saves + "/GAME.sav"), "new save");
    // Replaced in its own folder, where the temporary file went too.
    EXPECT_EQ(dir_names(saves), std::vector<std::string>{"GAME.sav"});
    EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"GAME.sav", "emulator"}));
}

struct RefusedName {
    const char *name;
    void (*make)(const std::string &path);
    const char *reason;
};

void PrintTo(const RefusedName &c, std::ostream *os) { *os << c.name; }

class DumpRefusesTest : public SafetyLogicTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(DumpRefusesTest, BeforeTheReaderHearsAnythingAndLeavesTheName)
{
    const RefusedName &c = GetParam();
    std::string outside = path("outside");
    mkdir(outside.c_str(), 0755);
    std::string file = path("GAME.gb");
    c.make(file);
    struct stat before;
    ASSERT_EQ(lstat(file.c_str(), &before), 0);
    const std::vector<std::string> outside_before = dir_names(outside);
    fake_arrive_at(0, "new dump");
    bool ok = true;
    std::string shown = stdout_of([&] { ok = write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(shown, "\nCan not replace " + file + ": " + c.reason + "\n");
    EXPECT_EQ(fake_sent(), "");
    struct stat after;
    ASSERT_EQ(lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir_names(outside), outside_before);
    EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"GAME.gb", "outside"}));
}

INSTANTIATE_TEST_SUITE_P(
    Links, DumpRefusesTest,
    ::testing::Values(
        RefusedName{"Dangling",
                    [](const std::string &p) { EXPECT_EQ(symlink("outside/nothing", p.c_str()), 0); },
                    "it is a link to nothing"},
        RefusedName{"ToAFolder",
                    [](const std::string &p) { EXPECT_EQ(symlink("outside", p.c_str()), 0); },
                    "it is a link to something other than a file"},
        RefusedName{"ToADevice",
                    [](const std::string &p) { EXPECT_EQ(symlink("/dev/null", p.c_str()), 0); },
                    "it is a link to something other than a file"},
        RefusedName{"ToAFifo",
                    [](const std::string &p) {
                        std::string fifo = p.substr(0, p.rfind('/')) + "/outside/fifo";
                        EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
                        EXPECT_EQ(symlink("outside/fifo", p.c_str()), 0);
                    },
                    "it is a link to something other than a file"}),
    [](const ::testing::TestParamInfo<RefusedName> &info) { return std::string(info.param.name); });

TEST_F(SafetyLogicTest, NewFileTakesThePermissionBitsOfTheOneItReplaces)
{
    std::string file = path("GAME.gb");
    file_write(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0604), 0);
    fake_arrive_at(0, "new dump");
    stdout_of([&] { write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_EQ(file_read(file), "new dump");
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
}

TEST_F(SafetyLogicTest, ReplaceThatFailsKeepsTheWholeDumpUnderAVisibleName)
{
    std::string file = path("GAME.gb");
    file_write(file, "the earlier dump");
    // Taken already: the dump goes under the next number.
    file_write(path("GAME.new.gb"), "someone's");
    // After the checks and once the command is out, a folder takes the
    // name, which no rename may replace.
    fake_on_send([&](const std::string &sent) {
        if (sent == "READROM\n") {
            unlink(file.c_str());
            mkdir(file.c_str(), 0755);
            file_write(file + "/inside", "");
        }
    });
    const std::string rom = bytes_pattern(5000, 7);
    fake_arrive_at(0, rom);
    bool ok = true;
    std::string shown = stdout_of([&] { ok = write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_FALSE(ok);
    const std::string kept = path("GAME.new-2.gb");
    EXPECT_EQ(shown, "##\nCan not replace " + file + ": " + std::strerror(EISDIR) +
                         ", the earlier file is untouched, the dump is in " + kept + "\n");
    EXPECT_EQ(file_read(kept), rom);
    EXPECT_EQ(file_read(path("GAME.new.gb")), "someone's");
    EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"GAME.gb", "GAME.new-2.gb", "GAME.new.gb"}));
}

// What the system refuses to replace, found before the command goes out.
// Root may replace all of these, so the dump runs as the unprivileged user.
struct GuardedName {
    const char *name;
    mode_t folder_mode;
    bool file_theirs;   // the file belongs to root, not to the user
    mode_t file_mode;   // 0: no file at the name
    const char *shown;  // after the path
};

void PrintTo(const GuardedName &c, std::ostream *os) { *os << c.name; }

class DumpGuardedTest : public SafetyLogicTest, public ::testing::WithParamInterface<GuardedName> {};

TEST_P(DumpGuardedTest, IsRefusedBeforeTheReaderHearsAnything)
{
    const GuardedName &c = GetParam();
    uid_t uid;
    gid_t gid;
    if (!unprivileged_ids(&uid, &gid))
        GTEST_SKIP() << "no unprivileged user on this system";
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to hand files to two users";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::string folder = path("shared");
    mkdir(folder.c_str(), 0755);
    std::string file = folder + "/GAME.gb";
    if (c.file_mode != 0) {
        file_write(file, "the earlier dump");
        ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
        if (!c.file_theirs) {
            ASSERT_EQ(chown(file.c_str(), uid, gid), 0);
        }
    }
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    fake_arrive_at(0, "new dump");
    int status = run_unprivileged([&] {
        std::string shown = stdout_of([&] { write_to_file(file.c_str(), "READROM\n"); });
        if (shown != "\nCan not " + std::string(c.file_mode != 0 ? "replace " : "create file ") +
                         file + ": " + c.shown + "\n") {
            std::fprintf(stderr, "shown: %s\n", shown.c_str());
            return 1;
        }
        return fake_sent().empty() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    if (c.file_mode != 0) {
        EXPECT_EQ(file_read(file), "the earlier dump");
    }
    EXPECT_EQ(dir_names(folder).size(), c.file_mode != 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Unprivileged, DumpGuardedTest,
    ::testing::Values(
        // A shared folder such as /tmp: anyone may add a name, only its
        // owner replace it.
        GuardedName{"AnotherUsersFileInAStickyFolder", 01777, true, 0666,
                    "it belongs to another user in a shared folder"},
        GuardedName{"ReadOnlyFile", 0777, false, 0444, "it is read-only"},
        GuardedName{"AnotherUsersFileTheUserCannotWrite", 0777, true, 0644, "it is read-only"},
        GuardedName{"FileInAFolderThatIsNotWritable", 0755, false, 0644,
                    "the folder is not writable"},
        GuardedName{"NewFileInAFolderThatIsNotWritable", 0755, false, 0, "the folder is not writable"}),
    [](const ::testing::TestParamInfo<GuardedName> &info) { return std::string(info.param.name); });

// ---- links in a shared folder ----

// A link at the name, in a folder of `folder_mode` owned by root or by the
// link's owner, leading to a save of the user's own in a folder of theirs.
// Anyone may plant a link in a sticky, world-writable folder: one whose
// owner is neither the user nor the folder's owner is never followed.
struct SharedLink {
    const char *name;
    mode_t folder_mode;
    bool folder_theirs; // the folder belongs to the link's owner, not to root
    bool link_theirs;   // the link belongs to the second user, not to the user
    bool refused;
};

void PrintTo(const SharedLink &c, std::ostream *os) { *os << c.name; }

class SharedLinkTest : public SafetyLogicTest, public ::testing::WithParamInterface<SharedLink> {};

TEST_P(SharedLinkTest, IsFollowedOnlyWhenTheUserOrTheFolderOwnerMadeIt)
{
    const SharedLink &c = GetParam();
    uid_t uid;
    gid_t gid;
    if (!unprivileged_ids(&uid, &gid))
        GTEST_SKIP() << "no unprivileged user on this system";
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to hand files to two users";
    const uid_t other = other_unprivileged_uid();
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // The user's own save, in a folder of the user's.
    const std::string home = path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), uid, gid), 0);
    const std::string save = home + "/mine.sav";
    file_write(save, "the user's own save");
    ASSERT_EQ(chown(save.c_str(), uid, gid), 0);
    const std::string shared = path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folder_theirs ? other : 0, 0), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    const std::string file = shared + "/GAME.sav";
    ASSERT_EQ(symlink(save.c_str(), file.c_str()), 0);
    ASSERT_EQ(lchown(file.c_str(), c.link_theirs ? other : uid, c.link_theirs ? 0 : gid), 0);
    fake_arrive_at(0, "new save");
    int status = run_unprivileged([&] {
        std::string shown = stdout_of([&] { write_to_file(file.c_str(), "READRAM\n"); });
        const std::string want =
            c.refused ? "\nCan not replace " + file + ": it is another user's link in a shared folder\n"
                      : "#";
        if (shown != want) {
            std::fprintf(stderr, "shown: %s\n", shown.c_str());
            return 1;
        }
        return fake_sent() == (c.refused ? "" : "READRAM\n") ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file_read(save), c.refused ? "the user's own save" : "new save");
    struct stat link;
    ASSERT_EQ(lstat(file.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(dir_names(home), std::vector<std::string>{"mine.sav"});
}

INSTANTIATE_TEST_SUITE_P(
    TwoUsers, SharedLinkTest,
    ::testing::Values(
        SharedLink{"AnotherUsersLinkInAStickyWorldWritableFolder", 01777, false, true, true},
        SharedLink{"TheUsersOwnLinkThere", 01777, false, false, false},
        SharedLink{"TheFolderOwnersLinkThere", 01777, true, true, false},
        // Not shared with everyone: only those allowed to write it planted it.
        SharedLink{"AnotherUsersLinkInAStickyFolderNotWorldWritable", 01755, false, true, false},
        SharedLink{"AnotherUsersLinkInAWorldWritableFolderNotSticky", 0777, false, true, false}),
    [](const ::testing::TestParamInfo<SharedLink> &info) { return std::string(info.param.name); });

// ---- the owner of a replaced file ----

TEST_F(SafetyLogicTest, RootReplacingAUsersFileKeepsItsOwnerGroupAndMode)
{
    // As a user who reached the port through sudo: the save stays theirs.
    uid_t uid;
    gid_t gid;
    if (!unprivileged_ids(&uid, &gid))
        GTEST_SKIP() << "no unprivileged user on this system";
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to replace another user's file";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string file = path("GAME.sav");
    file_write(file, "the old save");
    ASSERT_EQ(chown(file.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    fake_arrive_at(0, "new save");
    EXPECT_EQ(stdout_of([&] { write_to_file(file.c_str(), "READRAM\n"); }), "#");
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, uid);
    EXPECT_EQ(status.st_gid, gid);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // And its owner can read it and write it again.
    EXPECT_EQ(run_unprivileged([&] {
                  if (file_read(file) != "new save")
                      return 1;
                  return access(file.c_str(), W_OK) == 0 ? 0 : 2;
              }),
              0);
}

// ---- a dump that never ends ----

// The console knows no size: its bound is twice the largest ROM code's
// 4 MiB.  A dump of exactly the bound is kept, one byte more is not.
struct EndlessDump {
    const char *name;
    std::size_t bytes;
    bool kept;
};

void PrintTo(const EndlessDump &c, std::ostream *os) { *os << c.name; }

class DumpBoundTest : public SafetyLogicTest, public ::testing::WithParamInterface<EndlessDump> {};

constexpr std::size_t console_dump_bound = 8u << 20;

TEST_P(DumpBoundTest, EndsTheDumpAndLeavesTheEarlierFile)
{
    const EndlessDump &c = GetParam();
    const std::string file = path("GAME.gb");
    file_write(file, "the earlier dump");
    const std::string chunk = bytes_pattern(4095, 3);
    std::size_t polls = 0;
    for (std::size_t sent = 0; sent < c.bytes; sent += chunk.size(), ++polls)
        fake_arrive_at(0, chunk.substr(0, std::min(chunk.size(), c.bytes - sent)));
    bool ok = !c.kept;
    std::string shown = stdout_of([&] { ok = write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_EQ(ok, c.kept);
    const std::string end = c.kept ? "8192K" : "\nThe reader sent more than the cartridge holds, " +
                                                    file + " left as it was\n";
    ASSERT_GE(shown.size(), end.size());
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end);
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"GAME.gb"});
    if (c.kept) {
        struct stat status;
        ASSERT_EQ(stat(file.c_str(), &status), 0);
        EXPECT_EQ(static_cast<std::size_t>(status.st_size), c.bytes);
        return;
    }
    EXPECT_EQ(file_read(file), "the earlier dump");
    // It stopped at the poll that passed the bound, with the reader still
    // sending: no wait for a silence that never comes.
    std::size_t taken = 0;
    for (const FakePoll &poll : fake_polls())
        taken += static_cast<std::size_t>(poll.returned);
    EXPECT_LE(taken, console_dump_bound + chunk.size());
    EXPECT_EQ(fake_sleeps().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bound, DumpBoundTest,
    ::testing::Values(EndlessDump{"ExactlyTheBound", console_dump_bound, true},
                      EndlessDump{"OneByteMore", console_dump_bound + 1, false},
                      EndlessDump{"AReaderThatGoesOnAndOn", 3 * console_dump_bound, false}),
    [](const ::testing::TestParamInfo<EndlessDump> &info) { return std::string(info.param.name); });

// ---- a link re-pointed during a dump ----

struct MovedLink {
    const char *name;
    bool removed; // the link is removed, rather than led elsewhere
};

void PrintTo(const MovedLink &c, std::ostream *os) { *os << c.name; }

class DumpLinkMovedTest : public SafetyLogicTest, public ::testing::WithParamInterface<MovedLink> {};

TEST_P(DumpLinkMovedTest, GoesToTheFileTheLinkNamedAtTheStartAndSaysSo)
{
    const MovedLink &c = GetParam();
    const std::string first = path("first.sav");
    const std::string second = path("second.sav");
    file_write(first, "the first save");
    file_write(second, "the second save");
    const std::string file = path("GAME.sav");
    ASSERT_EQ(symlink("first.sav", file.c_str()), 0);
    fake_arrive_at(0, "new ");
    fake_arrive_at(1000, "save");
    fake_at(500, [&] {
        unlink(file.c_str());
        if (!c.removed) {
            EXPECT_EQ(symlink("second.sav", file.c_str()), 0);
        }
    });
    bool ok = false;
    std::string shown = stdout_of([&] { ok = write_to_file(file.c_str(), "READRAM\n"); });
    EXPECT_TRUE(ok);
    char *real = realpath(first.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string target = real;
    std::free(real);
    EXPECT_EQ(shown, "##\nDumped to " + target + ", where " + file +
                         " led when the dump began: it leads there no more\n");
    EXPECT_EQ(file_read(first), "new save");
    EXPECT_EQ(file_read(second), "the second save");
    EXPECT_EQ(dir_names(dir), c.removed ? (std::vector<std::string>{"first.sav", "second.sav"})
                                        : (std::vector<std::string>{"GAME.sav", "first.sav", "second.sav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Links, DumpLinkMovedTest,
    ::testing::Values(MovedLink{"LedElsewhere", false}, MovedLink{"Removed", true}),
    [](const ::testing::TestParamInfo<MovedLink> &info) { return std::string(info.param.name); });

TEST_F(SafetyLogicTest, DumpThroughALinkThatStaysSaysNothingMore)
{
    file_write(path("first.sav"), "the first save");
    const std::string file = path("GAME.sav");
    ASSERT_EQ(symlink("first.sav", file.c_str()), 0);
    fake_arrive_at(0, "new ");
    fake_arrive_at(1000, "save");
    EXPECT_EQ(stdout_of([&] { write_to_file(file.c_str(), "READRAM\n"); }), "##");
    EXPECT_EQ(file_read(path("first.sav")), "new save");
}

TEST_F(SafetyLogicTest, DumpNeverOpensThroughALinkAtItsTemporaryName)
{
    // Someone who can guess the temporary name plants links at the first
    // names tried; the dump must go elsewhere and leave their target alone.
    std::string victim = path("victim");
    file_write(victim, "not to be touched");
    std::string prefix = path(".GAME.gb." + std::to_string(getpid()) + "-");
    for (int attempt = 0; attempt < 3; ++attempt)
        ASSERT_EQ(symlink("victim", (prefix + std::to_string(attempt) + ".tmp").c_str()), 0);
    fake_arrive_at(0, "new dump");
    std::string file = path("GAME.gb");
    stdout_of([&] { write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_EQ(file_read(victim), "not to be touched");
    EXPECT_EQ(file_read(file), "new dump");
    EXPECT_EQ(dir_names(dir).size(), 1u + 1u + 3u);
}

TEST_F(SafetyLogicTest, DumpNeverReplacesADeviceNode)
{
    std::string file = path("GAME.gb");
    // The node of /dev/null; only root may make one.
    if (mknod(file.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    fake_arrive_at(0, "data");
    std::string shown = stdout_of([&] { write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_EQ(shown, "\nCan not create file " + file + ": not a regular file\n");
    EXPECT_EQ(fake_sent(), "");
    struct stat status;
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(SafetyLogicTest, WriteFailureReasonIsTheWritesOwnNotALaterErrno)
{
    std::string file = path("GAME.sav");
    file_write(file, "the earlier save");
    DumpFile dump;
    std::string reason;
    ASSERT_TRUE(dump_file_begin(&dump, file, &reason)) << reason;
    std::string shown = with_file_size_limit(100, [&] {
        std::vector<unsigned char> bytes(4000, 0x55);
        EXPECT_FALSE(dump_file_write(&dump, bytes.data(), bytes.size()));
        return std::string();
    });
    // What runs between the failed write and the message (the polls that
    // drain the reader) leaves errno at something else.
    errno = EAGAIN;
    EXPECT_FALSE(dump_file_commit(&dump, &reason));
    EXPECT_EQ(reason, std::strerror(EFBIG));
    EXPECT_EQ(file_read(file), "the earlier save");
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"GAME.sav"});
}

TEST_F(SafetyLogicTest, WholeBufferReplacesTheFileAtOnce)
{
    std::string file = path("backup.sav");
    file_write(file, "an older and longer backup");
    const std::string bytes = bytes_pattern(8192, 3);
    std::string reason;
    EXPECT_TRUE(dump_file_write_whole(file, reinterpret_cast<const unsigned char *>(bytes.data()),
                                      bytes.size(), &reason))
        << reason;
    EXPECT_EQ(file_read(file), bytes);
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"backup.sav"});

    std::string folder = path("folder.sav");
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(dump_file_write_whole(folder, reinterpret_cast<const unsigned char *>(bytes.data()),
                                       bytes.size(), &reason));
    EXPECT_EQ(reason, std::strerror(EISDIR));
    EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"backup.sav", "folder.sav"}));
}

// ---- the save file ----

struct SaveCase {
    const char *name;
    // Makes what stands at the path; the reason expected, "" when the save
    // is taken.
    void (*make)(const std::string &path);
    const char *reason;
};

void PrintTo(const SaveCase &c, std::ostream *os) { *os << c.name; }

class SaveRefusedTest : public SafetyLogicTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveRefusedTest, NothingIsSentAndTheMenuComesBack)
{
    const SaveCase &c = GetParam();
    std::string file = path("GAME.sav");
    c.make(file);
    fake_arrive_at(0, "R");
    bool ok = true;
    std::string shown = stdout_of([&] { ok = read_from_file(file.c_str(), "WRITERAM\n"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(shown, "\nCan not read file " + file + ": " + c.reason + "\n");
    EXPECT_EQ(fake_sent(), "");
    EXPECT_EQ(fake_polls().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SaveRefusedTest,
    ::testing::Values(
        SaveCase{"Missing", [](const std::string &) {}, "No such file or directory"},
        SaveCase{"Folder", [](const std::string &p) { mkdir(p.c_str(), 0755); }, "Is a directory"},
        // A FIFO with no writer: a plain open would wait for one for good.
        SaveCase{"Fifo", [](const std::string &p) { EXPECT_EQ(mkfifo(p.c_str(), 0644), 0); },
                 "not a regular file"},
        SaveCase{"Device", [](const std::string &p) { EXPECT_EQ(symlink("/dev/zero", p.c_str()), 0); },
                 "not a regular file"},
        SaveCase{"Empty", [](const std::string &p) { file_write(p, ""); }, "the file is empty"},
        SaveCase{"FarLargerThanASave",
                 [](const std::string &p) { file_write(p, std::string(SAVE_FILE_MAX + 1, 'x')); },
                 "larger than 1024 KiB, too large for a save"},
        // The kernel lists it as a regular file, and its first read fails.
        SaveCase{"ReadFails",
                 [](const std::string &p) { EXPECT_EQ(symlink("/proc/self/mem", p.c_str()), 0); },
                 "Input/output error"}),
    [](const ::testing::TestParamInfo<SaveCase> &info) { return std::string(info.param.name); });

TEST_F(SafetyLogicTest, SaveAsLargeAsTheCapIsTakenWhole)
{
    std::string file = path("GAME.sav");
    const std::string bytes = bytes_pattern(SAVE_FILE_MAX, 5);
    file_write(file, bytes);
    std::vector<unsigned char> save;
    std::string reason;
    ASSERT_TRUE(save_file_read(file, &save, &reason)) << reason;
    EXPECT_EQ(std::string(save.begin(), save.end()), bytes);
}

// ---- interrupted and unfinished uploads ----

TEST_F(SafetyLogicTest, InterruptedUploadStopsSendingAndSaysTheSaveIsPartlyWritten)
{
    std::string file = path("GAME.sav");
    file_write(file, bytes_pattern(8192, 1));
    // A request after each block, up to 100 blocks, then "END".
    fake_on_send([](const std::string &sent) {
        if (sent.size() >= 9 && (sent.size() - 9) % 64 == 0)
            fake_arrive_at(fake_now_ms() + 1, sent.size() < 9 + 100 * 64 ? "R" : "END");
    });
    // After the first wait and three blocks of 84 ms each.
    fake_interrupt_at(500 + 3 * 84);
    bool ok = true;
    std::string shown = stdout_of([&] { ok = read_from_file(file.c_str(), "WRITERAM\n"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(shown, "###\nUpload interrupted after 3 blocks, the cartridge's save is only partly written\n");
    EXPECT_EQ(fake_sent().size(), 9u + 3 * 64);
}

// A write to the port that fails (the reader unplugged) partway through a
// block: that block is neither drawn nor counted, and nothing more is sent.
struct FailedUpload {
    const char *name;
    std::size_t whole_blocks; // sent whole before the failing write
    std::size_t more_bytes;   // of the next block, before it
};

void PrintTo(const FailedUpload &c, std::ostream *os) { *os << c.name; }

class UploadWriteFailsTest : public SafetyLogicTest,
                             public ::testing::WithParamInterface<FailedUpload> {};

TEST_P(UploadWriteFailsTest, CountsOnlyTheBlocksSentWhole)
{
    const FailedUpload &c = GetParam();
    const std::string file = path("GAME.sav");
    file_write(file, bytes_pattern(8192, 1));
    fake_on_send([](const std::string &sent) {
        if (sent.size() >= 9 && (sent.size() - 9) % 64 == 0)
            fake_arrive_at(fake_now_ms() + 1, "R");
    });
    fake_arrive_at(500, "R");
    const std::size_t reaches = 9 + 64 * c.whole_blocks + c.more_bytes;
    fake_sends_fail_after(reaches);
    bool ok = true;
    std::string shown = stdout_of([&] { ok = read_from_file(file.c_str(), "WRITERAM\n"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(shown, std::string(c.whole_blocks, '#') + "\nThe reader stopped after " +
                         std::to_string(c.whole_blocks) +
                         (c.whole_blocks == 1 ? " block" : " blocks") +
                         " without END, the save may be incomplete\n");
    EXPECT_EQ(fake_sent().size(), reaches);
    // The failing write is the last one tried.
    EXPECT_EQ(static_cast<std::size_t>(fake_send_byte_calls()), reaches + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Unplugged, UploadWriteFailsTest,
    ::testing::Values(FailedUpload{"FiveBytesIntoTheThirdBlock", 2, 5},
                      FailedUpload{"AtTheStartOfTheThirdBlock", 2, 0},
                      FailedUpload{"OneByteShortOfTheFirstBlock", 0, 63}),
    [](const ::testing::TestParamInfo<FailedUpload> &info) { return std::string(info.param.name); });

// ---- config.ini ----

struct ConfigCase {
    const char *name;
    std::string bytes;
    int index;
};

void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class ConfigEncodingTest : public SafetyLogicTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigEncodingTest, ReadsTheDigitsItHolds)
{
    const ConfigCase &c = GetParam();
    file_write(path("config.ini"), c.bytes);
    char *saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    cport_nr = -1;
    read_config();
    EXPECT_EQ(chdir(saved), 0);
    std::free(saved);
    EXPECT_EQ(cport_nr, c.index);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ConfigEncodingTest,
    ::testing::Values(
        ConfigCase{"Utf8Mark", "\xEF\xBB\xBF" "3", 3},
        ConfigCase{"Utf8MarkTwoDigitsAndLineEnd", "\xEF\xBB\xBF" "15\r\n", 15},
        ConfigCase{"Utf8MarkOnlyTwoCharactersCount", "\xEF\xBB\xBF" "123", 12},
        ConfigCase{"Utf8MarkAlone", "\xEF\xBB\xBF", 0},
        // What Windows PowerShell's `echo 4 > config.ini` writes.
        ConfigCase{"Utf16LittleEndian", std::string("\xFF\xFE" "4\0\r\0\n\0", 8), 4},
        ConfigCase{"Utf16LittleEndianTwoDigits", std::string("\xFF\xFE" "1\0" "5\0", 6), 15},
        ConfigCase{"Utf16BigEndian", std::string("\xFE\xFF\0" "9", 4), 9},
        ConfigCase{"Utf16BigEndianTwoDigits", std::string("\xFE\xFF\0" "1\0" "3\0" "7", 8), 13},
        ConfigCase{"Utf16BeyondAscii", std::string("\xFF\xFE\x33\x26", 4), 0},
        // Without a mark the first two bytes count as they always did.
        ConfigCase{"NoMark", "7\r\n", 7},
        ConfigCase{"NoMarkThreeDigits", "123", 12}),
    [](const ::testing::TestParamInfo<ConfigCase> &info) { return std::string(info.param.name); });

// ---- titles on the console ----

TEST_F(SafetyLogicTest, ControlBytesInTheTitleShowAsQuestionMarks)
{
    const std::string title = "A\x1B[2JB\x07" "C\x7F" "D\x01";
    fake_arrive_at(0, title + "\r\n0\r\n0\r\n0\r\n");
    std::string shown = stdout_of(header_query);
    EXPECT_EQ(shown.substr(0, shown.find("MBC")), "\nGame title... A?[2JB?C?D?\n");
    // The title kept for the file names is the reader's, untouched.
    EXPECT_EQ(std::string(gametitle), title);
    transfer_filename_set(".gb");
    EXPECT_STREQ(filename, "A_[2JB_C_D_.gb");
}
