// The real quorvantil-check program on image files the tests write into a
// scratch folder of their own: its lines, and its exit status.
#include "check_images.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A table of cases drives the command-line program: each case lists files to write, arguments to
// pass, and the lines and exit status expected back. cli_cases builds that table from a few
// generated ROM images, and cli_run turns one case into a process run whose output is captured.
// The parameterised test then searches the output for the expected lines and checks the form of
// every line, while two plain tests cover the usage text. Each run gets a scratch folder of its
// own, made before the files are written and removed only after the child has ended. The limit
// here bounds the wait for one child.
constexpr std::chrono::seconds check_time_limit{30};

struct CliFile {
    std::string name;
    std::string bytes;
};

struct CliCase {
    std::string name;
    // Written to the scratch folder whether or not args names them, so a case can put a ROM beside
    // a save without asking for it to be checked.
    std::vector<CliFile> files;
    std::vector<std::string> args;
    // In these cases 0 means no check failed, even if some were skipped, 1 means a check failed,
    // and 2 means a file could not be read or was too small for a header.
    int exit_status;
    std::vector<std::string> lines;  // each one a whole line of the output
    std::vector<std::string> absent; // texts the output must not hold
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CliCase &c, std::ostream *out)
{
    *out << c.name;
}

// The digits argument is a minimum width padded with zeros, so cli_hex(3, 4) gives "0x0003"; a
// wider value is printed in full. The calls here use 2 for the header checksum and 4 for the
// global one.
std::string cli_hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Here expected is the sum worked out from the image's bytes and found is the one stored in its
// header. Swapping the two would go unnoticed in the OK lines, where they are equal, but would
// break the BAD ones.
std::string cli_checksum_line(const std::string &file, const char *check, bool good,
                              unsigned expected, unsigned found, int digits)
{
    return file + ": " + check + (good ? ": OK" : ": BAD") + " expected " +
           cli_hex(expected, digits) + " found " + cli_hex(found, digits);
}

// The front image is taken by value, so the caller's image stays unchanged and the same image can
// supply both the front and the tail.
ImageBytes cli_concat(ImageBytes front, const ImageBytes &back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// The sums are computed from the generated images rather than written out as constants, so the
// expected checksum lines follow any change in how the images are built.
std::vector<CliCase> cli_cases()
{
    // 64 KiB, MBC1+RAM+BATTERY, 8 KiB of RAM: the client's usual pair of dumps.
    const ImageBytes rom = test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000);
    // Cases hold file contents as strings, which lets them cut, double or extend this image with
    // plain string operations.
    const std::string good = test_image_text(rom);
    const unsigned header_sum = test_rom_header_checksum(rom);
    const unsigned global_sum = test_rom_global_checksum(rom);

    ImageBytes bad_header = rom;
    // Flipping all bits of the stored header checksum makes the found value header_sum ^ 0xFF,
    // while the expected value remains header_sum.
    bad_header[0x14D] ^= 0xFF;
    test_rom_seal_global(&bad_header); // so that only the header checksum is off

    ImageBytes bad_body = rom;
    // This byte lies beyond the header, so the header checksum still passes. The stored global
    // checksum is deliberately not resealed: it stays global_sum while the sum of the bytes has
    // changed.
    bad_body[0x4000] ^= 0x10;

    // Fifteen letters and the byte 0x80 make a 16-byte title, whose last byte must come out as the
    // four visible characters \x80.
    ImageBytes cgb_title = test_rom_build("ABCDEFGHIJKLMNO\x80", 0x00, 0x00, 0x00, 0x8000);
    ImageBytes unknown_codes = test_rom_build("ODD", 0x20, 0x30, 0x09, 0x8000);
    ImageBytes no_ram = test_rom_build("PLAIN", 0x00, 0x00, 0x00, 0x8000);
    // The RAM size code is 0x00 as in no_ram, yet a save of 512 bytes is expected: the cartridge
    // type has to decide, not the code alone.
    ImageBytes mbc2 = test_rom_build("NIBBLES", 0x06, 0x00, 0x00, 0x8000);

    const std::string sizes_64k = "expected 65536 (ROM size code 0x01)";
    const std::string beside = "(name it on the command line or keep the .gb of the same "
                               "name beside the save), cannot check size";
    // The colon before and the space after pin these to the status column, so the same words
    // inside a detail text do not match.
    const std::vector<std::string> no_failure = {": BAD ", ": ERROR "};

    // The sizes follow from the 65536-byte image. Doubled, it is 131072 bytes and its tail repeats
    // the start, hence over-read; 1000 repeated bytes give 66536 and count as over-read too. A
    // tail of 4096 foreign bytes gives 69632 and is merely long. Cut to 40000 bytes, the image
    // fails both the size and the global checksum, so two failures are counted. A cut at 0x14F
    // leaves 335 bytes, one fewer than a header needs.
    return {
        {"GoodRom",
         {{"good.gb", good}},
         {"good.gb"},
         0,
         {"good.gb: title: INFO \"CHECK TEST\"",
          "good.gb: type: INFO 0x03 MBC1+RAM+BATTERY",
          "good.gb: rom-size: INFO 0x01 64KByte (4 banks), 65536 bytes",
          "good.gb: ram-size: INFO 0x02 8 KBytes, 8192 bytes",
          cli_checksum_line("good.gb", "header-checksum", true, header_sum, header_sum, 2),
          cli_checksum_line("good.gb", "global-checksum", true, global_sum, global_sum, 4),
          "good.gb: size: OK exact 65536 bytes, " + sizes_64k,
          "good.gb: result: OK every check passed"},
         {": BAD ", ": ERROR ", ": SKIP "}},
        {"BadHeaderChecksum",
         {{"bad.gb", test_image_text(bad_header)}},
         {"bad.gb"},
         1,
         {cli_checksum_line("bad.gb", "header-checksum", false, header_sum, header_sum ^ 0xFF, 2),
          "bad.gb: result: BAD 1 check failed"},
         {"global-checksum: BAD"}},
        {"BadGlobalChecksum",
         {{"bad.gb", test_image_text(bad_body)}},
         {"bad.gb"},
         1,
         {cli_checksum_line("bad.gb", "header-checksum", true, header_sum, header_sum, 2),
          cli_checksum_line("bad.gb", "global-checksum", false,
                            test_rom_global_checksum(bad_body), global_sum, 4),
          "bad.gb: size: OK exact 65536 bytes, " + sizes_64k,
          "bad.gb: result: BAD 1 check failed"},
         {}},
        {"ShortRom",
         {{"short.gb", good.substr(0, 40000)}},
         {"short.gb"},
         1,
         {"short.gb: size: BAD short 40000 bytes, " + sizes_64k,
          "short.gb: result: BAD 2 checks failed"},
         {}},
        {"OverReadRom",
         {{"wrapped.gb", good + good}},
         {"wrapped.gb"},
         1,
         {"wrapped.gb: size: BAD over-read 131072 bytes, " + sizes_64k +
              "; the bytes from 65536 on repeat the start: the reader went on past the end; "
              "the first 65536 bytes pass the global checksum",
          "wrapped.gb: result: BAD 2 checks failed"},
         {}},
        {"OverReadOfABadRom",
         {{"wrapped.gb", test_image_text(cli_concat(bad_body, ImageBytes(bad_body.begin(),
                                                                         bad_body.begin() + 1000)))}},
         {"wrapped.gb"},
         1,
         {"wrapped.gb: size: BAD over-read 66536 bytes, " + sizes_64k +
          "; the bytes from 65536 on repeat the start: the reader went on past the end; "
          "the first 65536 bytes do not pass the global checksum either"},
         {}},
        {"LongRomWithForeignTail",
         {{"long.gb", good + std::string(4096, '\x5A')}},
         {"long.gb"},
         1,
         {"long.gb: size: BAD long 69632 bytes, " + sizes_64k},
         {"over-read"}},
        {"SaveBesideItsRom",
         {{"game.gb", good}, {"game.sav", std::string(8192, '\0')}},
         {"game.sav"},
         0,
         {"game.sav: size: OK exact 8192 bytes, expected 8192 (RAM size code 0x02 of game.gb)",
          "game.sav: result: OK every check passed"},
         no_failure},
        {"SaveTooShortForTheRomNamedBesideIt",
         {{"dump.gb", good}, {"other.sav", std::string(4096, '\x11')}},
         {"dump.gb", "other.sav"},
         1,
         {"dump.gb: result: OK every check passed",
          "other.sav: size: BAD short 4096 bytes, expected 8192 (RAM size code 0x02 of dump.gb)",
          "other.sav: result: BAD 1 check failed"},
         {}},
        {"SaveTooLong",
         {{"game.gb", good}, {"game.sav", std::string(32768, '\x11')}},
         {"game.sav"},
         1,
         {"game.sav: size: BAD long 32768 bytes, expected 8192 (RAM size code 0x02 of game.gb)"},
         {}},
        {"SaveOfACartridgeWithoutRam",
         {{"plain.gb", test_image_text(no_ram)}, {"plain.sav", std::string(8192, '\0')}},
         {"plain.sav"},
         1,
         {"plain.sav: size: BAD long 8192 bytes, expected 0 (RAM size code 0x00 of plain.gb)"},
         {}},
        {"SaveOfMbc2BuiltInRam",
         {{"nibbles.gb", test_image_text(mbc2)}, {"nibbles.sav", std::string(512, '\x0F')}},
         {"nibbles.gb", "nibbles.sav"},
         0,
         {"nibbles.gb: ram-size: INFO 0x00 512 bytes (nibbles), 512 bytes",
          "nibbles.sav: size: OK exact 512 bytes, expected 512 (RAM size code 0x00 of nibbles.gb)"},
         no_failure},
        {"SaveWithoutRom",
         {{"lone.sav", "abc"}},
         {"lone.sav"},
         0,
         {"lone.sav: size: SKIP 3 bytes; no ROM image to compare with " + beside,
          "lone.sav: crc32: INFO 352441c2",
          "lone.sav: sha1: INFO a9993e364706816aba3e25717850c26c9cd0d89d",
          "lone.sav: result: OK every check passed, 1 could not run"},
         no_failure},
        {"OtherFileGetsDigestsOnly",
         {{"digits.bin", "123456789"}},
         {"digits.bin"},
         0,
         {"digits.bin: kind: SKIP not named .gb, .gbc or .sav: digests only",
          "digits.bin: crc32: INFO cbf43926",
          "digits.bin: sha1: INFO f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
         no_failure},
        {"UnknownCodesCannotBeSized",
         {{"odd.gb", test_image_text(unknown_codes)}},
         {"odd.gb"},
         0,
         {"odd.gb: type: INFO 0x20 Not found", "odd.gb: rom-size: INFO 0x30 Not found",
          "odd.gb: ram-size: INFO 0x09 Not found",
          "odd.gb: size: SKIP 32768 bytes; ROM size code 0x30 is unknown, cannot check size"},
         no_failure},
        {"TitleBytesShownSafely",
         {{"COLOUR.GBC", test_image_text(cgb_title)}},
         {"COLOUR.GBC"},
         0,
         {"COLOUR.GBC: title: INFO \"ABCDEFGHIJKLMNO\\x80\"",
          "COLOUR.GBC: size: OK exact 32768 bytes, expected 32768 (ROM size code 0x00)"},
         no_failure},
        {"TooSmallForAHeader",
         {{"tiny.gb", good.substr(0, 0x14F)}},
         {"tiny.gb"},
         2,
         {"tiny.gb: read: ERROR 335 bytes, too small to hold a header (336 bytes at least)",
          "tiny.gb: result: ERROR cannot be checked"},
         {"header-checksum"}},
        {"MissingFile",
         {},
         {"gone.gb"},
         2,
         {"gone.gb: read: ERROR cannot open: No such file or directory",
          "gone.gb: result: ERROR cannot be checked"},
         {}},
        {"UnreadableWinsOverBad",
         {{"bad.gb", test_image_text(bad_body)}},
         {"gone.sav", "bad.gb"}, // the failure after the error must not lower the status
         2,
         {"bad.gb: result: BAD 1 check failed", "gone.sav: result: ERROR cannot be checked"},
         {}},
    };
}

std::vector<std::string> cli_lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream stream(out);
    // getline drops the newline, and a final newline adds no empty entry. A blank line in the
    // output is kept as an empty string, which cli_line_split then rejects.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

struct CliLine {
    std::string file;
    std::string check;
    std::string status;
};

// Splits "FILE: CHECK: STATUS DETAIL"; false when the line has another form.
bool cli_line_split(const std::string &line, CliLine *parts)
{
    // For "good.gb: size: OK exact" the three positions are 7, 13 and 17. A missing separator
    // gives npos, and adding 2 to that wraps round to 1, so the later searches stay harmless; the
    // test below must still come before any substr. A file name that itself holds ": " would be
    // split too early.
    const std::size_t file_end = line.find(": ");
    const std::size_t check_end = line.find(": ", file_end + 2);
    const std::size_t status_end = line.find(' ', check_end + 2);
    if (file_end == std::string::npos || check_end == std::string::npos ||
        status_end == std::string::npos)
        return false;
    parts->file = line.substr(0, file_end);
    parts->check = line.substr(file_end + 2, check_end - file_end - 2);
    parts->status = line.substr(check_end + 2, status_end - check_end - 2);
    // Parts are already filled in at this point, so the caller may use them only when the result
    // is true.
    const bool check_is_a_word =
        !parts->check.empty() &&
        parts->check.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
    const char *statuses[] = {"OK", "BAD", "INFO", "SKIP", "ERROR"};
    return check_is_a_word &&
           std::find(std::begin(statuses), std::end(statuses), parts->status) != std::end(statuses);
}

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// The test name also names the scratch folder, so each caller passes a different one.
CliRun cli_run(const std::string &test_name, const std::vector<CliFile> &files,
               const std::vector<std::string> &args)
{
    const std::string dir = scratch_make(test_name);
    for (const CliFile &file : files)
        file_write(dir + "/" + file.name, file.bytes);
    std::vector<std::string> argv = {path_quorvantil_check()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The arguments are bare file names, as the expected output lines show, so the child is given
    // the folder they were written to.
    Child child = child_start(argv, dir);
    const int status = child_wait_exit(child, check_time_limit);
    // Removal has to wait until the child has exited, since it reads its files from here.
    scratch_remove(dir);
    return {status, child.out, child.err};
}

class CheckCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(CheckCli, PrintsItsLinesAndExitStatus)
{
    const CliCase &c = GetParam();
    const CliRun run = cli_run("CheckCli" + c.name, c.files, c.args);
    EXPECT_EQ(run.status, c.exit_status) << run.out;
    const std::vector<std::string> lines = cli_lines(run.out);
    // Whole lines are compared but in no particular order, and extra lines are allowed.
    for (const std::string &expected : c.lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << "missing line: " << expected << "\nin:\n" << run.out;
    for (const std::string &text : c.absent)
        EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\nin:\n" << run.out;
    // Even an unreadable file is reported on standard output, so nothing may appear here in any
    // case.
    EXPECT_EQ(run.err, "");

    // Every line is FILE: CHECK: STATUS DETAIL for one of the files named,
    // and each file ends with its result line.
    std::vector<std::string> results;
    for (const std::string &line : lines) {
        CliLine parts;
        // A malformed line ends the test at once, because its parts could not be relied on below.
        ASSERT_TRUE(cli_line_split(line, &parts)) << line;
        // A ROM found beside a save must not get lines of its own: for game.sav, the name game.gb
        // may appear only within the detail.
        EXPECT_NE(std::find(c.args.begin(), c.args.end(), parts.file), c.args.end()) << line;
        if (parts.check == "result")
            results.push_back(parts.file);
    }
    // Comparing the whole lists demands one result per argument, in command-line order, with an
    // unreadable file included.
    EXPECT_EQ(results, c.args);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckCli, ::testing::ValuesIn(cli_cases()),
                         [](const ::testing::TestParamInfo<CliCase> &info) {
                             // GoogleTest needs these names to be unique and made of letters,
                             // digits and underscores only.
                             return info.param.name;
                         });

TEST(CheckCliUsage, WithoutFilesShowsUsageAndFails)
{
    const CliRun run = cli_run("CheckCliUsage", {}, {});
    EXPECT_EQ(run.status, 2);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the usage text open.
    EXPECT_EQ(run.out.rfind("usage: quorvantil-check FILE...\n", 0), 0u) << run.out;
}

TEST(CheckCliUsage, HelpShowsUsageAndSucceeds)
{
    const CliRun run = cli_run("CheckCliHelp", {}, {"--help"});
    // The same usage text is expected as without arguments; only the status tells a request for
    // help from a missing file list.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: quorvantil-check FILE...\n", 0), 0u) << run.out;
}

} // namespace
