// The cross-built quorvantil.exe under Wine, end to end.  Each test plays
// the cartridge reader itself through the master side of its own
// pseudo-terminals and runs the program in its own scratch folder and Wine
// prefix, whose COM ports are mapped to links to those terminals.  What the
// native program shows alike is in client_e2e_tests.cpp and sim_e2e_tests.cpp.
#include "e2e_session.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A transfer at 5760 bytes a second: 64 KiB take 12 s.
constexpr auto paced_limit = 90s;

std::string banner_for(int com_number)
{
    return console_banner + console_opening(com_number);
}

class WineSession : public E2eSession {
protected:
    WineSession() { target = E2eTarget::wine; }

    // Runs the program configured for COM<com_number>, which cannot be
    // opened, and expects the driver's reason, the program's own line and
    // status 0.
    void open_failure_expect(int com_number, const std::string &reason)
    {
        file_write(work_path("config.ini"), std::to_string(com_number - 1));
        ASSERT_NO_FATAL_FAILURE(program_start());
        EXPECT_EQ(child_wait_exit(client, session_start_limit), 0) << client.out;
        EXPECT_EQ(client.out,
                  console(banner_for(com_number) + reason + "\nCan not open comport\n"));
        EXPECT_EQ(client.err, "");
    }

    // config.ini holds `config_ini`: the program opens COM<com_number>,
    // not COM1.
    void config_check(const char *config_ini, int com_number)
    {
        file_write(work_path("config.ini"), config_ini);
        int decoy = device_attach(1);
        int chosen = device_attach(com_number);
        ASSERT_NO_FATAL_FAILURE(program_start());
        ASSERT_NO_FATAL_FAILURE(header_answer(chosen, header_reply("PORTTEST", 1, 0, 0)));
        exit_choose();
        EXPECT_EQ(client.out.rfind(console(banner_for(com_number)), 0), 0u) << client.out;
        EXPECT_EQ(fd_read_for(decoy, 100ms), "");
    }
};

TEST_F(WineSession, StartupTranscriptAndFirstHeaderQuery)
{
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("MYGAME", 0, 0, 0)));
    exit_choose();

    EXPECT_EQ(client.out, console(banner_for(1) +
                                  "\nGame title... MYGAME\nMBC type... ROM ONLY\n"
                                  "ROM size... 32KByte (no ROM banking)\nRAM size... None\n" +
                                  console_menu));
    // The header query is the only thing the reader was sent.
    EXPECT_EQ(fd_read_for(reader, 200ms), "");
}

// One test per index: each program run needs fresh terminals and mappings.
TEST_F(WineSession, ConfigThreeWithLineEndOpensCom4) { config_check("3\r\n", 4); }
// Two digits: from COM10 on, only the \\.\ form of the name reaches the port.
TEST_F(WineSession, ConfigNineOpensCom10) { config_check("9", 10); }
TEST_F(WineSession, ConfigFifteenOpensCom16) { config_check("15", 16); }

// QUORVANTIL_COM<n> names the device that COM<n> opens, as on POSIX: here
// COM1 leads to COM23, past the driver's table.
TEST_F(WineSession, VariableNamesTheDeviceItsPortOpens)
{
    int decoy = device_attach(1);
    int chosen = device_attach(23);
    program_env = {"QUORVANTIL_COM1=COM23"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    ASSERT_NO_FATAL_FAILURE(header_answer(chosen, header_reply("PORTTEST", 1, 0, 0)));
    exit_choose();
    EXPECT_EQ(client.out.rfind(console(banner_for(1)), 0), 0u) << client.out;
    EXPECT_EQ(fd_read_for(decoy, 100ms), "");
}

TEST_F(WineSession, PortLeadingToNoDeviceFailsToConfigure)
{
    port_map(16, scratch + "/absent-device");
    // Wine still opens a COM port whose device path leads nowhere and only
    // fails to configure it, which runs the later failure path: the handle
    // is closed again and the program ends the same way.
    open_failure_expect(16, "unable to set comport cfg settings");
}

TEST_F(WineSession, ComPortMappedToNothingFailsToOpen)
{
    // COM16: far above the few ports Wine gives the machine's own serial
    // devices, and no mapping of ours.
    open_failure_expect(16, "unable to open comport");
}

TEST_F(WineSession, RomAndRamDumpsEqualWhatTheReaderSent)
{
    // The largest ROM a header names, 4 MiB, with an odd tail: 128 marks.
    const std::string rom = bytes_pattern(4 * 1024 * 1024 + 123, 7);
    const std::string ram = bytes_pattern(8192, 201);
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("DUMPTEST", 3, 2, 2)));

    struct DumpStep {
        const char *choice;
        const char *command;
        const std::string &image;
        const char *message;
        const char *file;
    };
    const DumpStep steps[] = {
        {"1\n", "READROM\n", rom, "\nDumping ROM to DUMPTEST.gb... ", "DUMPTEST.gb"},
        {"2\n", "READRAM\n", ram, "\nDumping RAM to DUMPTEST.sav... ", "DUMPTEST.sav"},
    };
    for (const DumpStep &step : steps) {
        SCOPED_TRACE(step.command);
        std::string transcript;
        ASSERT_NO_FATAL_FAILURE(dump_play(reader, step.choice, step.command, step.image, &transcript));
        EXPECT_EQ(meter_fault(text_between(transcript, console(step.message), console(console_finished)),
                              step.image.size()),
                  "");
        EXPECT_TRUE(file_read(work_path(step.file)) == step.image)
            << step.file << " differs from the " << step.image.size() << " bytes sent";
        ASSERT_NO_FATAL_FAILURE(menu_wait());
    }
    exit_choose();
}

TEST_F(WineSession, SaveUploadSendsTheFileIn64ByteBlocks)
{
    constexpr std::size_t block_count = 20;
    constexpr std::size_t block_size = 64;
    // Longer than the blocks asked for: the rest is never sent.
    const std::string save = bytes_pattern(block_count * block_size + 10, 99);
    file_write(work_path("UPLOAD.sav"), save);
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("UPLOAD", 3, 0, 2)));

    EXPECT_EQ(choose("3\n", console_confirm("UPLOAD")), console(console_confirm("UPLOAD")));
    child_send(client, "y\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));

    // The reader asks for each block only once the previous one is in.
    for (std::size_t block = 0; block < block_count; ++block) {
        fd_write_all(reader, "R");
        std::string received = fd_read_count(reader, block_size, session_reply_limit);
        ASSERT_TRUE(received == save.substr(block * block_size, block_size))
            << "block " << block << ": " << received.size() << " bytes, not the file's";
    }
    fd_write_all(reader, "END");
    EXPECT_EQ(console_next(), console("\nWriting to RAM from UPLOAD.sav... " +
                                      std::string(block_count, '#') + console_finished +
                                      console_menu));
    EXPECT_EQ(fd_read_for(reader, 200ms), "");
    exit_choose();
}

// The whole job against the simulated reader and its demo cartridge, at the
// line's real speed: header, both dumps equal to the simulator's own images,
// and a save upload that arrives whole.
TEST_F(WineSession, DemoCartridgeOfTheSimulator)
{
    const std::string rom_file = scratch + "/demo.gb";
    const std::string ram_file = scratch + "/demo.sav";
    const std::string received_file = scratch + "/received.sav";
    for (const auto &[option, file] : {std::pair{"--write-demo", rom_file},
                                       std::pair{"--write-demo-sav", ram_file}}) {
        Child writer = child_start({path_quorvantil_sim(), option, file}, scratch);
        ASSERT_EQ(child_wait_exit(writer, session_reply_limit), 0) << writer.err;
    }
    ASSERT_NO_FATAL_FAILURE(simulator_start({"--save-out", received_file}));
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
        ASSERT_TRUE(console_wait(console_finished, paced_limit)) << client.out;
        const std::string dumped = file_read(work_path(title + dump.extension));
        EXPECT_TRUE(dumped == file_read(dump.image_file)) << title << dump.extension;
        ASSERT_NO_FATAL_FAILURE(menu_wait());
    }

    // Upload a save of our own over the one just dumped.
    const std::string save = bytes_pattern(file_read(ram_file).size(), 42);
    file_write(work_path(title + ".sav"), save);
    EXPECT_EQ(choose("3\n", console_confirm(title)), console(console_confirm(title)));
    child_send(client, "y\n");
    ASSERT_TRUE(console_wait(console_finished, paced_limit)) << client.out;
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    exit_choose();
    // The simulator writes what it received when the upload ends.
    EXPECT_TRUE(file_read(received_file) == save) << "the simulator's RAM differs from the .sav";
}

// Statically linked: nothing but what every Windows installation has, so
// the .exe runs on a machine where no MinGW runtime was ever installed.
TEST_F(WineSession, ProgramNeedsOnlyDllsEveryWindowsHas)
{
    expect_exe_imports_only(program_exe, WindowsVersion::xp,
                            {"kernel32.dll", "msvcrt.dll", "winmm.dll"});
}

// An untitled cartridge keeps its codes; a title's colour flag and other
// high bytes show as '?' and stay out of the file name.
TEST_F(WineSession, UntitledAndHighByteTitlesShowTheirFieldsAndNamePlainFiles)
{
    struct TitleCase {
        std::string reply;
        std::string shown;
        const char *file;
    };
    const TitleCase cases[] = {
        {"\r\n16\r\n0\r\n2\r\n",
         "\nGame title... \nMBC type... MBC3+TIMER+RAM+BATTERY\nROM size... 32KByte (no ROM "
         "banking)\nRAM size... 8 KBytes\n",
         "untitled.sav"}, // the mend of the hidden ".sav"
        {header_reply("UNHOLY II  AAAA\xC0", 0, 0, 0),
         "\nGame title... UNHOLY II  AAAA?\nMBC type... ROM ONLY\n", "UNHOLY II  AAAA.sav"},
        {header_reply("CAF\xC9.", 0, 0, 0), "\nGame title... CAF?.\n", "CAF_..sav"},
    };
    const std::string ram = bytes_pattern(300, 5);
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("FIRST", 0, 0, 0)));
    for (const TitleCase &entry : cases) {
        SCOPED_TRACE(entry.file);
        child_send(client, "0\n");
        ASSERT_NO_FATAL_FAILURE(header_answer(reader, entry.reply));
        EXPECT_NE(client.out.find(console(entry.shown)), std::string::npos) << client.out;
        ASSERT_NO_FATAL_FAILURE(dump_play(reader, "2\n", "READRAM\n", ram));
        EXPECT_TRUE(file_read(work_path(entry.file)) == ram) << entry.file;
        ASSERT_NO_FATAL_FAILURE(menu_wait());
    }
    exit_choose();
}

struct DeviceTitleCase {
    const char *title;
    const char *file; // the name the RAM dump must land in
};

// Titles Windows would take for a device, or that hold characters a file
// name may not: the dump must still land in a plain file of the folder.
TEST_F(WineSession, DumpOfATitleWindowsReservesLandsInAPlainFile)
{
    const DeviceTitleCase cases[] = {
        {"CON", "_CON.sav"},
        {"nul", "_nul.sav"},
        {"Aux ", "_Aux .sav"},
        {"A:B*C?", "A_B_C_.sav"},
        {"NUL                 x", "_NUL                .sav"},
    };
    const std::string ram = bytes_pattern(300, 3);
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("FIRST", 0, 0, 0)));
    for (const DeviceTitleCase &entry : cases) {
        SCOPED_TRACE(entry.title);
        child_send(client, "0\n");
        ASSERT_NO_FATAL_FAILURE(header_answer(reader, header_reply(entry.title, 0, 0, 0)));
        ASSERT_NO_FATAL_FAILURE(dump_play(reader, "2\n", "READRAM\n", ram));
        EXPECT_TRUE(file_read(work_path(entry.file)) == ram) << entry.file;
        ASSERT_NO_FATAL_FAILURE(menu_wait());
    }
    exit_choose();
}

} // namespace
