// The cross-built Windows programs as the Windows loader and a Windows user
// meet them, where Wine shows it and, where Wine cannot (XP's loader, the
// manifest's effects), in the built files themselves:
//   - each .exe imports nothing XP lacks, asks for a subsystem XP loads and
//     carries its manifest;
//   - under Wine, the probes beside quorvantil.exe run the real Windows code:
//     a Ctrl-C whose handler comes after the read found the end of input,
//     a Ctrl-C that a parent ignored, the DCB of every rate, the timer
//     period, the hidden temporary file and a long path.
// Without the .exe files or Wine the tests skip, unless
// QUORVANTIL_REQUIRE_WINE=1 makes that a failure.
#include "e2e_session.h"
#include "pe_image.h"
#include "windows_versions.h"
#include "wine_support.h"

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto probe_limit = 60s;

struct Program {
    const char *name;
    const char *path;
    WindowsVersion oldest; // the oldest Windows it must start on
};

void PrintTo(const Program &program, std::ostream *out) { *out << program.name; }

// A program that needs threads (std::thread comes with winpthreads, which
// imports GetTickCount64) names Vista here: the web server does; the other
// three start on XP.
const Program programs[] = {
    {"Console", QUORVANTIL_WINDOWS_CONSOLE_EXE, WindowsVersion::xp},
    {"CommandLine", QUORVANTIL_WINDOWS_CLI_EXE, WindowsVersion::xp},
    {"Checker", QUORVANTIL_WINDOWS_CHECK_EXE, WindowsVersion::xp},
    {"Web", QUORVANTIL_WINDOWS_WEB_EXE, WindowsVersion::vista},
};

// ---- the built files ----

class WindowsExe : public testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        const Program &program = GetParam();
        if (std::strlen(program.path) == 0 || !file_exists(program.path)) {
            if (wine_required())
                FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << program.name << "'s .exe ("
                       << program.path << ") is missing";
            GTEST_SKIP() << "no " << program.name << " .exe at \"" << program.path << "\"";
        }
        image = pe_image_read(program.path);
        ASSERT_EQ(image.error, "");
    }

    PeImage image;
};

INSTANTIATE_TEST_SUITE_P(Programs, WindowsExe, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program> &info) {
                             return std::string(info.param.name);
                         });

// The list of newer functions is in tests/support/windows_versions.cpp.
TEST_P(WindowsExe, ImportsNothingItsOldestWindowsLacks)
{
    ASSERT_FALSE(image.imports["kernel32.dll"].empty());
    EXPECT_EQ(pe_imports_newer_than(image, GetParam().oldest), std::vector<std::string>{})
        << "imports that Windows " << windows_version_name(GetParam().oldest) << " lacks";
}

TEST_P(WindowsExe, AsksForASubsystemVersionItsOldestWindowsLoads)
{
    // XP is 5.1, Vista 6.0; the loader refuses a program that asks for more.
    const unsigned version = image.subsystem_major * 100 + image.subsystem_minor;
    EXPECT_GE(version, 400u);
    EXPECT_LE(version, windows_subsystem_most(GetParam().oldest))
        << image.subsystem_major << "." << image.subsystem_minor;
}

// The nodes below `node` along the names, "" for the node itself.
rapidxml::xml_node<> *xml_path(rapidxml::xml_node<> *node, const std::vector<const char *> &names)
{
    for (const char *name : names)
        node = node != nullptr ? node->first_node(name) : nullptr;
    return node;
}

std::string xml_attribute(rapidxml::xml_node<> *node, const char *name)
{
    rapidxml::xml_attribute<> *attribute = node != nullptr ? node->first_attribute(name) : nullptr;
    return attribute != nullptr ? attribute->value() : "";
}

TEST_P(WindowsExe, CarriesAManifestAsInvokerForVistaToTen)
{
    ASSERT_TRUE(image.has_manifest) << "no resource of type 24, id 1";
    std::vector<char> text(image.manifest.begin(), image.manifest.end());
    text.push_back('\0');
    rapidxml::xml_document<> document;
    try {
        document.parse<0>(text.data());
    } catch (const rapidxml::parse_error &error) {
        FAIL() << "the manifest is not well-formed XML: " << error.what() << "\n" << image.manifest;
    }
    rapidxml::xml_node<> *assembly = document.first_node("assembly");
    ASSERT_NE(assembly, nullptr) << image.manifest;
    EXPECT_EQ(xml_attribute(assembly, "manifestVersion"), "1.0");
    // XP's loader wants the identity, with a version of four numbers.
    rapidxml::xml_node<> *identity = xml_path(assembly, {"assemblyIdentity"});
    unsigned parts[4];
    char end = 0;
    EXPECT_EQ(std::sscanf(xml_attribute(identity, "version").c_str(), "%u.%u.%u.%u%c", &parts[0],
                          &parts[1], &parts[2], &parts[3], &end),
              4)
        << image.manifest;
    EXPECT_EQ(xml_attribute(identity, "processorArchitecture"), "x86");
    // asInvoker: no elevation, and no VirtualStore for the dumps.
    rapidxml::xml_node<> *level = xml_path(
        assembly, {"trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel"});
    EXPECT_EQ(xml_attribute(level, "level"), "asInvoker") << image.manifest;
    std::set<std::string> systems;
    rapidxml::xml_node<> *application = xml_path(assembly, {"compatibility", "application"});
    for (rapidxml::xml_node<> *os = application != nullptr ? application->first_node("supportedOS")
                                                           : nullptr;
         os != nullptr; os = os->next_sibling("supportedOS"))
        systems.insert(xml_attribute(os, "Id"));
    EXPECT_EQ(systems, (std::set<std::string>{
                           "{e2011457-1546-43c5-a5fe-008deee3d3f0}", // Vista
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // 7
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // 8
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // 8.1
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // 10 and 11
                       }));
}

// ---- the thread model's cost ----

// The toolchain's compiler, with the build's static link, on small programs:
// one with a std::thread needs Vista by the table of newer functions, and so
// does a C++ program without threads, whose runtime takes its locks from
// winpthreads; with the file that looks GetTickCount64 up at run time, as
// the three programs link it, the latter starts on XP.
class ThreadModel : public testing::Test {
protected:
    void SetUp() override
    {
        compiler = program_find("i686-w64-mingw32-g++-posix");
        if (compiler.empty()) {
            if (wine_required())
                FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but i686-w64-mingw32-g++-posix is missing";
            GTEST_SKIP() << "i686-w64-mingw32-g++-posix is not on PATH";
        }
        scratch = scratch_make(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        if (!scratch.empty())
            scratch_remove(scratch);
    }

    // What Windows XP lacks of the imports of `source` built with `more`.
    std::vector<std::string> newer_than_xp(const std::string &name, const std::string &source,
                                           const std::vector<std::string> &more = {})
    {
        file_write(scratch + "/" + name + ".cpp", source);
        std::vector<std::string> argv{compiler, "-std=c++17", "-O2", "-D_WIN32_WINNT=0x0501",
                                      "-static", "-static-libgcc", "-static-libstdc++",
                                      "-o", name + ".exe", name + ".cpp"};
        argv.insert(argv.end(), more.begin(), more.end());
        Child child = child_start(argv, scratch);
        EXPECT_EQ(child_wait_exit(child, probe_limit), 0) << child.err;
        image = pe_image_read(scratch + "/" + name + ".exe");
        EXPECT_EQ(image.error, "");
        return pe_imports_newer_than(image, WindowsVersion::xp);
    }

    std::string compiler;
    std::string scratch;
    PeImage image; // the last one built
};

const std::vector<std::string> tick_count_64{"kernel32.dll: GetTickCount64 (since Vista)"};

TEST_F(ThreadModel, StdThreadNeedsVista)
{
    EXPECT_EQ(newer_than_xp("threaded", "#include <thread>\n"
                                        "int main()\n"
                                        "{\n"
                                        "    std::thread thread([] {});\n"
                                        "    thread.join();\n"
                                        "}\n"),
              tick_count_64);
    EXPECT_EQ(pe_imports_newer_than(image, WindowsVersion::vista), std::vector<std::string>{});
}

TEST_F(ThreadModel, TheCppRuntimeStartsOnXpOnlyWithGetTickCount64LookedUp)
{
    const std::string source = "#include <cstdio>\n"
                               "#include <stdexcept>\n"
                               "#include <string>\n"
                               "const std::string &name()\n"
                               "{\n"
                               "    static const std::string kept = std::to_string(std::rand());\n"
                               "    return kept;\n"
                               "}\n"
                               "int main()\n"
                               "{\n"
                               "    try {\n"
                               "        throw std::runtime_error(name());\n"
                               "    } catch (const std::exception &e) {\n"
                               "        std::puts(e.what());\n"
                               "    }\n"
                               "}\n";
    EXPECT_EQ(newer_than_xp("runtime", source), tick_count_64);
    EXPECT_EQ(newer_than_xp("runtime_xp", source, {QUORVANTIL_TICK_XP_SOURCE}),
              std::vector<std::string>{});
}

// ---- the probes under Wine ----

class WindowsProbe : public E2eSession {
protected:
    WindowsProbe() { target = E2eTarget::wine; }

    // Starts a probe beside quorvantil.exe with standard input closed.
    void probe_start(const char *probe, const std::vector<std::string> &args)
    {
        const std::string exe = path_quorvantil_exe();
        std::vector<std::string> argv{program_find("wine"),
                                      exe.substr(0, exe.find_last_of('/') + 1) + probe};
        argv.insert(argv.end(), args.begin(), args.end());
        client = child_start(argv, work_dir, wine_env(prefix));
        child_close_stdin(client);
    }

    // Runs it to its end; its exit status.
    int probe_run(const char *probe, const std::vector<std::string> &args)
    {
        probe_start(probe, args);
        return child_wait_exit(client, probe_limit);
    }

    // A path of the scratch folder as the Windows program names it.
    std::string windows_path(const std::string &name) const
    {
        std::string path = "Z:" + work_dir + "/" + name;
        for (char &c : path)
            if (c == '/')
                c = '\\';
        return path;
    }

};

// Windows cancels the console's read first and runs the handler later:
// with standard input closed the read finds the end of input at once and the
// handler's thread comes after it.  The late handler still ends the program
// as an interruption.
TEST_F(WindowsProbe, CtrlCThatComesAfterTheEndOfInputIsAnInterruption)
{
    for (const char *event : {"c", "break"}) {
        SCOPED_TRACE(event);
        EXPECT_EQ(probe_run("interrupt_probe.exe", {"wait", event}), 130) << client.out;
        EXPECT_NE(client.out.find("released\r\ninterrupted at the prompt\r\n"), std::string::npos)
            << client.out;
        EXPECT_EQ(client.out.find("read"), std::string::npos) << client.out;
    }
}

TEST_F(WindowsProbe, EndOfInputAloneIsTheEndOfInput)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_run("interrupt_probe.exe", {"wait", "none"}), 0) << client.out;
    EXPECT_EQ(client.out, "read -1\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, probe_limit);
}

// A parent that ignored Ctrl-C, or started the program in a new process
// group, passes that on; the program takes Ctrl-C back.  Wine hands a
// SIGINT to a console program as Ctrl-C.
TEST_F(WindowsProbe, CtrlCIgnoredByTheParentStillInterrupts)
{
    probe_start("interrupt_probe.exe", {"ignored"});
    ASSERT_TRUE(child_wait_output(client, "ready\r\n", probe_limit)) << client.out;
    ASSERT_EQ(kill(client.pid, SIGINT), 0);
    EXPECT_EQ(child_wait_exit(client, probe_limit), 130) << client.out;
    EXPECT_EQ(client.out, "ready\r\nrequested 1\r\n");
}

// Every listed rate, with the mode's framing and DTR/RTS, binary, no flow
// control of any kind, and Xon and Xoff characters that differ.
TEST_F(WindowsProbe, DcbOfEveryRateHasNoFlowControlAndDistinctXonXoff)
{
    const std::vector<std::string> rates{"110",    "300",    "600",    "1200",    "2400",
                                         "4800",   "9600",   "19200",  "38400",   "57600",
                                         "115200", "128000", "256000", "500000",  "1000000"};
    ASSERT_EQ(probe_run("windows_probe.exe", [&] {
                  std::vector<std::string> args{"dcb"};
                  args.insert(args.end(), rates.begin(), rates.end());
                  return args;
              }()),
              0)
        << client.out;
    std::string expected;
    for (const std::string &rate : rates)
        expected += rate + " baud=" + rate +
                    " data=8 parity=0 stop=0 binary=1 dtr=1 rts=1 outx=0 inx=0 cts=0 dsr=0 "
                    "dsrsense=0 xon=0x11 xoff=0x13\r\n";
    EXPECT_EQ(client.out, expected);
}

// Before Windows 10 2004 the timer period is the whole machine's: held
// while the program pauses, given back while it waits on the user (idle),
// taken again by the next pause, and given back once at the end.
TEST_F(WindowsProbe, TimerPeriodIsHeldOnlyWhileThePausesRun)
{
    EXPECT_EQ(probe_run("windows_probe.exe", {"period"}), 0) << client.out;
    EXPECT_EQ(client.out, "begin=1 doze=1 doze=1 idle=0 doze=1 end=0 idle=0\r\n");
}

// Explorer hides by attribute: the temporary file has it, the renamed dump
// does not, nor one kept under a new name.
TEST_F(WindowsProbe, TemporaryFileIsHiddenAndTheRenamedOneIsNot)
{
    EXPECT_EQ(probe_run("windows_probe.exe", {"create", windows_path("GAME.gb.tmp")}), 0)
        << client.out;
    EXPECT_EQ(client.out, "created hidden=1\r\nreplaced hidden=0\r\nkept hidden=0\r\n");
    EXPECT_TRUE(file_exists(work_dir + "/GAME.gb.tmp.done"));
    EXPECT_TRUE(file_exists(work_dir + "/GAME.gb.tmp.kept"));
}

// A path over MAX_PATH fails with its own message, not as an I/O error.
TEST_F(WindowsProbe, PathOverMaxPathFailsAsNameTooLong)
{
    EXPECT_EQ(probe_run("windows_probe.exe", {"create", windows_path(std::string(260, 'n'))}), 1)
        << client.out;
    EXPECT_EQ(client.out, "error " + std::string(std::strerror(ENAMETOOLONG)) + "\r\n");
}

// Where no cancel ends a held port write (as on XP), the handler ends the
// process itself, but only after what the program would have done: the
// console given back, the program's line printed, the temporary file
// removed.
TEST_F(WindowsProbe, HeldWriteNothingCancelsEndsCleanedUp)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_run("interrupt_probe.exe", {"stuck", "c"}), 130) << client.out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, probe_limit);
    EXPECT_NE(client.out.find("console restored\r\ninterrupted by the handler\r\n"),
              std::string::npos)
        << client.out;
    EXPECT_EQ(client.out.find("write ended"), std::string::npos) << client.out;
    EXPECT_FALSE(file_exists(work_dir + "/probe.tmp"));
}

// A scanner that holds the new file a moment: the replace is tried again
// and the dump is seen whole under its name, not hidden.  A handle that
// shares nothing blocks the move but not the unhide (attributes are outside
// the sharing rules), so this does not show the unhide refused, which a
// scanner's filter driver can do on Windows; it shows the unhide inside the
// retried replace still ends unhidden.
TEST_F(WindowsProbe, NewFileHeldByAScannerIsReplacedUnhiddenOnceFree)
{
    EXPECT_EQ(probe_run("file_probe.exe", {"unhide", "400"}), 0) << client.out;
    EXPECT_NE(client.out.find("replace done\r\nwaited yes\r\n"), std::string::npos)
        << client.out;
    EXPECT_NE(client.out.find("target hidden no\r\n"), std::string::npos) << client.out;
    EXPECT_EQ(file_read(work_dir + "/target"), "new");
}

} // namespace
