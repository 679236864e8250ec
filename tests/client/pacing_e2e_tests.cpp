// The pauses and the console end to end: a dump's closing silence as the
// reader sees it, natively and under Wine; the timer functions quorvantil.exe
// imports; and the console mode it runs with, in a Wine console on a
// pseudo-terminal, read by a probe program that starts it.  Each test has
// its own scratch folder, terminals and, under Wine, prefix.
#include "e2e_session.h"
#include "pe_image.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Generous limits: Wine starts slowly, and CI machines are shared.
constexpr auto start_limit = 30s;
constexpr auto reply_limit = 20s;
constexpr auto exit_limit = 20s;
constexpr auto build_limit = 120s;

// "" when the Wine tests can run; otherwise why not, after failing the
// test when they must run.
std::string wine_skip_reason()
{
    std::string missing = wine_missing_reason(path_quorvantil_exe());
    if (!missing.empty() && wine_required())
        ADD_FAILURE() << "QUORVANTIL_REQUIRE_WINE=1 but " << missing;
    return missing;
}

// A tool of the cross toolchain, "" after failing or skipping as above.
std::string mingw_tool(const std::string &name, std::string *missing)
{
    std::string path = program_find(name);
    if (path.empty()) {
        *missing = name + " is not on PATH";
        if (wine_required())
            ADD_FAILURE() << *missing;
    }
    return path;
}

// A scratch folder with a working directory for the program, a Wine prefix
// when the test runs the .exe, and the cartridge reader on COM1.
class PacingTest : public testing::Test {
protected:
    void scratch_begin(bool wine)
    {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        scratch = scratch_make(std::string(info->test_suite_name()) + "_" + info->name());
        work_dir = scratch + "/work";
        ASSERT_EQ(mkdir(work_dir.c_str(), 0755), 0);
        if (wine) {
            prefix = scratch + "/wineprefix";
            ASSERT_EQ(mkdir(prefix.c_str(), 0755), 0);
            ASSERT_EQ(wine_prefix_make(prefix), "");
        }
    }

    void TearDown() override
    {
        child_kill(client);
        // Wine first: its server holds the port's terminal.
        if (!prefix.empty())
            wine_server_stop(prefix);
        pty_close(reader);
        if (!scratch.empty())
            scratch_remove(scratch);
    }

    // The reader on COM1; returns the side the test plays it on.
    int reader_attach()
    {
        reader = pty_open_raw();
        reader_link = scratch + "/COM1";
        EXPECT_EQ(symlink(reader.slave_path.c_str(), reader_link.c_str()), 0);
        if (!prefix.empty()) {
            EXPECT_EQ(wine_ports_map(prefix, {{1, reader_link}}), "");
        }
        return reader.master;
    }

    std::string scratch;
    std::string work_dir;
    std::string prefix; // "" natively
    Pty reader;
    std::string reader_link;
    Child client;
};

// ---- the dump's closing silence ----

// The parameter: true for quorvantil.exe under Wine, false for the native
// program.
class ClosingSilence : public E2eSession, public testing::WithParamInterface<bool> {
protected:
    ClosingSilence()
    {
        if (GetParam())
            target = E2eTarget::wine;
    }
};

INSTANTIATE_TEST_SUITE_P(BothPlatforms, ClosingSilence, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Wine" : "Native");
                         });

// 49 pauses of 50 ms after the last byte: never sooner than 2.45 s, and
// not the 3.06 s that pauses of whole 15.6 ms clock ticks would make.
TEST_P(ClosingSilence, DumpFinishesBetween2450And3000MsAfterTheLastByte)
{
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("SILENCE", 0, 0, 0)));
    child_send(client, "2\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READRAM\n"));
    // The clock starts before the write: the program cannot see the last
    // byte sooner.
    auto last_byte = std::chrono::steady_clock::now();
    fd_write_all(reader, bytes_pattern(300, 5));
    ASSERT_TRUE(console_wait(console_finished, session_dump_limit)) << client.out;
    auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - last_byte);
    EXPECT_GE(silence.count(), 2450);
    EXPECT_LE(silence.count(), 3000);
    EXPECT_EQ(file_read(work_path("SILENCE.sav")), bytes_pattern(300, 5));
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    exit_choose();
}

// ---- the .exe's imports ----

TEST(PacingOnWindows, ExeRaisesTheTimerResolutionAndReadsThePerformanceCounter)
{
    if (path_quorvantil_exe().empty() || !file_exists(path_quorvantil_exe())) {
        if (wine_required())
            FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but there is no quorvantil.exe";
        GTEST_SKIP() << "no quorvantil.exe given";
    }
    PeImage image = pe_image_read(path_quorvantil_exe());
    ASSERT_EQ(image.error, "");
    auto &imports = image.imports;
    // The 1 ms timer period for the whole run, and given back at its end.
    EXPECT_EQ(imports["winmm.dll"].count("timeBeginPeriod"), 1u);
    EXPECT_EQ(imports["winmm.dll"].count("timeEndPeriod"), 1u);
    // Pauses measured on the performance counter, with the fine timer
    // where the system has one: Vista's call is looked up, XP's imported.
    EXPECT_EQ(imports["kernel32.dll"].count("QueryPerformanceCounter"), 1u);
    EXPECT_EQ(imports["kernel32.dll"].count("CreateWaitableTimerW"), 1u);
    EXPECT_EQ(imports["kernel32.dll"].count("GetProcAddress"), 1u);
}

// ---- the console mode ----

// Starts argv with a new pseudo-terminal for its controlling terminal,
// standard input and output, as a console window would be to a Windows
// program; the terminal's other side is child.stdout_fd and child.stdin_fd.
Child child_start_on_pty(const std::vector<std::string> &argv, const std::string &cwd,
                         const std::vector<std::string> &extra_env)
{
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        for (const std::string &entry : extra_env)
            putenv(strdup(entry.c_str()));
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        if (chdir(cwd.c_str()) == 0)
            execv(args[0], args.data());
        _exit(127);
    }
    Child child;
    child.pid = pid;
    child.stdout_fd = master;
    child.stdin_fd = pid > 0 ? dup(master) : -1;
    return child;
}

// The text of a Wine console's output: its cursor moves to the right become
// the spaces they stand for, other escape sequences and CRs go.
std::string console_text(const std::string &screen)
{
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
            std::size_t end = screen.find_first_not_of("0123456789;?", i + 2);
            if (end == std::string::npos)
                break;
            if (screen[end] == 'C')
                text.append(end > i + 2 ? std::atoi(screen.c_str() + i + 2) : 1, ' ');
            i = end;
        } else if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == ']') {
            std::size_t end = screen.find('\a', i);
            if (end == std::string::npos)
                break;
            i = end;
        } else if (screen[i] != '\r') {
            text += screen[i];
        }
    }
    return text;
}

bool screen_wait(Child &child, const std::string &text, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (console_text(child.out).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Collects what the console shows for a while; the needle never
        // occurs in it.
        child_wait_output(child, std::string(1, '\0'), 50ms);
    }
    return true;
}

struct WayOut {
    const char *name;
    bool port_opens;
    const char *typed; // at the menu, into the console
};

void PrintTo(const WayOut &way, std::ostream *out) { *out << way.name; }

class ConsoleModeUnderWine : public PacingTest, public testing::WithParamInterface<WayOut> {
protected:
    void SetUp() override
    {
        std::string missing = wine_skip_reason();
        if (missing.empty())
            compiler = mingw_tool("i686-w64-mingw32-g++", &missing);
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_NO_FATAL_FAILURE(scratch_begin(true));
    }

    std::string compiler;
};

INSTANTIATE_TEST_SUITE_P(WaysOut, ConsoleModeUnderWine,
                         testing::Values(WayOut{"PortCannotBeOpened", false, ""},
                                         WayOut{"ExitChosen", true, "4\r"}),
                         [](const testing::TestParamInfo<WayOut> &info) {
                             return std::string(info.param.name);
                         });

constexpr unsigned long insert_mode = 0x20, quick_edit_mode = 0x40, extended_flags = 0x80;

TEST_P(ConsoleModeUnderWine, QuickEditIsOffWhileItRunsAndBackAfter)
{
    const WayOut &way = GetParam();
    const std::string probe = scratch + "/probe.exe";
    Child build = child_start({compiler, "-O2", "-static", "-o", probe, QUORVANTIL_CONSOLE_PROBE},
                              scratch);
    ASSERT_EQ(child_wait_exit(build, build_limit), 0) << build.err;

    int master = -1;
    if (way.port_opens)
        master = reader_attach();
    else
        file_write(work_dir + "/config.ini", "15"); // COM16, which leads nowhere
    std::string exe_path = "Z:" + path_quorvantil_exe();
    for (char &c : exe_path)
        if (c == '/')
            c = '\\';
    client = child_start_on_pty({program_find("wine"), probe, exe_path}, work_dir,
                                wine_env(prefix));
    if (way.port_opens) {
        std::string seen;
        ASSERT_TRUE(fd_read_until(master, &seen, "HEADER\n", start_limit)) << client.out;
        fd_write_all(master, header_reply("CONSOLE", 0, 0, 0));
        // Typed only at the prompt: keys that come while the console is still
        // being set up may reach it as a line feed, not as Enter.
        ASSERT_TRUE(screen_wait(client, "4. Exit\n>", reply_limit)) << console_text(client.out);
        child_send(client, way.typed);
    }
    ASSERT_TRUE(screen_wait(client, "probe ", start_limit + exit_limit))
        << console_text(client.out);
    ASSERT_TRUE(screen_wait(client, "status=", exit_limit)) << console_text(client.out);

    const std::string text = console_text(client.out);
    unsigned long before = 0, during = 0, after = 0, status = 99;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("probe "),
                          "probe before=0x%lx during=0x%lx after=0x%lx status=%lu", &before,
                          &during, &after, &status),
              4)
        << text;
    EXPECT_EQ(status, 0u) << text;
    // A fresh console has both modes on, so turning QuickEdit off shows;
    // Insert stays as the user had it.
    EXPECT_EQ(before & (quick_edit_mode | insert_mode), quick_edit_mode | insert_mode);
    EXPECT_EQ(during & (quick_edit_mode | insert_mode), insert_mode) << std::hex << during;
    EXPECT_EQ(during & ~(quick_edit_mode | extended_flags),
              before & ~(quick_edit_mode | extended_flags))
        << std::hex << before << " " << during;
    EXPECT_EQ(after, before) << std::hex << after;
    EXPECT_EQ(child_wait_exit(client, exit_limit), 0);
}

} // namespace
