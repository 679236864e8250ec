// quorvantil-cli as a newcomer meets it: the help, the refusals of a bad
// command line, a port that will not open, an empty slot, and the last
// redraws of the progress line.  The real program, real ptys and files, and
// the unprivileged user where root would get past a permission.
#include "check_images.h"
#include "cli_support.h"
#include "safety_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

std::string usage_error(const std::string &what)
{
    return "quorvantil-cli: " + what + "; see quorvantil-cli --help\n";
}

TEST(CliUsage, BadCommandLinesAreOneLineNamingTheFaultAndTouchNoPort)
{
    std::string dir = sim_scratch();
    struct UsageCase {
        std::vector<std::string> args;
        std::string what;
    };
    const std::vector<UsageCase> cases = {
        {{}, "no command given"},
        {{"dump"}, "unknown command dump"},
        {{"--quiet", "bogus"}, "unknown command bogus"},
        {{"write-ram", "--bogus"}, "unknown option --bogus"},
        {{"--bogus", "header"}, "unknown option --bogus"},
        {{"header", "extra"}, "unexpected argument extra"},
        {{"--port", "17", "header"},
         "--port takes a COM port from 1 to 16, as 5 or COM5, not '17'; --device names any other"},
        {{"--port", "COM0", "header"},
         "--port takes a COM port from 1 to 16, as 5 or COM5, not 'COM0'; --device names any other"},
        {{"--port", "5x", "header"},
         "--port takes a COM port from 1 to 16, as 5 or COM5, not '5x'; --device names any other"},
        {{"--port", "1", "--device", "/dev/null", "header"}, "--port excludes --device"},
        {{"--device", "", "header"}, "--device needs the path of a serial device, not an empty one"},
        {{"header", "--device"}, "--device needs a value"},
        {{"dump-rom", "--retries", "-1"}, "--retries takes 0 to 100, not -1"},
        {{"dump-rom", "--retries", "101"}, "--retries takes 0 to 100, not 101"},
        {{"dump-rom", "--retries", "two"}, "--retries: two is not a number"},
        // A control sequence in a word is shown, not obeyed.
        {{"header", "--\x1b[2J"}, "unknown option --\\x1B[2J"},
    };
    for (const UsageCase &usage : cases) {
        SCOPED_TRACE(usage.what);
        std::vector<std::string> argv{path_quorvantil_cli()};
        argv.insert(argv.end(), usage.args.begin(), usage.args.end());
        // A port that would show in the error, were it opened.
        CliRun run = cli_run(argv, dir, {"QUORVANTIL_COM1=" + dir + "/absent"}, "", 10s);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, usage_error(usage.what));
    }
    scratch_remove(dir);
}

TEST(CliUsage, EachHelpListsItsOptionsTheCommonOnesAndExamplesInPlainWords)
{
    std::string dir = sim_scratch();
    const std::vector<std::string> common = {"--port N", "--port auto", "--device PATH", "--quiet",
                                             "--help"};
    struct HelpCase {
        std::vector<std::string> args;
        std::vector<std::string> own;
    };
    const std::vector<HelpCase> cases = {
        {{"--help"},
         {"header", "dump-rom", "dump-ram", "write-ram", "list-ports", "--version",
          "130 interrupted"}},
        {{"header", "--help"}, {"usage: quorvantil-cli [COMMON OPTIONS] header\n"}},
        {{"dump-rom", "--help"}, {"--twice", "--retries N", "0 to 100", "--dat DAT"}},
        {{"dump-ram", "--help"}, {"usage: quorvantil-cli [COMMON OPTIONS] dump-ram [FILE]\n"}},
        {{"--quiet", "write-ram", "--help"},
         {"--yes", "--no-backup", "--no-verify", "--force", ".backup-YYYYMMDD-HHMMSS.sav"}},
        {{"list-ports", "--help"}, {"no permission", "--probe", "Opens no port"}},
    };
    for (const HelpCase &help : cases) {
        std::vector<std::string> argv{path_quorvantil_cli()};
        argv.insert(argv.end(), help.args.begin(), help.args.end());
        SCOPED_TRACE(argv[1] + " " + argv.back());
        CliRun run = cli_run(argv, dir, {}, "", 10s);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        for (const std::string &text : common)
            EXPECT_TRUE(contains(run.out, "\n  " + text + " ")) << text << "\n" << run.out;
        for (const std::string &text : help.own)
            EXPECT_TRUE(contains(run.out, text)) << text << "\n" << run.out;
        // Ends with its examples.
        std::size_t examples = run.out.rfind("\nExamples:\n  quorvantil-cli ");
        ASSERT_NE(examples, std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\n\n", examples + 1), std::string::npos) << run.out;
        // None of the option library's notation.
        for (const char *notation : {"TEXT", "INT", "Excludes", "REQUIRED", "[1 - 16]", "OPTIONS:\n",
                                     "SUBCOMMAND"})
            EXPECT_FALSE(contains(run.out, notation)) << notation << "\n" << run.out;
    }
    CliRun version = cli_run({path_quorvantil_cli(), "--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quorvantil-cli " + quorvantil_cli_version() + "\n");
    scratch_remove(dir);
}

// Runs quorvantil-cli with `args` as the unprivileged user (or as this user
// when it is not root, who cannot get past the permission anyway); -1 in
// status when it could not run so.  That user may not be let through the
// folders above `dir`, so it runs a copy of the program in `dir`, named from
// there.
CliRun cli_run_unprivileged(const std::string &dir, const std::vector<std::string> &args,
                            const std::vector<std::string> &env)
{
    std::vector<std::string> argv{path_quorvantil_cli()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (geteuid() != 0)
        return cli_run(argv, dir, env, "", 20s);
    argv[0] = "./quorvantil-cli";
    file_write(dir + "/quorvantil-cli", file_read(path_quorvantil_cli()));
    if (chmod((dir + "/quorvantil-cli").c_str(), 0755) != 0 || chmod(dir.c_str(), 0755) != 0)
        return {};
    int report[2];
    if (pipe(report) != 0)
        return {};
    // The child starts in `dir` and looks for nothing above it.
    char *saved = getcwd(nullptr, 0);
    int status = -1;
    if (chdir(dir.c_str()) == 0) {
        status = run_unprivileged([&]() {
            close(report[0]);
            CliRun run = cli_run(argv, ".", env, "", 20s);
            std::string text = run.out + '\0' + run.err;
            fd_write_all(report[1], text);
            return run.status < 0 ? 125 : run.status;
        });
    }
    if (saved != nullptr && chdir(saved) != 0)
        status = -1;
    std::free(saved);
    close(report[1]);
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(report[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    close(report[0]);
    CliRun run;
    run.status = status;
    std::size_t split = text.find('\0');
    run.out = text.substr(0, split);
    run.err = split == std::string::npos ? "" : text.substr(split + 1);
    return run;
}

TEST(CliPortTrouble, EachFailureNamesTheDeviceTheReasonAndWhatToDo)
{
    std::string dir = sim_scratch();
    Pty held = pty_open_raw();
    // Another program's lock, as this driver and others take it.
    int holder = open(held.slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    Pty locked_out = pty_open_raw();
    ASSERT_EQ(chmod(locked_out.slave_path.c_str(), 0), 0) << std::strerror(errno);
    // Owned by a user and a group that are not the one running it.
    const passwd *nobody = getpwnam("nobody");
    const group *nogroup = getgrnam("nogroup");
    ASSERT_TRUE(nobody != nullptr && nogroup != nullptr) << "no user nobody or group nogroup";
    if (geteuid() == 0) {
        ASSERT_EQ(chown(locked_out.slave_path.c_str(), nobody->pw_uid, nogroup->gr_gid), 0)
            << std::strerror(errno);
    }
    // A port its group may use, a group the unprivileged user is not in.
    Pty grouped = pty_open_raw();
    ASSERT_EQ(chmod(grouped.slave_path.c_str(), 0660), 0) << std::strerror(errno);
    const group *port_group = getgrnam("dialout");
    if (port_group == nullptr)
        port_group = getgrnam("tty");
    ASSERT_NE(port_group, nullptr) << "no group dialout nor tty";
    const std::string group_name = port_group->gr_name;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(grouped.slave_path.c_str(), static_cast<uid_t>(-1), port_group->gr_gid), 0)
            << std::strerror(errno);
    }
    const std::string file = dir + "/not-a-port";
    file_write(file, "");

    struct TroubleCase {
        const char *name;
        std::string device;
        bool unprivileged;
        std::vector<std::string> lines;
    };
    const std::vector<TroubleCase> cases = {
        {"missing", dir + "/absent", false,
         {"can not open " + dir + "/absent: No such file or directory",
          "no such port; 'quorvantil-cli list-ports' shows the serial ports present"}},
        {"busy", held.slave_path, false,
         {"can not open " + held.slave_path + ": another program has locked it",
          "another program has " + held.slave_path + " open: 'fuser " + held.slave_path +
              "' shows which; close it and try again",
          // The holder is this test itself.
          held.slave_path + " is open in cli_e2e_tests (pid " + std::to_string(getpid()) + ")\n"}},
        // A group that may not read and write it is no help: who owns it is.
        {"permission", locked_out.slave_path, true,
         {"can not open " + locked_out.slave_path + ": Permission denied",
          "you may not use " + locked_out.slave_path +
              ": it belongs to the user nobody and the group nogroup, and that group may not read and write it; 'ls -l " + locked_out.slave_path +
              "' shows who may\n"}},
        {"not a tty", file, false,
         {"can not open " + file + ": not a serial port",
          file + " is not a serial port; 'quorvantil-cli list-ports' shows the ones present"}},
    };
    for (const TroubleCase &trouble : cases) {
        SCOPED_TRACE(trouble.name);
        const std::vector<std::string> args{"--device", trouble.device, "header"};
        std::vector<std::string> argv{path_quorvantil_cli()};
        argv.insert(argv.end(), args.begin(), args.end());
        CliRun run = trouble.unprivileged ? cli_run_unprivileged(dir, args, {})
                                          : cli_run(argv, dir, {}, "", 20s);
        ASSERT_NE(run.status, -1) << "could not run as an unprivileged user";
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Our lines alone: not the driver's, which name no device.
        EXPECT_FALSE(contains(run.err, "unable to")) << run.err;
        std::size_t at = 0;
        for (const std::string &line : trouble.lines) {
            at = run.err.find("quorvantil-cli: " + line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << run.err;
        }
    }
    // A port by number names the device behind it.
    CliRun by_number = cli_run({path_quorvantil_cli(), "--port", "com3", "header"}, dir,
                               {"QUORVANTIL_COM3=" + dir + "/absent"});
    EXPECT_EQ(by_number.status, 2);
    EXPECT_TRUE(contains(by_number.err, "quorvantil-cli: can not open COM3 (" + dir +
                                            "/absent): No such file or directory\n"))
        << by_number.err;

    // list-ports tells the port the user may not open, without opening it,
    // and the group that would let it.
    CliRun listed = cli_run_unprivileged(dir, {"list-ports"},
                                         {"QUORVANTIL_COM5=" + locked_out.slave_path,
                                          "QUORVANTIL_COM6=" + grouped.slave_path});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(contains(listed.out, locked_out.slave_path +
                                         "\tCOM5\tconfig.ini 4\tQUORVANTIL_COM5\tno permission\n"))
        << listed.out;
    // As root the child is nobody, who is not in the port's group.
    if (geteuid() == 0) {
        EXPECT_TRUE(contains(listed.out, grouped.slave_path +
                                             "\tCOM6\tconfig.ini 5\tQUORVANTIL_COM6\tno permission "
                                             "(group " + group_name + ")\n"))
            << listed.out;
        CliRun grouped_open =
            cli_run_unprivileged(dir, {"--device", grouped.slave_path, "header"}, {});
        EXPECT_TRUE(contains(grouped_open.err, "quorvantil-cli: you may not use " +
                                                   grouped.slave_path + ": add yourself to the group " +
                                                   group_name + " with 'sudo usermod -aG " +
                                                   group_name + " $USER', then log out and in again\n"))
            << grouped_open.err;
    }
    close(holder);
    pty_close(held);
    pty_close(locked_out);
    pty_close(grouped);
    scratch_remove(dir);
}

// A reader the test plays on a pty of its own: answers HEADER with
// `header`, then `command` (READRAM) with `dump`; `heard` gets what else it
// was sent.
struct PlayedReader {
    Pty pty = pty_open_raw();
    std::string heard;
    std::thread player;
};

void reader_play(PlayedReader *reader, const std::string &header, const std::string &dump,
                 const std::string &command = "READRAM\n")
{
    reader->player = std::thread([reader, header, dump, command]() {
        std::string seen;
        if (!fd_read_until(reader->pty.master, &seen, "HEADER\n", 10000ms))
            return;
        fd_write_all(reader->pty.master, header);
        if (!dump.empty()) {
            std::string asked;
            if (!fd_read_until(reader->pty.master, &asked, command, 10000ms))
                return;
            fd_write_all(reader->pty.master, dump);
        }
        reader->heard = fd_read_for(reader->pty.master, 500ms);
    });
}

void reader_done(PlayedReader *reader)
{
    reader->player.join();
    pty_close(reader->pty);
}

TEST(CliEmptySlot, AnEmptySlotStopsEveryCommandBeforeItDumpsOrWrites)
{
    std::string dir = sim_scratch();
    file_write(dir + "/new.sav", bytes_pattern(8192, 5));
    const std::string ff_title(16, '\xff');
    const std::string hint = "quorvantil-cli: no cartridge, or its contacts are dirty: reseat it "
                             "and try again\n";
    struct SlotCase {
        const char *name;
        std::string reply;
        std::vector<std::string> commands;
    };
    const std::vector<SlotCase> cases = {
        {"all 0xFF", header_reply(ff_title, 255, 255, 255),
         {"header", "dump-rom", "dump-ram", "write-ram"}},
        {"0xFF title", header_reply(ff_title, 1, 1, 2), {"header"}},
        {"codes all 255", header_reply("GAME", 255, 255, 255), {"dump-rom"}},
    };
    for (const SlotCase &slot : cases) {
        for (const std::string &command : slot.commands) {
            SCOPED_TRACE(std::string(slot.name) + " " + command);
            PlayedReader reader;
            reader_play(&reader, slot.reply, "");
            // A reader played here starts at once: no 2 s wait.
            std::vector<std::string> argv{path_quorvantil_cli(), "--settle-ms", "0",
                                          "--quiet-ms", "0", "--device",
                                          reader.pty.slave_path, command};
            if (command == "write-ram")
                argv.insert(argv.end(), {"new.sav", "--yes", "--force"});
            CliRun run = cli_run(argv, dir, {}, "", 20s);
            reader_done(&reader);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(contains(run.err, hint)) << run.err;
            // Nothing more was asked of the reader.
            EXPECT_EQ(reader.heard, "");
        }
    }
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"new.sav"});

    // A header of zeros is an untitled ROM-only cartridge as much as an empty
    // slot: its fields are shown, and the save commands find no save RAM.
    // A title of zero bytes comes as an empty line, which is skipped.
    for (const char *command : {"header", "dump-ram", "write-ram"}) {
        SCOPED_TRACE(std::string("all zero ") + command);
        PlayedReader reader;
        reader_play(&reader, "\r\n0\r\n0\r\n0\r\n", "");
        std::vector<std::string> argv{path_quorvantil_cli(), "--settle-ms", "0", "--quiet-ms", "0",
                                      "--device", reader.pty.slave_path, command};
        if (command != std::string("header"))
            argv.insert(argv.end(), {"new.sav", "--yes", "--force"});
        if (command == std::string("dump-ram"))
            argv.resize(argv.size() - 2);
        CliRun run = cli_run(argv, dir, {}, "", 20s);
        reader_done(&reader);
        EXPECT_EQ(reader.heard, "");
        if (command == std::string("header")) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(contains(run.out, "title: \ntype: 0x00 ROM ONLY\n")) << run.out;
            EXPECT_TRUE(contains(run.out, "slot: the title is empty and every code is 0: an "
                                          "untitled ROM-only cartridge, or an empty slot"))
                << run.out;
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(contains(run.err, "this cartridge has no save RAM")) << run.err;
        }
    }
    EXPECT_EQ(file_read(dir + "/new.sav"), bytes_pattern(8192, 5));

    // The dump decides: a slot that reads one value is no cartridge, and
    // never replaces an earlier file.
    struct ReadCase {
        const char *name;
        char value;
        const char *file;
    };
    // An untitled dump is named by its CRC32: of 32 KiB of 0x00, 011FFCA6;
    // of 0xFF, 1B43EABD.
    for (const ReadCase &c : {ReadCase{"zeros", '\0', "untitled-011FFCA6.gb"},
                              ReadCase{"0xFF", '\xff', "untitled-1B43EABD.gb"}}) {
        SCOPED_TRACE(c.name);
        file_write(dir + "/" + c.file, "earlier");
        PlayedReader reader;
        reader_play(&reader, "\r\n0\r\n0\r\n0\r\n", std::string(32768, c.value), "READROM\n");
        CliRun run = cli_run({path_quorvantil_cli(), "--settle-ms", "0", "--quiet-ms", "0",
                              "--device", reader.pty.slave_path, "dump-rom"},
                             dir, {}, "", 20s);
        reader_done(&reader);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(contains(run.err, hint)) << run.err;
        EXPECT_TRUE(contains(run.out, ": lines: BAD every byte is ")) << run.out;
        EXPECT_EQ(file_read(dir + "/" + c.file), "earlier");
        // A default name that holds another image is left alone and the
        // dump goes to the first free number, where nothing stood.
        const std::string file = c.file;
        const std::string kept = file.substr(0, file.size() - 3) + "-2.gb";
        EXPECT_EQ(file_read(dir + "/" + kept), std::string(32768, c.value)) << run.err;
    }

    // A ROM-only cartridge: zero codes, with a real title.
    PlayedReader rom_only;
    reader_play(&rom_only, header_reply("TETRIS", 0, 0, 0), "");
    CliRun run = cli_run({path_quorvantil_cli(), "--settle-ms", "0", "--quiet-ms", "0",
                          "--device", rom_only.pty.slave_path, "header"},
                         dir, {}, "", 20s);
    reader_done(&rom_only);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "title: TETRIS\n")) << run.out;
    scratch_remove(dir);
}

// A save longer than the header's RAM fails its size check: exit 1, and
// the earlier save at FILE stays; the dump is kept beside it.
TEST(CliDumpRam, ALongDumpNeverReplacesAnEarlierSave)
{
    std::string dir = sim_scratch();
    file_write(dir + "/game.sav", "the earlier save");
    PlayedReader reader;
    reader_play(&reader, header_reply("GAME", 0x03, 0x00, 0x02), bytes_pattern(8193, 7));
    CliRun run = cli_run({path_quorvantil_cli(), "--settle-ms", "0", "--quiet-ms", "0",
                          "--device", reader.pty.slave_path, "dump-ram", "game.sav"},
                         dir, {}, "", 20s);
    reader_done(&reader);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(file_read(dir + "/game.sav"), "the earlier save");
    EXPECT_EQ(file_read(dir + "/game.unverified.sav"), bytes_pattern(8193, 7));
    EXPECT_TRUE(contains(run.err, "game.sav left as it was, the dump is in game.unverified.sav"))
        << run.err;
    EXPECT_TRUE(contains(run.out, "game.unverified.sav: size: BAD long 8193 bytes")) << run.out;
    scratch_remove(dir);
}

class CliContact : public CliSession {};

TEST_F(CliContact, ABadLogoAfterADumpPointsAtTheContacts)
{
    // The first dump gets a logo byte wrong, the second is right.
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--first-dump-differs", "260"}));
    const std::string hint = "quorvantil-cli: no cartridge, or its contacts are dirty: reseat "
                             "it and try again\n";
    CliRun bad = cli({"dump-rom"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.out, "logo: BAD")) << bad.out;
    EXPECT_TRUE(contains(bad.err, hint)) << bad.err;
    // A global checksum alone is not the contacts' sign.
    CliRun good = cli({"dump-rom"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_FALSE(contains(good.err, "contacts")) << good.err;
}

// The rates the redraws of a progress line showed, in order.
std::vector<std::string> progress_rates(const std::string &terminal)
{
    std::vector<std::string> rates;
    std::regex rate("([0-9]+\\.[0-9]) KiB/s");
    for (auto it = std::sregex_iterator(terminal.begin(), terminal.end(), rate);
         it != std::sregex_iterator(); ++it)
        rates.push_back((*it)[1]);
    return rates;
}

// The end of a progress line: from the first redraw at 100 % on, which
// says it waits for the silence, to one last redraw without the note.
void progress_end_expect(const std::string &terminal)
{
    const std::string full = "\rRAM 8192 of 8192 bytes 100%";
    std::size_t complete = terminal.find(full);
    ASSERT_NE(complete, std::string::npos) << terminal;
    EXPECT_FALSE(contains(terminal.substr(0, complete), "fall silent")) << terminal;
    const std::string tail = terminal.substr(complete);
    EXPECT_EQ(tail.find(full + "  "), 0u) << tail;
    EXPECT_EQ(tail.find("  waiting for the reader to fall silent"), tail.find("  waiting"))
        << tail;
    std::size_t note = tail.find("  waiting for the reader to fall silent");
    ASSERT_NE(note, std::string::npos) << tail;
    std::size_t last = tail.rfind(full);
    EXPECT_GT(last, note) << tail;
    EXPECT_FALSE(contains(tail.substr(last), "fall silent")) << tail;
    EXPECT_FALSE(contains(tail, " left")) << tail;
    // The silence does not drag the rate down: the last redraws show one rate.
    std::vector<std::string> rates = progress_rates(tail);
    ASSERT_GE(rates.size(), 2u) << tail;
    EXPECT_EQ(rates.front(), rates.back()) << tail;
}

// Paced, the line is redrawn on the way; fast, the whole save comes within
// one redraw's interval.  Then the 2.45 s of silence follow.
TEST_F(CliContact, ProgressReaches100AtTheLastByteThenWaitsForSilence)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({}, false));
    CliRun run = cli_run_tty_stderr({path_quorvantil_cli(), "--device", link, "dump-ram"}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    progress_end_expect(run.err);
}

TEST_F(CliContact, ProgressOfADumpWithinOneRedrawStillShows100AndTheWait)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli_run_tty_stderr({path_quorvantil_cli(), "--device", link, "dump-ram"}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    progress_end_expect(run.err);
}

TEST(CliProgressE2E, ProgressOfAnUnknownSizeShowsBytesAndRateOnly)
{
    std::string dir = sim_scratch();
    PlayedReader reader;
    // RAM code 0x09 is no size the header's table knows.
    reader_play(&reader, header_reply("ODD", 3, 1, 9), bytes_pattern(3000, 9));
    CliRun run = cli_run_tty_stderr({path_quorvantil_cli(), "--settle-ms", "0", "--quiet-ms",
                                     "0", "--device", reader.pty.slave_path, "dump-ram", "x.sav"},
                                    dir);
    reader_done(&reader);
    EXPECT_TRUE(std::regex_search(run.err, std::regex("\rRAM 3000 bytes  [0-9.]+ KiB/s *\n")))
        << run.err;
    EXPECT_FALSE(contains(run.err, "%")) << run.err;
    EXPECT_FALSE(contains(run.err, "fall silent")) << run.err;
    scratch_remove(dir);
}

} // namespace
