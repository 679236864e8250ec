// The client end to end on both platforms: the native quorvantil, and the
// cross-built quorvantil.exe under Wine.  Each test plays the cartridge
// reader itself through the master side of its own pseudo-terminals, runs the
// program in its own scratch folder and, under Wine, in its own prefix whose
// COM ports are mapped to links to those terminals.
#include "e2e_support.h"
#include "wine_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

enum class Target { native, wine };

std::string target_name(const testing::TestParamInfo<Target> &info)
{
    return info.param == Target::native ? "Native" : "Wine";
}

// How CTest and failure messages name the parameter.
void PrintTo(Target target, std::ostream *out)
{
    *out << (target == Target::native ? "native quorvantil" : "quorvantil.exe under Wine");
}

// Generous limits: Wine starts slowly, and CI machines are shared.
constexpr auto start_limit = 30s;  // program start, 2 s settle, first command
constexpr auto reply_limit = 20s;  // a command or console text after a step
constexpr auto dump_limit = 30s;   // a dump with its 2.45 s of closing silence
constexpr auto exit_limit = 20s;
constexpr auto paced_limit = 90s;  // a transfer at 5760 bytes a second: 64 KiB take 12 s

constexpr const char *menu_text = console_menu;
constexpr const char finished_text[] = "\nFinished\n";

std::string banner_for(int com_number)
{
    return console_banner + console_opening(com_number);
}

// Bytes in which every value 0..255 occurs, line ends, Ctrl-Z and zero
// included, in an order that is not a plain count.
std::string bytes_mixed(std::size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    unsigned state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 512 < 256) {
            bytes[i] = static_cast<char>((i * 151 + seed) & 0xFF); // each value once
        } else {
            state = state * 1103515245u + 12345u;
            bytes[i] = static_cast<char>(state >> 23);
        }
    }
    return bytes;
}

// The progress meter's marks, the '#' taken out: "32K64K" for example.
std::string progress_marks(const std::string &meter)
{
    std::string marks;
    for (char c : meter)
        if (c != '#')
            marks += c;
    return marks;
}

// The text between `start` and the next `end` in `text`, "" without both.
std::string text_between(const std::string &text, const std::string &start, const std::string &end)
{
    std::size_t from = text.find(start);
    if (from == std::string::npos)
        return "";
    from += start.size();
    std::size_t to = text.find(end, from);
    return to == std::string::npos ? "" : text.substr(from, to - from);
}

struct Device {
    int com_number;
    Pty pty;
    std::string link; // stable path of the port side, in the scratch folder
};

class ClientOnPorts : public testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        if (GetParam() == Target::wine) {
            std::string missing = wine_missing_reason();
            if (!missing.empty()) {
                if (wine_required())
                    FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << missing;
                GTEST_SKIP() << missing;
            }
        }
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        scratch = scratch_make(name);
        work_dir = scratch + "/work";
        ASSERT_EQ(mkdir(work_dir.c_str(), 0755), 0);
        if (GetParam() == Target::wine) {
            prefix = scratch + "/wineprefix";
            ASSERT_EQ(mkdir(prefix.c_str(), 0755), 0);
            std::string failure = wine_prefix_make(prefix);
            ASSERT_EQ(failure, "");
        }
    }

    void TearDown() override
    {
        child_kill(client);
        // Wine's server holds the port's terminal as its controlling tty:
        // closing the device side first would hang it up mid-run and leave
        // Wine processes behind.  So Wine goes first, then the devices.
        if (!prefix.empty())
            wine_server_stop(prefix);
        if (simulator.pid > 0) {
            kill(simulator.pid, SIGTERM);
            child_wait_exit(simulator, exit_limit);
        }
        for (Device &device : devices)
            pty_close(device.pty);
        scratch_remove(scratch);
    }

    // A reader on COM<com_number>; returns the master side to play it on.
    int device_attach(int com_number)
    {
        Device device{com_number, pty_open_raw(), scratch + "/COM" + std::to_string(com_number)};
        EXPECT_EQ(symlink(device.pty.slave_path.c_str(), device.link.c_str()), 0);
        devices.push_back(device);
        mappings.push_back({com_number, device.link});
        return device.pty.master;
    }

    // COM<com_number> leads to `device_path`, which the test does not play
    // itself: the simulator's port, or a path where nothing is.
    void port_map(int com_number, const std::string &device_path)
    {
        mappings.push_back({com_number, device_path});
    }

    void program_start()
    {
        if (GetParam() == Target::native) {
            std::vector<std::string> env;
            for (const WinePortMapping &mapping : mappings)
                env.push_back("QUORVANTIL_COM" + std::to_string(mapping.first) + "=" +
                              mapping.second);
            client = child_start({path_quorvantil()}, work_dir, env);
            return;
        }
        if (!mappings.empty()) {
            ASSERT_EQ(wine_ports_map(prefix, mappings), "");
        }
        client = child_start({program_find("wine"), path_quorvantil_exe()}, work_dir,
                             wine_env(prefix));
    }

    // Console text as this target prints it: CR LF line ends on Windows.
    std::string console(const std::string &text) const
    {
        return GetParam() == Target::wine ? text_lf_to_crlf(text) : text;
    }

    bool console_wait(const std::string &text, std::chrono::milliseconds limit)
    {
        return child_wait_output(client, console(text), limit, console_seen);
    }

    // Waits for the next menu prompt and moves past it.
    void menu_wait()
    {
        ASSERT_TRUE(console_wait(menu_text, reply_limit)) << client.out;
        console_seen = client.out.size();
    }

    // Answers the header query of the reader on `master` and waits for the
    // menu that follows.
    void header_answer(int master, const std::string &reply)
    {
        std::string seen;
        ASSERT_TRUE(fd_read_until(master, &seen, "HEADER\n", start_limit)) << client.out;
        EXPECT_EQ(seen, "HEADER\n");
        fd_write_all(master, reply);
        ASSERT_NO_FATAL_FAILURE(menu_wait());
    }

    // Starts the program with a reader on COM1 and answers its first header
    // query with `reply`; *reader is the reader's side.
    void session_start(const std::string &reply, int *reader)
    {
        *reader = device_attach(1);
        ASSERT_NO_FATAL_FAILURE(program_start());
        ASSERT_NO_FATAL_FAILURE(header_answer(*reader, reply));
    }

    // Chooses a dump and plays the reader: takes `command`, sends `image`,
    // then waits out the silence that ends the dump.
    void dump_play(int reader, const char *choice, const char *command, const std::string &image)
    {
        child_send(client, choice);
        std::string seen;
        ASSERT_TRUE(fd_read_until(reader, &seen, command, reply_limit)) << client.out;
        EXPECT_EQ(seen, command);
        fd_write_all(reader, image);
        ASSERT_TRUE(console_wait(finished_text, dump_limit)) << client.out;
    }

    // Runs the program configured for COM<com_number>, which cannot be
    // opened, and expects the driver's reason, the program's own line and
    // status 0.
    void open_failure_expect(int com_number, const std::string &reason)
    {
        file_write(work_dir + "/config.ini", std::to_string(com_number - 1));
        ASSERT_NO_FATAL_FAILURE(program_start());
        EXPECT_EQ(child_wait_exit(client, start_limit), 0) << client.out;
        EXPECT_EQ(client.out,
                  console(banner_for(com_number) + reason + "\nCan not open comport\n"));
        EXPECT_EQ(client.err, "");
    }

    // Chooses Exit and expects the program to end as it should: status 0,
    // nothing on standard error.
    void exit_choose()
    {
        child_send(client, "4\n");
        EXPECT_EQ(child_wait_exit(client, exit_limit), 0) << client.out;
        EXPECT_EQ(client.err, "");
    }

    std::string scratch;
    std::string work_dir; // the program's working directory
    std::string prefix;   // the Wine prefix, "" natively
    std::vector<Device> devices;
    std::vector<WinePortMapping> mappings;
    Child client;
    Child simulator; // quorvantil-sim, for the tests that use it
    std::size_t console_seen = 0; // console output already accounted for
};

INSTANTIATE_TEST_SUITE_P(BothPlatforms, ClientOnPorts,
                         testing::Values(Target::native, Target::wine), target_name);

TEST_P(ClientOnPorts, StartupTranscriptAndFirstHeaderQuery)
{
    int reader = -1;
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("MYGAME", 0, 0, 0), &reader));
    exit_choose();

    EXPECT_EQ(client.out, console(banner_for(1) +
                                  "\nGame title... MYGAME\nMBC type... ROM ONLY\n"
                                  "ROM size... 32KByte (no ROM banking)\nRAM size... None\n" +
                                  menu_text));
    // The header query is the only thing the reader was sent.
    EXPECT_EQ(fd_read_for(reader, 200ms), "");
}

struct ConfigCase {
    const char *config_ini;
    int com_number;
};

class ConfigSelectsPort : public ClientOnPorts {
protected:
    void config_check(const ConfigCase &entry)
    {
        SCOPED_TRACE(entry.config_ini);
        file_write(work_dir + "/config.ini", entry.config_ini);
        // A reader on COM1 as well, which must not be the one opened.
        int decoy = device_attach(1);
        int reader = device_attach(entry.com_number);
        ASSERT_NO_FATAL_FAILURE(program_start());
        ASSERT_NO_FATAL_FAILURE(header_answer(reader, header_reply("PORTTEST", 1, 0, 0)));
        exit_choose();
        EXPECT_EQ(client.out.rfind(console(banner_for(entry.com_number)), 0), 0u) << client.out;
        EXPECT_EQ(fd_read_for(decoy, 100ms), "");
    }
};

INSTANTIATE_TEST_SUITE_P(BothPlatforms, ConfigSelectsPort,
                         testing::Values(Target::native, Target::wine), target_name);

// One test per index: each program run needs fresh terminals and mappings.
TEST_P(ConfigSelectsPort, ThreeWithLineEndOpensCom4) { config_check({"3\r\n", 4}); }
// Two digits: from COM10 on, only the \\.\ form of the name reaches the port.
TEST_P(ConfigSelectsPort, NineOpensCom10) { config_check({"9", 10}); }
TEST_P(ConfigSelectsPort, FifteenOpensCom16) { config_check({"15", 16}); }

TEST_P(ClientOnPorts, PortLeadingToNoDeviceFailsToOpen)
{
    port_map(16, scratch + "/absent-device");
    // Wine still opens a COM port whose device path leads nowhere and only
    // fails to configure it, which runs the later failure path: the handle
    // is closed again and the program ends the same way.
    open_failure_expect(16, GetParam() == Target::wine ? "unable to set comport cfg settings"
                                                       : "unable to open comport");
}

TEST_P(ClientOnPorts, RomAndRamDumpsEqualWhatTheReaderSent)
{
    // The largest ROM a header names, 4 MiB, with an odd tail: 128 marks.
    const std::string rom = bytes_mixed(4 * 1024 * 1024 + 123, 7);
    std::string rom_marks;
    for (int kilobytes = 32; kilobytes <= 4096; kilobytes += 32)
        rom_marks += std::to_string(kilobytes) + "K";
    const std::string ram = bytes_mixed(8192, 201);
    int reader = -1;
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("DUMPTEST", 3, 2, 2), &reader));

    struct DumpStep {
        const char *choice;
        const char *command;
        const std::string &image;
        const char *message;
        const char *file;
        std::string marks;
    };
    const DumpStep steps[] = {
        {"1\n", "READROM\n", rom, "\nDumping ROM to DUMPTEST.gb... ", "DUMPTEST.gb", rom_marks},
        {"2\n", "READRAM\n", ram, "\nDumping RAM to DUMPTEST.sav... ", "DUMPTEST.sav", ""},
    };
    for (const DumpStep &step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_NO_FATAL_FAILURE(dump_play(reader, step.choice, step.command, step.image));
        std::string meter = text_between(client.out.substr(console_seen), console(step.message),
                                         console(finished_text));
        EXPECT_NE(meter.find('#'), std::string::npos) << client.out;
        EXPECT_EQ(progress_marks(meter), step.marks);
        EXPECT_TRUE(file_read(work_dir + "/" + step.file) == step.image)
            << step.file << " differs from the " << step.image.size() << " bytes sent";
        ASSERT_NO_FATAL_FAILURE(menu_wait());
    }
    exit_choose();
}

TEST_P(ClientOnPorts, SaveUploadSendsTheFileIn64ByteBlocks)
{
    constexpr std::size_t block_count = 20;
    constexpr std::size_t block_size = 64;
    // Longer than the blocks asked for: the rest is never sent.
    const std::string save = bytes_mixed(block_count * block_size + 10, 99);
    file_write(work_dir + "/UPLOAD.sav", save);
    int reader = -1;
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("UPLOAD", 3, 0, 2), &reader));

    child_send(client, "3\n");
    ASSERT_TRUE(console_wait("\nGoing to write to RAM from UPLOAD.sav..."
                             "\n*** This will erase the save game from your Gameboy Cartridge ***"
                             "\nPress y to continue or any other key to abort.\n>",
                             reply_limit))
        << client.out;
    child_send(client, "y\n");
    std::string seen;
    ASSERT_TRUE(fd_read_until(reader, &seen, "WRITERAM\n", reply_limit)) << client.out;
    EXPECT_EQ(seen, "WRITERAM\n");

    // The reader asks for each block only once the previous one is in.
    for (std::size_t block = 0; block < block_count; ++block) {
        fd_write_all(reader, "R");
        std::string received = fd_read_count(reader, block_size, reply_limit);
        ASSERT_TRUE(received == save.substr(block * block_size, block_size))
            << "block " << block << ": " << received.size() << " bytes, not the file's";
    }
    fd_write_all(reader, "END");
    ASSERT_TRUE(console_wait(finished_text, reply_limit)) << client.out;
    EXPECT_EQ(fd_read_for(reader, 200ms), "");
    std::string meter = text_between(client.out.substr(console_seen),
                                     console("\nWriting to RAM from UPLOAD.sav... "),
                                     console(finished_text));
    EXPECT_EQ(meter, std::string(block_count, '#'));
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    exit_choose();
}

// The whole job against the simulated reader and its demo cartridge, at the
// line's real speed: header, both dumps equal to the simulator's own images,
// and a save upload that arrives whole.
TEST_P(ClientOnPorts, DemoCartridgeOfTheSimulator)
{
    if (path_quorvantil_sim().empty())
        GTEST_SKIP() << "quorvantil-sim is not built";
    const std::string rom_file = scratch + "/demo.gb";
    const std::string ram_file = scratch + "/demo.sav";
    const std::string received_file = scratch + "/received.sav";
    for (const auto &[option, file] : {std::pair{"--write-demo", rom_file},
                                       std::pair{"--write-demo-sav", ram_file}}) {
        Child writer = child_start({path_quorvantil_sim(), option, file}, scratch);
        ASSERT_EQ(child_wait_exit(writer, reply_limit), 0) << writer.err;
    }
    const std::string link = scratch + "/COM1";
    simulator = child_start(
        {path_quorvantil_sim(), "--link", link, "--save-out", received_file}, scratch);
    // The first line, the port's path, says the link is in place.
    ASSERT_TRUE(child_wait_output(simulator, "\n", reply_limit)) << simulator.err;
    port_map(1, link);
    ASSERT_NO_FATAL_FAILURE(program_start());
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    const std::string title = text_between(client.out, console("\nGame title... "), console("\n"));
    ASSERT_FALSE(title.empty()) << client.out;

    struct DemoDump {
        const char *choice;
        const char *extension;
        std::string image_file; // what the simulator holds
    };
    const DemoDump dumps[] = {{"1\n", ".gb", rom_file}, {"2\n", ".sav", ram_file}};
    for (const DemoDump &dump : dumps) {
        child_send(client, dump.choice);
        ASSERT_TRUE(console_wait(finished_text, paced_limit)) << client.out;
        const std::string dumped = file_read(work_dir + "/" + title + dump.extension);
        EXPECT_TRUE(dumped == file_read(dump.image_file)) << title << dump.extension;
        ASSERT_NO_FATAL_FAILURE(menu_wait());
    }

    // Upload a save of our own over the one just dumped.
    const std::string save = bytes_mixed(file_read(ram_file).size(), 42);
    file_write(work_dir + "/" + title + ".sav", save);
    child_send(client, "3\n");
    ASSERT_TRUE(console_wait("\n>", reply_limit)) << client.out;
    child_send(client, "y\n");
    ASSERT_TRUE(console_wait(finished_text, paced_limit)) << client.out;
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    exit_choose();
    // The simulator writes what it received when the upload ends.
    EXPECT_TRUE(file_read(received_file) == save) << "the simulator's RAM differs from the .sav";
}

// What only a Windows system shows.
class ClientOnWindows : public ClientOnPorts {};

INSTANTIATE_TEST_SUITE_P(Wine, ClientOnWindows, testing::Values(Target::wine), target_name);

TEST_P(ClientOnWindows, ComPortMappedToNothingFailsToOpen)
{
    // COM16: far above the few ports Wine gives the machine's own serial
    // devices, and no mapping of ours.
    open_failure_expect(16, "unable to open comport");
}

// Statically linked: nothing but what every Windows installation has, so
// the .exe runs on a machine where no MinGW runtime was ever installed.
TEST_P(ClientOnWindows, ProgramNeedsOnlyDllsEveryWindowsHas)
{
    const std::string objdump = program_find("i686-w64-mingw32-objdump");
    if (objdump.empty()) {
        if (wine_required())
            FAIL() << "i686-w64-mingw32-objdump is not on PATH";
        GTEST_SKIP() << "i686-w64-mingw32-objdump is not on PATH";
    }
    Child dump = child_start({objdump, "-p", path_quorvantil_exe()}, work_dir);
    ASSERT_EQ(child_wait_exit(dump, reply_limit), 0) << dump.err;
    std::vector<std::string> dlls;
    const std::string label = "DLL Name: ";
    for (std::size_t at = dump.out.find(label); at != std::string::npos;
         at = dump.out.find(label, at + 1)) {
        std::size_t start = at + label.size();
        std::string dll = dump.out.substr(start, dump.out.find('\n', start) - start);
        for (char &c : dll)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        dlls.push_back(dll);
    }
    EXPECT_EQ(dlls, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll", "winmm.dll"}));
}

struct DeviceTitleCase {
    const char *title;
    const char *file; // the name the RAM dump must land in
};

// Titles Windows would take for a device, or that hold characters a file
// name may not: the dump must still land in a plain file of the folder.
TEST_P(ClientOnWindows, DumpOfATitleWindowsReservesLandsInAPlainFile)
{
    const DeviceTitleCase cases[] = {
        {"CON", "_CON.sav"},
        {"nul", "_nul.sav"},
        {"Aux ", "_Aux .sav"},
        {"A:B*C?", "A_B_C_.sav"},
        {"NUL                 x", "_NUL                .sav"},
    };
    const std::string ram = bytes_mixed(300, 3);
    int reader = -1;
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("FIRST", 0, 0, 0), &reader));
    for (const DeviceTitleCase &entry : cases) {
        SCOPED_TRACE(entry.title);
        child_send(client, "0\n");
        ASSERT_NO_FATAL_FAILURE(header_answer(reader, header_reply(entry.title, 0, 0, 0)));
        ASSERT_NO_FATAL_FAILURE(dump_play(reader, "2\n", "READRAM\n", ram));
        EXPECT_TRUE(file_read(work_dir + "/" + entry.file) == ram) << entry.file;
        ASSERT_NO_FATAL_FAILURE(menu_wait());
    }
    exit_choose();
}

} // namespace
