// Finding the reader: --port auto and list-ports --probe against several
// ports at once, each a real pty (the simulator, a silent device, a GPS
// sending NMEA sentences, a second reader), and what a silent or a chatty
// port is called when it is named.  Every case must end well before the
// 30 s a chatty line once held a command.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <glob.h>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What a run must end within: before the old 30 s bound.
constexpr auto before_old_bound = 29s;

const std::string nmea_sentence =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

// A device on a pty of its own, played by a thread until the test ends:
// silent, a GPS that sends a sentence every 100 ms, or a reader that
// answers every HEADER with its header.
struct PlayedDevice {
    enum Kind { silent, gps, reader };
    explicit PlayedDevice(Kind what) : kind(what) {}
    Kind kind;
    Pty pty = pty_open_raw();
    std::atomic<bool> stop{false};
    std::thread player;
};

void device_play(PlayedDevice *device, const std::string &title = "OTHER GAME")
{
    fcntl(device->pty.master, F_SETFL, fcntl(device->pty.master, F_GETFL) | O_NONBLOCK);
    device->player = std::thread([device, title]() {
        std::string heard;
        while (!device->stop) {
            if (device->kind == PlayedDevice::gps) {
                // A sentence the line has no room for is lost, as on a real
                // line; what the program sends stays for the test to read.
                ssize_t written = write(device->pty.master, nmea_sentence.data(), nmea_sentence.size());
                (void)written;
                std::this_thread::sleep_for(100ms);
            } else if (device->kind == PlayedDevice::reader) {
                if (fd_read_until(device->pty.master, &heard, "HEADER\n", 100ms)) {
                    heard.clear();
                    fd_write_all(device->pty.master, header_reply(title, 1, 3, 2));
                }
            } else {
                std::this_thread::sleep_for(100ms);
            }
        }
    });
}

void device_end(PlayedDevice *device)
{
    device->stop = true;
    if (device->player.joinable())
        device->player.join();
    pty_close(device->pty);
}

// A search opens every USB serial device it finds, and an open resets many
// boards: not on a machine that has some.
bool machine_has_usb_serial()
{
    glob_t found;
    bool any = glob("/dev/ttyUSB*", 0, nullptr, &found) == 0;
    globfree(&found);
    glob_t acm;
    any = glob("/dev/ttyACM*", 0, nullptr, &acm) == 0 || any;
    globfree(&acm);
    return any;
}

class CliPortSearch : public CliSession {
protected:
    PlayedDevice quiet{PlayedDevice::silent};
    PlayedDevice gps{PlayedDevice::gps};

    void SetUp() override
    {
        if (machine_has_usb_serial())
            GTEST_SKIP() << "this machine has USB serial ports, which a search would open";
        CliSession::SetUp();
        device_play(&quiet);
        device_play(&gps);
    }
    void TearDown() override
    {
        device_end(&quiet);
        device_end(&gps);
        CliSession::TearDown();
    }
    // The real program on the ports the variables name, nothing else named.
    CliRun search(const std::vector<std::string> &args, const std::vector<std::string> &env)
    {
        return cli_run(cli_settled(args), dir, env, "", before_old_bound);
    }
};

TEST_F(CliPortSearch, AutoFindsTheReaderAmongASilentPortAndAGpsAndUsesIt)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    // The reader last, so that it is not found for being first.
    const std::vector<std::string> env = {"QUORVANTIL_COM1=" + quiet.pty.slave_path,
                                          "QUORVANTIL_COM2=" + gps.pty.slave_path,
                                          "QUORVANTIL_COM3=" + link};
    CliRun run = search({path_quorvantil_cli(), "--port", "auto", "dump-ram", "found.sav"}, env);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "found the reader on " + link + "\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "  " + quiet.pty.slave_path +
                                      ": silent: no answer to the header query\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "  " + gps.pty.slave_path + ": not the reader: sends $GPGGA,"))
        << run.err;
    // Used: the save came from the simulator.
    EXPECT_TRUE(same_bytes(file_read(path("found.sav")), bytes_text(simcart_demo_ram())));
}

TEST_F(CliPortSearch, TheBoxScriptFindsTheReaderOnceAndBacksUpThroughIt)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string cli_dir = path("bin");
    ASSERT_NO_FATAL_FAILURE(box_cli_make(cli_dir));
    CliRun run = cli_run({"/bin/sh", path_box_script(), "auto"}, dir,
                         {"PATH=" + cli_dir + ":/usr/bin:/bin",
                          "QUORVANTIL_COM1=" + quiet.pty.slave_path,
                          "QUORVANTIL_COM2=" + gps.pty.slave_path, "QUORVANTIL_COM3=" + link},
                         "\nq\n", 120s);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "box-backup.sh: the reader is on " + link + "\n")) << run.err;
    // One search, then every command on the reader alone: a search opens
    // (and so resets) every other board on the machine.
    std::size_t searches = 0;
    for (std::size_t at = run.err.find("Asking "); at != std::string::npos;
         at = run.err.find("Asking ", at + 1))
        ++searches;
    EXPECT_EQ(searches, 1u) << run.err;
    EXPECT_FALSE(contains(run.err, "Looking for the reader")) << run.err;
    const std::string name = path("box/001 QUORVANTIL DEMO");
    EXPECT_TRUE(same_bytes(file_read(name + ".gb"), bytes_text(simcart_demo_rom())));
    EXPECT_TRUE(same_bytes(file_read(name + ".sav"), bytes_text(simcart_demo_ram())));
}

TEST_F(CliPortSearch, TheBoxScriptWithoutASingleReaderStopsBeforeTheFirstCartridge)
{
    const std::string cli_dir = path("bin");
    ASSERT_NO_FATAL_FAILURE(box_cli_make(cli_dir));
    CliRun run = cli_run({"/bin/sh", path_box_script(), "auto"}, dir,
                         {"PATH=" + cli_dir + ":/usr/bin:/bin",
                          "QUORVANTIL_COM1=" + quiet.pty.slave_path,
                          "QUORVANTIL_COM2=" + gps.pty.slave_path},
                         "\nq\n", 60s);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(contains(run.err, "silent: no answer to the header query")) << run.err;
    EXPECT_TRUE(contains(run.err, "box-backup.sh: no single reader found")) << run.err;
    EXPECT_FALSE(contains(run.err, "Insert cartridge")) << run.err;
}

TEST_F(CliPortSearch, ProbeListsWhatEachPortDidAndOpensThemOnlyWhenAsked)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::vector<std::string> env = {"QUORVANTIL_COM1=" + link,
                                          "QUORVANTIL_COM2=" + quiet.pty.slave_path,
                                          "QUORVANTIL_COM3=" + gps.pty.slave_path};
    CliRun plain = search({path_quorvantil_cli(), "list-ports"}, env);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(commands("HEADER"), 0u);
    EXPECT_EQ(fd_read_for(quiet.pty.master, 200ms), "");

    CliRun run = search({path_quorvantil_cli(), "list-ports", "--probe"}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, link + "\tCOM1\tconfig.ini 0\tQUORVANTIL_COM1\tthe reader "
                                         "(QUORVANTIL DEMO)\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out, quiet.pty.slave_path +
                                      "\tCOM2\tconfig.ini 1\tQUORVANTIL_COM2\tsilent: no answer to "
                                      "the header query\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out, gps.pty.slave_path +
                                      "\tCOM3\tconfig.ini 2\tQUORVANTIL_COM3\tnot the reader: "
                                      "sends $GPGGA,123519,4807.038,N,01131.0...\n"))
        << run.out;
    // The silent one was asked, once.
    EXPECT_EQ(fd_read_for(quiet.pty.master, 200ms), "HEADER\n");
}

TEST_F(CliPortSearch, NoReaderIsExitOneSayingWhatEachPortDid)
{
    const std::string absent = path("absent");
    // A port another program has locked, as this driver and others lock.
    Pty held = pty_open_raw();
    int holder = open(held.slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::vector<std::string> env = {"QUORVANTIL_COM1=" + quiet.pty.slave_path,
                                          "QUORVANTIL_COM2=" + gps.pty.slave_path,
                                          "QUORVANTIL_COM3=" + absent,
                                          "QUORVANTIL_COM4=" + held.slave_path};
    // The console's own start-up wait and quiet, so that the GPS is judged
    // by its stream that never falls quiet, as a real one is.
    CliRun run = cli_run({path_quorvantil_cli(), "--port", "auto", "header"}, dir, env, "",
                         before_old_bound);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "quorvantil-cli: --port auto: no reader found on the 3 serial "
                                  "ports present:\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "quorvantil-cli:   " + held.slave_path +
                                      ": busy: another program has locked it\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "quorvantil-cli:   " + quiet.pty.slave_path +
                                      ": silent: no answer to the header query\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "quorvantil-cli:   " + gps.pty.slave_path +
                                      ": not the reader: sends $GPGGA,"))
        << run.err;
    // A variable's device that is not there is no candidate.
    EXPECT_FALSE(contains(run.err, absent)) << run.err;

    CliRun probed = search({path_quorvantil_cli(), "list-ports", "--probe"}, env);
    EXPECT_EQ(probed.status, 1) << probed.err;
    close(holder);
    pty_close(held);
}

TEST_F(CliPortSearch, TwoReadersIsExitTwoNamingBoth)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    PlayedDevice other{PlayedDevice::reader};
    device_play(&other);
    const std::vector<std::string> env = {"QUORVANTIL_COM1=" + link,
                                          "QUORVANTIL_COM2=" + other.pty.slave_path,
                                          "QUORVANTIL_COM3=" + quiet.pty.slave_path};
    CliRun run = search({path_quorvantil_cli(), "--port", "auto", "dump-rom", "game.gb"}, env);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(contains(run.err, "quorvantil-cli: --port auto: found a reader on " + link +
                                      " and " + other.pty.slave_path +
                                      "; name the one to use with --device\n"))
        << run.err;
    // Neither was dumped from.
    EXPECT_EQ(commands("READROM"), 0u);
    EXPECT_FALSE(file_exists(path("game.gb")));
    CliRun probed = search({path_quorvantil_cli(), "list-ports", "--probe"}, env);
    EXPECT_EQ(probed.status, 2) << probed.err;
    EXPECT_TRUE(contains(probed.out, "\tthe reader (OTHER GAME)\n")) << probed.out;
    device_end(&other);
}

TEST_F(CliPortSearch, ANamedSilentPortAsksWhetherItIsTheReaderAndNamesWhoElseHasItOpen)
{
    // Another program that holds the port open without a lock, as a
    // terminal program left running does.
    Child holder = child_start({"/bin/sh", "-c", "exec sleep 60 < \"$0\"", quiet.pty.slave_path},
                               dir);
    std::this_thread::sleep_for(300ms);
    CliRun run = search({path_quorvantil_cli(), "--device", quiet.pty.slave_path, "header"}, {});
    child_kill(holder);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "quorvantil-cli: the device on " + quiet.pty.slave_path +
                                      " did not answer: is it the reader, with its sketch "
                                      "loaded, at 57600 baud? (list-ports --probe finds it)\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "quorvantil-cli: " + quiet.pty.slave_path + " is open in sleep (pid "))
        << run.err;
}

TEST_F(CliPortSearch, ANamedChattyPortIsNotTheReaderAndEndsBeforeTheOldBound)
{
    // The console's own start-up wait and quiet, as a user's run has them.
    program_lead_args.clear();
    CliRun run = cli_run({path_quorvantil_cli(), "--device", gps.pty.slave_path, "header"}, dir,
                         {}, "", before_old_bound);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "quorvantil-cli: " + gps.pty.slave_path +
                                      " is sending data that is not the reader's "
                                      "($GPGGA,123519,4807.038,N,01131.0...)\n"))
        << run.err;
    // It never heard a command.
    EXPECT_FALSE(contains(fd_read_for(gps.pty.master, 100ms), "HEADER"));
}

// The same search on Windows: the COM ports the system lists, opened
// together from one thread through the driver's polls, which return at
// once there too.  Only under Wine, since only Windows lists COM ports so.
class CliPortSearchWine : public CliSession {
protected:
    CliPortSearchWine() { target = E2eTarget::wine; }
};

TEST_F(CliPortSearchWine, AutoFindsTheReaderAmongTheComPortsUnderWine)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    PlayedDevice quiet{PlayedDevice::silent};
    PlayedDevice gps{PlayedDevice::gps};
    device_play(&quiet);
    device_play(&gps);
    // The reader on the last of the three.
    port_map(1, quiet.pty.slave_path);
    port_map(2, gps.pty.slave_path);
    port_map(5, link);
    CliRun run = program_run({"--port", "auto", "header"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "title: QUORVANTIL DEMO\r\n")) << run.out;
    EXPECT_TRUE(contains(run.err, "found the reader on COM5\r\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "  COM1: silent: no answer to the header query\r\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "  COM2: not the reader: sends $GPGGA,")) << run.err;
    device_end(&quiet);
    device_end(&gps);
}

} // namespace
