// --json and --report on the real quorvantil-cli against the simulator: the
// JSON lines a script reads, the report a user pastes, and the claims each
// makes held against the files on disk.
#include "camera_support.h"
#include "cli_support.h"
#include "e2e_support.h"
#include "rom_header.h"
#include "sim_cart.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The tests share this way of reading a run: objects() turns standard output into JSON objects,
// of_type() picks some of them out in their order, and expect_end() holds the last one against the
// exit status. A test starts a simulator first if it needs a cartridge, then runs the program,
// then parses, then looks at single objects and at the files left in the test's directory. Calls
// to expect_end() and the sim_begin functions sit inside ASSERT_NO_FATAL_FAILURE, because a fatal
// assertion in a helper returns from that helper alone and the test would run on.
class CliSinksE2E : public CliSession {
protected:
    // Every line of standard output as an object, strictly: a line that is
    // no JSON, or not UTF-8, fails the test.
    std::vector<Json> objects(const CliRun &run)
    {
        // Failures in here are non-fatal: ASSERT_ macros need a void function, and going on past a
        // bad line shows the others too. A line that does not parse is reported and left out of
        // the result.
        std::vector<Json> read;
        std::size_t at = 0;
        while (at < run.out.size()) {
            // A missing last line end is reported, but the rest is still read. For "{}\n{}", 5
            // bytes, the first end is 2 and `at` becomes 3; the second find gives npos, end
            // becomes 5, `at` becomes 6 and the loop stops. An empty line yields an empty string,
            // which is no JSON and fails as well.
            std::size_t end = run.out.find('\n', at);
            EXPECT_NE(end, std::string::npos) << "a last line without its line end: " << run.out;
            if (end == std::string::npos)
                end = run.out.size();
            const std::string line = run.out.substr(at, end - at);
            at = end + 1;
            try {
                // parse() throws on malformed UTF-8 as it does on bad syntax, so the one catch
                // covers both.
                read.push_back(Json::parse(line));
            } catch (const Json::exception &error) {
                ADD_FAILURE() << "not JSON: " << line << " (" << error.what() << ")";
            }
            // contains() is false for anything that is no object, so a bare number or an array on
            // a line fails here. The empty() test comes first because back() on an empty vector is
            // undefined, as when the first line did not parse.
            EXPECT_TRUE(read.empty() || read.back().contains("type")) << line;
        }
        return read;
    }

    static std::vector<Json> of_type(const std::vector<Json> &all, const std::string &type)
    {
        std::vector<Json> some;
        // value() falls back to the empty string when the key is missing, but throws when the JSON
        // is no object at all. The order of the output is kept, and tests rely on it for front(),
        // back() and whole-list comparisons.
        for (const Json &object : all)
            if (object.value("type", "") == type)
                some.push_back(object);
        return some;
    }

    // Whether an error message holds `part`.
    static bool error_said(const std::vector<Json> &all, const std::string &part)
    {
        // The objects are const here, so operator[] may be used just for keys that exist: a
        // message is taken to have both `kind` and `text`.
        for (const Json &message : of_type(all, "message"))
            if (message["kind"] == "error" && contains(message["text"].get<std::string>(), part))
                return true;
        return false;
    }

    // The objects end with one `end`, whose exit is the program's own.
    static void expect_end(const std::vector<Json> &all, int status, const std::string &verdict)
    {
        // back() below needs at least one object.
        ASSERT_FALSE(all.empty());
        // The whole object is compared, so an additional key in `end` fails too, not just a wrong
        // value.
        EXPECT_EQ(all.back(), Json({{"type", "end"}, {"exit", status}, {"verdict", verdict}}));
        // The line above looks at the last object alone; the count rules out a second `end`
        // earlier in the output.
        EXPECT_EQ(of_type(all, "end").size(), 1u);
    }

    // 32 KiB of ROM and 2 KiB of RAM, with the boot logo and its
    // checksums right: a cartridge whose dump passes every check.
    static std::string small_rom()
    {
        // The order matters: the cartridge's global checksum is summed over the image, logo
        // included, so the logo has to be in place before the checksums are fixed.
        Bytes rom = simcart_build_rom(small_cart_title, 0x03, 0x00, 0x01, 32 * 1024, 0x21);
        std::copy(rom_boot_logo, rom_boot_logo + rom_logo_bytes, rom.begin() + rom_logo_offset);
        simcart_fix_checksums(&rom);
        return bytes_text(rom);
    }

    // Writes the image first, since the simulator is started with its name. Tests call small_rom()
    // again for the bytes they expect, so it has to build the same image each time. With `fast`
    // false the simulator keeps the reader's own pace, for tests that need a read to last.
    void sim_begin_sound(bool fast = true)
    {
        file_write(path("sound.gb"), small_rom());
        ASSERT_NO_FATAL_FAILURE(sim_begin({"sound.gb"}, fast));
    }
};

TEST_F(CliSinksE2E, JsonDumpRomIsValidLinesEndingWithEndAndTheImageIsTheCartridge)
{
    // At the reader's speed, so that the read takes many polls.
    ASSERT_NO_FATAL_FAILURE(sim_begin_sound(false));
    // File names are given relative to the test's directory, so the output must show them just as
    // typed, while the test itself opens them through path().
    CliRun run = cli({"--json", "dump-rom", "rom.gb"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Nothing on standard error: no progress line, no message.
    EXPECT_EQ(run.err, "");
    const std::vector<Json> all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 0, "OK"));

    const std::vector<Json> headers = of_type(all, "header");
    ASSERT_EQ(headers.size(), 1u) << run.out;
    EXPECT_EQ(headers[0]["title"], small_cart_title);
    EXPECT_EQ(headers[0]["rom_bytes"], 32768);
    EXPECT_EQ(headers[0]["ram_bytes"], 2048);

    // The progress of the one read: begin, then its end at the whole size.
    std::vector<Json> rom;
    for (const Json &progress : of_type(all, "progress"))
        if (progress["phase"] == "ROM")
            rom.push_back(progress);
    // Ten is a loose floor: a begin, an end and eight steps between them. The read lasts over 5 s
    // at this speed, which leaves room for far more steps 100 ms apart.
    ASSERT_GE(rom.size(), 10u) << run.out;
    EXPECT_EQ(rom.front()["state"], "begin");
    EXPECT_EQ(rom.front()["expected"], 32768);
    EXPECT_EQ(rom.back()["state"], "end");
    EXPECT_EQ(rom.back()["done"], 32768);
    // Steps at most every 100 ms of the read (to the millisecond written),
    // their bytes never going back.
    for (std::size_t i = 2; i + 1 < rom.size(); ++i) {
        // The loop leaves out begin and end, which need not keep the distance: with 10 entries `i`
        // runs from 2 to 8 and compares the pairs 1-2 up to 7-8. The limit is 0.099 because
        // seconds are decimals held in doubles: 0.3 - 0.2 gives 0.09999999999999998, which would
        // fail against 0.1.
        EXPECT_GE(rom[i]["seconds"].get<double>() - rom[i - 1]["seconds"].get<double>(), 0.099)
            << rom[i - 1] << " then " << rom[i];
        EXPECT_GE(rom[i]["done"].get<long long>(), rom[i - 1]["done"].get<long long>());
    }

    // The checker's lines, the result last among them.
    const std::vector<Json> lines = of_type(all, "line");
    ASSERT_FALSE(lines.empty()) << run.out;
    // Being last matters to a script: once it has read the result, no check is still to come.
    EXPECT_EQ(lines.back(), Json({{"type", "line"}, {"file", "rom.gb"}, {"check", "result"},
                                  {"status", "OK"}, {"detail", "every check passed"}}));

    // An OK names the file, and the file is the cartridge.
    const std::vector<Json> files = of_type(all, "file");
    // Exactly one, as no report was asked for; a run with --report names that file in an object of
    // its own.
    ASSERT_EQ(files.size(), 1u) << run.out;
    EXPECT_EQ(files[0], Json({{"type", "file"}, {"role", "image"}, {"path", "rom.gb"}}));
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), small_rom()));
}

TEST_F(CliSinksE2E, JsonDrawsNoProgressLineOnATerminal)
{
    // Standard error a terminal, where the text output redraws its line.
    ASSERT_NO_FATAL_FAILURE(sim_begin_sound(false));
    // The whole command line is spelt out here, program and device included, where cli() is handed
    // just the words after the program.
    CliRun run = cli_run_tty_stderr(
        cli_settled({path_quorvantil_cli(), "--device", link, "--json", "dump-rom", "rom.gb"}), dir);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    ASSERT_NO_FATAL_FAILURE(expect_end(objects(run), 0, "OK"));
}

TEST_F(CliSinksE2E, JsonHeaderIsTheHeaderObjectAndErrorsAreMessages)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    // The options follow the command here and come before it in other tests, so both places are
    // covered.
    CliRun run = cli({"header", "--json", "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<Json> all = objects(run);
    // The header and the end, nothing else: --quiet must not take away either of them.
    ASSERT_EQ(all.size(), 2u) << run.out;
    // Compared as a whole, so a key added to the header object has to be added here as well; the
    // order of the keys does not count. The sizes go with the codes: 32768 doubled once for ROM
    // code 1 is 65536.
    EXPECT_EQ(all[0], Json::parse(R"({"type":"header","title":"QUORVANTIL DEMO","cartridge_type":3,
        "cartridge_type_name":"MBC1+RAM+BATTERY","rom_code":1,"rom_bytes":65536,"ram_code":2,
        "ram_bytes":8192})"));
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 0, "OK"));

    // A refusal of the command line, before anything opens.
    run = cli({"--json", "dump-rom", "--retries", "500"});
    // A wrong command line exits with 2 and the verdict "error", apart from the 1 and "BAD" of a
    // reader that fails. Even then the message goes to standard output as JSON and standard error
    // stays empty.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
    all = objects(run);
    ASSERT_EQ(all.size(), 2u) << run.out;
    EXPECT_EQ(all[0], Json({{"type", "message"}, {"kind", "error"},
                            {"text", "--retries takes 0 to 100, not 500; see quorvantil-cli --help"}}));
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 2, "error"));
    run = cli({"--json", "dump-rom", "--bogus"});
    EXPECT_EQ(run.status, 2);
    all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 2, "error"));
    // at() throws on an empty list, so a run without a message fails the test instead of reading
    // past the end of the vector.
    EXPECT_EQ(of_type(all, "message").at(0)["text"],
              "unknown option --bogus; see quorvantil-cli --help");
}

TEST_F(CliSinksE2E, JsonOfAReaderThatDoesNotAnswerIsAnErrorAndExitOne)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--mute"}));
    CliRun run = cli({"--json", "dump-ram"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    const std::vector<Json> all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 1, "BAD"));
    EXPECT_TRUE(error_said(all, "did not answer")) << run.out;
    // A `file` object tells a script that there is something to open, so a failed dump must not
    // name one.
    EXPECT_TRUE(of_type(all, "file").empty()) << run.out;
}

TEST_F(CliSinksE2E, ListPortsAndDatPrintAnObjectEach)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    // The variable gives the simulator's link the name COM5, which the checks below look for under
    // `names`.
    CliRun run = cli_run({path_quorvantil_cli(), "--json", "list-ports"}, dir,
                         {"QUORVANTIL_COM5=" + link});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Json> all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 0, "OK"));
    // The machine may have ports of its own, so the loop looks for the link by its path and passes
    // over the others. Without this flag a list that lacks the link would pass, as no check in the
    // loop would run.
    bool listed = false;
    for (const Json &port : of_type(all, "port"))
        if (port["path"] == link) {
            listed = true;
            EXPECT_EQ(port["com"], Json::array({5}));
            // The index counts from zero where COM numbers count from one: COM5 is 4.
            EXPECT_EQ(port["config_index"], Json::array({4}));
            EXPECT_EQ(port["names"], Json::array({"QUORVANTIL_COM5"}));
            // Without --probe the key is absent, not empty, so a script can tell "not asked" from
            // an answer.
            EXPECT_FALSE(port.contains("probe"));
        }
    EXPECT_TRUE(listed) << run.out;

    // With --probe each asked port says what it did.
    run = cli_run(cli_settled({path_quorvantil_cli(), "list-ports", "--probe", "--json"}), dir,
                  {"QUORVANTIL_COM5=" + link});
    all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 0, "OK"));
    // Cleared again, or the first run's find would vouch for the second.
    listed = false;
    for (const Json &port : of_type(all, "port"))
        if (port["path"] == link) {
            listed = true;
            // The title in the answer is that of the simulated cartridge, so the text proves that
            // the port was really asked.
            EXPECT_EQ(port["probe"], "the reader (QUORVANTIL DEMO)") << port;
        }
    EXPECT_TRUE(listed) << run.out;

    // The smallest catalogue that serves: a name and a version to be echoed, and one ROM, which
    // makes `entries` 1.
    const std::string dat = "<?xml version=\"1.0\"?>\n<datafile><header><name>Sinks</name>"
                            "<version>7</version></header><game name=\"X\"><rom name=\"x.gb\" "
                            "size=\"4\" crc=\"00000000\"/></game></datafile>\n";
    file_write(path("sinks.dat"), dat);
    run = program_run({"--json", "dat", "add", "sinks.dat"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 0, "OK"));
    // The list is compared whole, so a second `dat` object would fail too.
    EXPECT_EQ(of_type(all, "dat"),
              std::vector<Json>{Json::parse(R"({"type":"dat","action":"added","file":"sinks.dat",
                  "name":"Sinks","version":"7","entries":1})")});
    // A new process, so what it lists must have been stored on disk by the `add` before it.
    run = program_run({"dat", "list", "--json"});
    all = objects(run);
    ASSERT_EQ(of_type(all, "dat").size(), 1u) << run.out;
    EXPECT_EQ(of_type(all, "dat")[0]["action"], "listed");
}

TEST_F(CliSinksE2E, ReportBesideTheDumpHoldsTheRunAndItsVerdict)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_sound());
    // An earlier report is replaced whole.
    file_write(path("rom.report.txt"), std::string(50000, '\x01'));
    CliRun run = cli({"dump-rom", "--report", "rom.gb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), small_rom()));
    // Without --json the notice about the report goes to standard error.
    EXPECT_TRUE(contains(run.err, "The report is in rom.report.txt")) << run.err;
    const std::string report = file_read(path("rom.report.txt"));
    // The old file was 50000 bytes of a control character that the report does not use. A single
    // one left over would mean that the new text was written over the old without cutting it off.
    EXPECT_EQ(report.find('\x01'), std::string::npos) << report;
    // Each element is made a std::string, because the loop deduces one type for the whole braced
    // list and a bare literal among them would not compile. Values that change from run to run,
    // such as times and hashes, are left out: just the fixed start of those lines is matched.
    for (const std::string &line :
         {std::string("quorvantil-cli report\n"),
          "program: quorvantil-cli " + quorvantil_cli_version() + "\n",
          std::string("\nsystem: "), "\nport: COM1 (" + link + ") at 57600 baud\n",
          std::string("\nstarted: "), std::string("\nended: "),
          std::string("  title: \"SMALL SAVE\"\n"),
          std::string("  ram-size: 0x01 2 KBytes, 2048 bytes\n"), std::string("phases:\n"),
          std::string("  ROM: 32768 of 32768 bytes, whole, "),
          std::string("  rom.gb: crc32: INFO "), std::string("  rom.gb: sha1: INFO "),
          std::string("  rom.gb: result: OK every check passed\n"),
          std::string("files:\n  image: rom.gb\n"), std::string("\nverdict: OK (exit 0)\n")})
        EXPECT_TRUE(contains(report, line)) << line << " not in:\n" << report;
    // The report's own words are the end: nothing after the verdict.
    EXPECT_EQ(report.substr(report.size() - 21), "verdict: OK (exit 0)\n");
}

TEST_F(CliSinksE2E, ReportThatCannotBeWrittenIsAnErrorAndExitTwoTheDumpStays)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_sound());
    // A directory at the report's name makes the write fail for any user, where taking away
    // permissions would not stop root.
    std::filesystem::create_directory(path("rom.report.txt"));
    CliRun run = cli({"--json", "dump-rom", "--report", "rom.gb"});
    // The dump itself succeeded, yet the exit is 2: a report that was asked for and is missing
    // counts as an error of the run.
    EXPECT_EQ(run.status, 2) << run.out;
    const std::vector<Json> all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 2, "error"));
    EXPECT_TRUE(error_said(all, "can not write the report rom.report.txt: ")) << run.out;
    // What was not written must not be named as a file.
    for (const Json &file : of_type(all, "file"))
        EXPECT_NE(file["role"], "report") << run.out;
    // The dump is the cartridge all the same.
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), small_rom()));
}

TEST_F(CliSinksE2E, FlakyCartridgeReadFiveTimesShowsTheReadsAndTheVote)
{
    ASSERT_NO_FATAL_FAILURE(
        sim_begin({"--flaky-bit", "3", "--flaky-rate", "0.002", "--seed", "5"}));
    CliRun run = cli({"--json", "dump-rom", "--reads", "5", "--report", "rom.gb"});
    const std::vector<Json> all = objects(run);
    // Either outcome is accepted, since five flaky reads may or may not agree well enough. What is
    // held is that the parts agree: exit 0 goes with OK and any other status with BAD, in `end`
    // here and in the report's last line below.
    ASSERT_NO_FATAL_FAILURE(expect_end(all, run.status, run.status == 0 ? "OK" : "BAD"));
    const std::string report = file_read(path("rom.report.txt"));
    // Each read by its number, with its length.
    for (int read = 1; read <= 5; ++read) {
        const std::string line = "  ROM read " + std::to_string(read) + " of 5: ";
        EXPECT_TRUE(contains(report, line)) << line << " not in:\n" << report;
    }
    EXPECT_TRUE(contains(report, "  rom.gb: vote: ")) << report;
    EXPECT_TRUE(contains(report, "verdict: " + std::string(run.status == 0 ? "OK" : "BAD") +
                                     " (exit " + std::to_string(run.status) + ")\n"))
        << report;
    // The same reads in the JSON: begin of each with its number of five.
    int begun = 0;
    for (const Json &progress : of_type(all, "progress"))
        if (progress["phase"] == "ROM" && progress["state"] == "begin") {
            // Counted before the comparison, so the reads must be numbered from 1 and come in
            // order: the third begin has to say 3.
            ++begun;
            EXPECT_EQ(progress["read"], begun);
            EXPECT_EQ(progress["reads"], 5);
        }
    EXPECT_EQ(begun, 5) << run.out;
    // Whenever it says OK, the file is the cartridge's image.
    if (run.status == 0) {
        // This simulator was started without a ROM file, so the cartridge is the demo one and not
        // small_rom().
        EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), bytes_text(simcart_demo_rom())));
    }
}

TEST_F(CliSinksE2E, WriteRamReportHoldsTheBackupAndTheReadBack)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_sound());
    // The pattern has to differ from the zeros the simulator starts with, or a write that did
    // nothing would look like a good one.
    const std::string save = bytes_pattern(small_cart_ram_size, 41);
    file_write(path("new.sav"), save);
    CliRun run = cli({"write-ram", "--yes", "--report", "new.sav"});
    EXPECT_EQ(run.status, 0) << run.err;
    // received.sav is the simulator's account of what reached the cartridge, so the write is
    // judged apart from the program's own read-back.
    EXPECT_TRUE(same_bytes(file_read(path("received.sav")), save));
    // The report takes the name of the save with its extension replaced: new.sav gives
    // new.report.txt.
    const std::string report = file_read(path("new.report.txt"));
    for (const char *line : {"\n  backup: 2048 of 2048 bytes, whole, ",
                                    "\n  verify: 2048 of 2048 bytes, whole, ",
                                    "\n  note: Backed up 2048 bytes to new.backup-",
                                    "\nverdict: OK (exit 0)\n"})
        EXPECT_TRUE(contains(report, line)) << line << " not in:\n" << report;
}

TEST_F(CliSinksE2E, JsonWriteRamNamesItsBackupAndItsReadBack)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_sound());
    const std::string save = bytes_pattern(small_cart_ram_size, 43);
    file_write(path("new.sav"), save);
    CliRun run = cli({"--json", "write-ram", "--yes", "new.sav"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    const std::vector<Json> all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 0, "OK"));
    EXPECT_TRUE(same_bytes(file_read(path("received.sav")), save));
    // The backup named holds the save the cartridge had: the simulator's
    // zeros.
    const std::vector<Json> files = of_type(all, "file");
    // Just the backup: new.sav is what the run was given, not something it made.
    ASSERT_EQ(files.size(), 1u) << run.out;
    EXPECT_EQ(files[0]["role"], "backup");
    // The backup's name is not known beforehand, so it is taken from the object, as a script would
    // do.
    EXPECT_TRUE(same_bytes(file_read(path(files[0]["path"].get<std::string>())),
                           std::string(small_cart_ram_size, '\0')));
    std::vector<std::string> phases;
    for (const Json &progress : of_type(all, "progress"))
        if (progress["state"] == "end")
            phases.push_back(progress["phase"].get<std::string>() + " " +
                             std::to_string(progress["done"].get<long long>()));
    // The order is the point: the old save is read in full before the write begins, and the
    // read-back comes after it. Each phase has to end at the full 2048 bytes.
    EXPECT_EQ(phases, (std::vector<std::string>{"backup 2048", "write 2048", "verify 2048"}))
        << run.out;
    bool verified = false;
    // The checker may print several lines, so one good `verify` line among them is enough.
    for (const Json &line : of_type(all, "line"))
        verified = verified || (line["check"] == "verify" && line["status"] == "OK");
    EXPECT_TRUE(verified) << run.out;
}

TEST_F(CliSinksE2E, CameraExportReportListsEveryPicture)
{
    // No simulator is started, as the pictures come from a save on disk. Two pictures are put in,
    // which the roles and the numbered names below must match.
    file_write(path("cam.sav"), camera_test_save({0, 1}));
    CliRun run = program_run({"--json", "camera", "--report", "--out", "photos", "cam.sav"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<Json> all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 0, "OK"));
    std::vector<std::string> roles;
    for (const Json &file : of_type(all, "file")) {
        roles.push_back(file["role"]);
        // The report is left out here because it is opened and read further down; the pictures and
        // the sheet are checked for being on disk and described.
        if (file["role"] != "report") {
            EXPECT_TRUE(file_exists(path(file["path"].get<std::string>()))) << file;
            EXPECT_FALSE(file.value("detail", "").empty()) << file;
        }
    }
    // Order counts as well: photos first, then the sheet made of them, then the report.
    EXPECT_EQ(roles, (std::vector<std::string>{"photo", "photo", "sheet", "report"})) << run.out;
    const std::string report = file_read(path("cam.report.txt"));
    EXPECT_TRUE(contains(report, "\n  photo: photos/photo-01.png (")) << report;
    EXPECT_TRUE(contains(report, "\n  photo: photos/photo-02.png (")) << report;
    EXPECT_TRUE(contains(report, "\nverdict: OK (exit 0)\n")) << report;
    // No port was opened: the report says none.
    EXPECT_FALSE(contains(report, "\nport: ")) << report;
}

TEST_F(CliSinksE2E, InterruptedDumpStillGetsItsReportAndItsEnd)
{
    // At the reader's speed the 32 KiB take over 5 s: the interruption
    // comes inside the read.
    ASSERT_NO_FATAL_FAILURE(sim_begin_sound(false));
    // Started as a child rather than through cli(), since the test has to send a signal while the
    // program still runs.
    Child child = child_start(cli_settled({path_quorvantil_cli(), "--device", link, "--json",
                                           "dump-rom", "--report", "rom.gb"}),
                              dir);
    child_close_stdin(child);
    // About half of the read's time, which leaves room for a slow start before it and for a fast
    // read after it.
    std::this_thread::sleep_for(2500ms);
    kill(child.pid, SIGINT);
    // 130 is the shell's convention for a program ended by SIGINT: 128 + 2. The wait comes before
    // child.out is used, as the `end` object is printed last.
    EXPECT_EQ(child_wait_exit(child, 20s), 130) << child.err;
    // objects() takes a CliRun, so the child's output is put into one.
    CliRun run;
    run.status = 130;
    run.out = child.out;
    const std::vector<Json> all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 130, "interrupted"));
    // A partial image must not stand under the name the user asked for, where it could pass for a
    // whole one.
    EXPECT_FALSE(file_exists(path("rom.gb")));
    const std::string report = file_read(path("rom.report.txt"));
    EXPECT_TRUE(contains(report, "\nverdict: interrupted (exit 130)\n")) << report;
    // The read stopped inside: its line says how far it came.
    EXPECT_TRUE(contains(report, "  ROM: ")) << report;
    EXPECT_FALSE(contains(report, "of 32768 bytes, whole")) << report;
}

// What a Windows user gets too: JSON in UTF-8 whatever the code page, a
// report at a name outside it, and the system named in the report.
class CliSinksBoth : public CliSinksE2E, public testing::WithParamInterface<E2eTarget> {
protected:
    // Set in the constructor, so that the target is known before SetUp() and the test body, which
    // pick the program to run by it.
    CliSinksBoth() { target = GetParam(); }
};

TEST_P(CliSinksBoth, JsonAndReportOfASaveWithANameOutsideTheCodePage)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_sound());
    // Written as raw UTF-8 bytes, so the name does not depend on how the compiler reads the
    // source. The space matters twice: it tests a name with a blank in it, and it ends the hex
    // escape before it.
    const std::string name = "Kryszta\xC5\x82 \xE2\x82\xAC";
    CliRun run = cli({"--json", "dump-ram", "--report", name + ".sav"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<Json> all = objects(run);
    ASSERT_NO_FATAL_FAILURE(expect_end(all, 0, "OK"));
    std::vector<std::string> files;
    for (const Json &file : of_type(all, "file"))
        files.push_back(file["role"].get<std::string>() + " " + file["path"].get<std::string>());
    // The same bytes must come back in both paths, also in the report's name, which the program
    // derives from the save's.
    EXPECT_EQ(files, (std::vector<std::string>{"image " + name + ".sav",
                                               "report " + name + ".report.txt"}))
        << run.out;
    // The simulated RAM starts as zeros, so a right dump is 2048 of them.
    EXPECT_EQ(file_read(path(name + ".sav")), std::string(small_cart_ram_size, '\0'));

    const std::string report = file_read(path(name + ".report.txt"));
    // Under Wine the program is the Windows one and must name the system it sees, not the Linux
    // host.
    EXPECT_TRUE(contains(report, target == E2eTarget::wine ? "\nsystem: Windows " : "\nsystem: Linux "))
        << report;
    if (target == E2eTarget::wine) {
        EXPECT_TRUE(contains(report, " (Wine ")) << report;
    }
    EXPECT_TRUE(contains(report, "  RAM: 2048 of 2048 bytes, whole, ")) << report;
    EXPECT_TRUE(contains(report, "  image: " + name + ".sav\n")) << report;
    EXPECT_TRUE(contains(report, "\nverdict: OK (exit 0)")) << report;
}

// Runs the test once for each target, with e2e_target_name giving the instances their names.
INSTANTIATE_TEST_SUITE_P(BothPlatforms, CliSinksBoth,
                         testing::Values(E2eTarget::native, E2eTarget::wine), e2e_target_name);

} // namespace
