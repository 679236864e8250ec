// The cross-built quorvantil-cli.exe under Wine against the real simulator:
// header, dump-rom and write-ram, with the ports a Windows user names.  Each
// test is a session of the shared fixture: its own simulator, Wine prefix
// and folder, the prefix mapping COM ports to the simulator's link.  Without
// the .exe or Wine the tests skip, unless QUORVANTIL_REQUIRE_WINE=1 makes
// that a failure.
#include "camera_support.h"
#include "cli_support.h"
#include "sim_cart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

class CliWine : public CliSession {
protected:
    CliWine() { target = E2eTarget::wine; }
    // The simulator, reached as COM1 and as COM23.
    void wine_sim_begin(std::vector<std::string> args = {})
    {
        ASSERT_NO_FATAL_FAILURE(sim_begin(std::move(args)));
        port_map(23, link);
    }
    // The simulator holding `rom`.
    void wine_cart_begin(const Bytes &rom)
    {
        file_write(path("cart.img"), bytes_text(rom));
        ASSERT_NO_FATAL_FAILURE(wine_sim_begin({path("cart.img")}));
    }
};

// Statically linked: only what every Windows has.  The port list reads the
// registry (advapi32); the checker's libgcrypt brings user32 and ws2_32,
// the timer resolution winmm.
TEST_F(CliWine, ProgramNeedsOnlyDllsEveryWindowsHas)
{
    std::string error;
    const std::vector<std::string> dlls = exe_dll_names(program_exe, &error);
    if (!error.empty() && !wine_required())
        GTEST_SKIP() << error;
    ASSERT_EQ(error, "");
    EXPECT_EQ(dlls, (std::vector<std::string>{"advapi32.dll", "kernel32.dll", "msvcrt.dll",
                                              "user32.dll", "winmm.dll", "ws2_32.dll"}));
}

TEST_F(CliWine, HeaderOnTheComPortsAWindowsUserNames)
{
    ASSERT_NO_FATAL_FAILURE(wine_sim_begin());
    const std::string header = text_lf_to_crlf("title: QUORVANTIL DEMO\n"
                                               "type: 0x03 MBC1+RAM+BATTERY\n"
                                               "rom-size: 0x01 64KByte (4 banks), 65536 bytes\n"
                                               "ram-size: 0x02 8 KBytes, 8192 bytes\n");
    // COM23 is past the driver's table: only --device reaches it.
    for (const std::vector<std::string> &port :
         {std::vector<std::string>{"--port", "1"}, {"--device", "COM23"},
          {"--device", "\\\\.\\COM23"}}) {
        SCOPED_TRACE(port[0] + " " + port[1]);
        std::vector<std::string> args = port;
        args.push_back("header");
        CliRun run = program_run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, header);
    }
    EXPECT_EQ(commands("HEADER"), 3u);

    // A port that leads nowhere: the system's reason and the hint on
    // stderr, not stdout; the driver's own line is not shown.
    CliRun absent = program_run({"--device", "COM24", "header"});
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.out, "");
    EXPECT_TRUE(contains(absent.err, "quorvantil-cli: can not open COM24: ")) << absent.err;
    EXPECT_TRUE(contains(absent.err, "(error 2)\r\nquorvantil-cli: no such port; 'quorvantil-cli "
                                     "list-ports' shows the serial ports present\r\n"))
        << absent.err;
    EXPECT_FALSE(contains(absent.err, "unable to open comport")) << absent.err;
    // A file is no serial port.
    CliRun file = program_run({"--device", "C:\\windows\\win.ini", "header"});
    EXPECT_EQ(file.status, 2);
    EXPECT_TRUE(contains(file.err, "C:\\windows\\win.ini is not a serial port")) << file.err;
}

TEST_F(CliWine, ListPortsShowsTheComPortsTheSystemHas)
{
    ASSERT_NO_FATAL_FAILURE(wine_sim_begin());
    CliRun run = program_run({"list-ports"});
    EXPECT_EQ(run.status, 0) << run.err;
    // COM23 is past the table: no number of its own.
    EXPECT_TRUE(contains(run.out, "COM1\tCOM1\tconfig.ini 0\r\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "COM23\t-\t-\r\n")) << run.out;
    EXPECT_EQ(commands("HEADER"), 0u);
}

// A 32 KiB cartridge that passes every check: the boot logo, checksums.
Bytes wine_rom(const std::string &title, int type, int ram_code, unsigned char fill)
{
    Bytes rom = simcart_build_rom(title, type, 0x00, ram_code, 0x8000, fill);
    std::copy(rom_boot_logo, rom_boot_logo + rom_logo_bytes, rom.begin() + rom_logo_offset);
    simcart_fix_checksums(&rom);
    return rom;
}

// An untitled cartridge: the header and a dump name of its own.
TEST_F(CliWine, UntitledCartridgeHasItsHeaderAndANameOfItsOwn)
{
    const Bytes rom = wine_rom("", 0x13, 0x02, 0x5A);
    ASSERT_NO_FATAL_FAILURE(wine_cart_begin(rom));
    CliRun header = program_run({"--port", "1", "--quiet", "header"});
    EXPECT_EQ(header.status, 0) << header.err;
    EXPECT_EQ(header.out, text_lf_to_crlf("title: \n"
                                          "type: 0x13 MBC3+RAM+BATTERY\n"
                                          "rom-size: 0x00 32KByte (no ROM banking), 32768 bytes\n"
                                          "ram-size: 0x02 8 KBytes, 8192 bytes\n"));
    CliRun dump = program_run({"--port", "1", "--quiet", "dump-rom"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    char name[32];
    std::snprintf(name, sizeof name, "untitled-%02X%02X.gb", rom[0x14E], rom[0x14F]);
    EXPECT_TRUE(same_bytes(file_read(path(name)), bytes_text(rom))) << dump.out;
}

// The colour flag is no part of the name, and no ANSI code page can take the
// byte and the '.' after it for one character.
TEST_F(CliWine, ColourFlagStaysOutOfTheDumpsName)
{
    const Bytes rom = wine_rom("UNHOLY II  AAAA\xC0", 0x00, 0x00, 0x11);
    ASSERT_NO_FATAL_FAILURE(wine_cart_begin(rom));
    CliRun dump = program_run({"--port", "1", "--quiet", "dump-rom"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_TRUE(same_bytes(file_read(path("UNHOLY II  AAAA.gb")), bytes_text(rom))) << dump.out;
}

TEST_F(CliWine, DumpRomTwiceWritesTheImageAndChecksIt)
{
    ASSERT_NO_FATAL_FAILURE(wine_sim_begin());
    CliRun run = program_run({"--port", "1", "dump-rom", "--twice"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.gb")), bytes_text(simcart_demo_rom())));
    EXPECT_TRUE(contains(run.out, "QUORVANTIL DEMO.gb: result: OK every check passed\r\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "twice: OK")) << run.out;
    EXPECT_EQ(commands("READROM"), 2u);
}

TEST_F(CliWine, DumpRomRetriesPastABadFirstDump)
{
    ASSERT_NO_FATAL_FAILURE(wine_sim_begin({"--first-dump-differs", "300"}));
    CliRun run = program_run({"--device", "COM23", "dump-rom", "rom.gb", "--retries", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "rom.gb: result: BAD")) << run.out;
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), bytes_text(simcart_demo_rom())));
}

TEST_F(CliWine, WriteRamBacksUpWritesAndReadsBack)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_small());
    const std::string save = bytes_pattern(small_cart_ram_size, 31);
    file_write(path("new.sav"), save);
    CliRun run = program_run({"--port", "1", "write-ram", "new.sav", "--yes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "new.sav: verify: OK")) << run.out;
    EXPECT_TRUE(same_bytes(file_read(path("received.sav")), save));
    const std::string listing = cli_run({"/bin/ls", dir}, dir).out;
    std::size_t at = listing.find("new.backup-");
    ASSERT_NE(at, std::string::npos) << listing;
    const std::string backup = listing.substr(at, listing.find('\n', at) - at);
    EXPECT_TRUE(same_bytes(file_read(path(backup)), small_cart_ram()));
}

TEST_F(CliWine, WriteRamThatTheCartridgeStoresWrongIsExitOne)
{
    // The save's last byte, on the small cartridge.
    ASSERT_NO_FATAL_FAILURE(sim_begin_small({"--bad-write-byte", "2047"}));
    file_write(path("new.sav"), bytes_pattern(small_cart_ram_size, 31));
    CliRun run = program_run({"--port", "1", "write-ram", "new.sav", "--yes"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "from offset 2047, 1 byte differs")) << run.out;
    EXPECT_TRUE(contains(run.err, "the save as it was is in new.backup-")) << run.err;
}

TEST_F(CliWine, DumpRomReadsNamesAFlakyDataLine)
{
    ASSERT_NO_FATAL_FAILURE(
        wine_sim_begin({"--flaky-bit", "3", "--flaky-rate", "0.002", "--seed", "5"}));
    CliRun run = program_run({"--port", "1", "dump-rom", "rom.gb", "--reads", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "every flip is on data line D3: clean the cartridge's contacts "
                                  "(pin D3)\r\n"))
        << run.out;
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), bytes_text(simcart_demo_rom())));
    EXPECT_EQ(commands("READROM"), 3u);
}

TEST_F(CliWine, CameraWritesPhotosThatDecodeToTheSavesPictures)
{
    ASSERT_NO_FATAL_FAILURE(wine_sim_begin());
    file_write(path("cam.sav"), camera_test_save({-1, 0}));
    CliRun run = program_run({"camera", "cam.sav", "--out", "photos", "--scale", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    PngGray image;
    std::string error;
    ASSERT_TRUE(png_gray_decode(file_read(path("photos/photo-01.png")), &image, &error)) << error;
    ASSERT_EQ(image.width, camera_test_width * 3);
    ASSERT_EQ(image.height, camera_test_height * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ASSERT_EQ(image.pixels[static_cast<std::size_t>(y * image.width + x)],
                      camera_test_gray(camera_test_shade(1, x / 3, y / 3)))
                << x << "," << y;
    EXPECT_TRUE(file_exists(path("photos/album.png")));
}

} // namespace
