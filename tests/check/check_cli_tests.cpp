// The real quorvantil-check program on image files and DATs the tests write
// into a scratch folder of their own: its lines, and its exit status.  Each
// case runs against the native program and, when the build was given one,
// against quorvantil-check.exe under Wine in a prefix of its own.
#include "check_images.h"
#include "e2e_session.h"
#include "e2e_support.h"
#include "safety_support.h"
#include "wine_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Wine starts slowly on a shared machine.
constexpr std::chrono::seconds check_time_limit{60};

// Comes from the build as a string literal. cli_wine_missing looks at its first character: a zero
// there means that no .exe was given, and the Wine runs are then skipped or, where Wine is
// required, failed.
constexpr char check_exe[] = QUORVANTIL_CHECK_EXE;

// Which build of the checker a case runs against. cli_run chooses the command and the environment
// by it, and the names of the tests end in _Native or _Wine accordingly.
enum class Target { native, wine };

// What cli_files_make puts at a file's path. The kinds other than plain show how the checker
// treats a path that is no ordinary small file: something to wait on, a folder, a link to a
// device, or a size past its limit.
enum class FileKind { plain, fifo, folder, link, sparse };

// One entry of a case's working folder. Only the field its kind uses is read: bytes for plain and
// link, sparse_size for sparse. A fifo or a folder needs neither.
struct CliFile {
    std::string name;
    std::string bytes;              // plain: the content; link: where it points
    FileKind kind = FileKind::plain;
    std::size_t sparse_size = 0;    // sparse: its size, all holes
};

// One run of the checker. The tables below fill it in by position, so the order of the fields
// cannot change without them. cli_run reads files and args; PrintsItsLinesAndExitStatus compares
// the output with the rest.
struct CliCase {
    std::string name;
    std::vector<CliFile> files;
    std::vector<std::string> args;
    int exit_status;
    // The order of these lines is not checked, and the output may hold more lines than the case
    // lists.
    std::vector<std::string> lines;  // each one a whole line of the output
    // Searched for as substrings of the whole output, so a status put here is ruled out for each
    // file of the run, not just for the one the case is about.
    std::vector<std::string> absent; // texts the output must not hold
};

using CliParam = std::tuple<CliCase, Target>;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the same namespace
// as the type it prints.
void PrintTo(Target target, std::ostream *out)
{
    *out << (target == Target::native ? "native quorvantil-check" : "quorvantil-check.exe under Wine");
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CliCase &c, std::ostream *out)
{
    *out << c.name;
}

std::string cli_hex(unsigned value, int digits)
{
    char text[16];
    // The * takes the width from digits: 7 with 4 digits gives 0x0007. The width only pads, so a
    // larger value keeps all its digits; a 32-bit value needs at most 11 characters with the
    // closing zero, which fits the 16 here.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// expected is the sum worked out from the bytes, found the one the header stores. A bit flipped in
// the body therefore changes the expected number and leaves the found one alone, as in
// BadGlobalChecksum.
std::string cli_checksum_line(const std::string &file, const char *check, bool good,
                              unsigned expected, unsigned found, int digits)
{
    return file + ": " + check + (good ? ": OK" : ": BAD") + " expected " +
           cli_hex(expected, digits) + " found " + cli_hex(found, digits);
}

std::string cli_repeat(const std::string &text, std::size_t times)
{
    std::string repeated;
    // The final length is known beforehand, so one allocation serves even the 400000 copies that
    // the dense DAT asks for.
    repeated.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// front is taken by value: the caller's bytes stay as they are, and the copy is what grows and is
// returned.
ImageBytes cli_concat(ImageBytes front, const ImageBytes &back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// The four digest lines a file's bytes call for.
std::vector<std::string> cli_digest_lines(const std::string &file, const std::string &bytes)
{
    std::vector<std::string> lines;
    // test_digest_hex knows the first digest as crc while the checker prints crc32, so only that
    // name is translated; the other three read the same in both places.
    for (const char *kind : {"crc", "md5", "sha1", "sha256"})
        lines.push_back(file + ": " + (std::string(kind) == "crc" ? "crc32" : kind) + ": INFO " +
                        test_digest_hex(kind, bytes));
    return lines;
}

std::vector<std::string> cli_join(std::vector<std::string> front, const std::vector<std::string> &back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// The header cases: fields, checksums, logo and size.
std::vector<CliCase> cli_rom_cases()
{
    // 64 KiB, MBC1+RAM+BATTERY, 8 KiB of RAM: the client's usual pair of dumps.
    const ImageBytes rom = test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000);
    const std::string good = test_image_text(rom);
    // Both sums come from the tests' support code, so the expected lines do not lean on the
    // arithmetic of the program under test.
    const unsigned header_sum = test_rom_header_checksum(rom);
    const unsigned global_sum = test_rom_global_checksum(rom);

    ImageBytes bad_header = rom;
    // The stored header sum becomes header_sum ^ 0xFF, which is the found value BadHeaderChecksum
    // expects. The header checksum does not count its own byte, so the expected value remains
    // header_sum.
    bad_header[0x14D] ^= 0xFF;
    test_rom_seal_global(&bad_header); // so that only the header checksum is off

    ImageBytes bad_body = rom;
    // One bit far behind the header, and not sealed again: the header checksum and the logo stay
    // right, while the sum of the bytes is off by 16 from the stored global checksum.
    bad_body[0x4000] ^= 0x10;

    ImageBytes bad_logo = rom;
    // 0x110 lies among the 48 logo bytes but before 0x134, where the header checksum's range
    // starts. That sum is still header_sum, and with the global one sealed again the logo is the
    // single check that fails.
    bad_logo[0x110] ^= 0x04; // one pixel of the logo
    test_rom_seal_global(&bad_logo);

    // The fields test_rom_build does not take are set by hand, one for each line that
    // HeaderFieldsDecoded expects. They lie within the header checksum's range, 0x134 to 0x14C, so
    // the image has to be sealed after the last of them.
    ImageBytes flags = test_rom_build("COLOUR ONLY", 0x1B, 0x00, 0x00, 0x8000);
    flags[0x143] = 0xC0;
    flags[0x144] = '0';
    flags[0x145] = '1';
    flags[0x146] = 0x03;
    flags[0x14A] = 0x01;
    flags[0x14B] = 0x33;
    flags[0x14C] = 0x01;
    test_rom_seal(&flags);

    // Fifteen letters fill 0x134 to 0x142, and the 0x80 lands on 0x143, where it is the CGB flag.
    // The title line has to show the letters without it.
    ImageBytes cgb_title = test_rom_build("ABCDEFGHIJKLMNO\x80", 0x00, 0x00, 0x00, 0x8000);
    // The codes 0x20, 0x30 and 0x09 are in none of the tables. Without a ROM size there is nothing
    // to compare the 32768 bytes with, so the size check is skipped and the status stays 0.
    ImageBytes unknown_codes = test_rom_build("ODD", 0x20, 0x30, 0x09, 0x8000);

    // Code 0x01 stands for twice the smallest ROM: 32768 << 1 = 65536.
    const std::string sizes_64k = "expected 65536 (ROM size code 0x01)";
    // Given as absent texts to cases that end with status 0: no check of any file in the run may
    // fail or break off.
    const std::vector<std::string> no_failure = {": BAD ", ": ERROR "};

    // The odd sizes are made from the 65536-byte image. Cut to 40000 it is short, doubled to
    // 131072 it repeats from the start, bad_body with its first 1000 bytes again is 66536, and
    // 4096 foreign bytes make 69632, which is merely long. The cut and the doubled image fail two
    // checks, size and global checksum, since the sum runs over other bytes than it was made for.
    // 0x14F is 335 bytes, one under the 336 a header needs, and ends in status 2.
    return {
        {"GoodRom",
         {{"good.gb", good}},
         {"good.gb"},
         0,
         cli_join({"good.gb: title: INFO \"CHECK TEST\"",
                   "good.gb: type: INFO 0x03 MBC1+RAM+BATTERY",
                   "good.gb: rom-size: INFO 0x01 64KByte (4 banks), 65536 bytes",
                   "good.gb: ram-size: INFO 0x02 8 KBytes, 8192 bytes",
                   "good.gb: cgb: INFO 0x00 no CGB functions",
                   "good.gb: sgb: INFO 0x00 no SGB functions",
                   "good.gb: licensee: INFO old 0x00",
                   "good.gb: version: INFO 0x00 mask ROM version 0",
                   "good.gb: destination: INFO 0x00 Japan (and possibly overseas)",
                   "good.gb: logo: OK the 48 bytes at 0x104-0x133 are the boot logo",
                   cli_checksum_line("good.gb", "header-checksum", true, header_sum, header_sum, 2),
                   cli_checksum_line("good.gb", "global-checksum", true, global_sum, global_sum, 4),
                   "good.gb: size: OK exact 65536 bytes, " + sizes_64k,
                   "good.gb: result: OK every check passed"},
                  cli_digest_lines("good.gb", good)),
         {": BAD ", ": ERROR ", ": SKIP ", ": dat: "}},
        {"HeaderFieldsDecoded",
         {{"colour.gbc", test_image_text(flags)}},
         {"colour.gbc"},
         0,
         {"colour.gbc: title: INFO \"COLOUR ONLY\"",
          "colour.gbc: cgb: INFO 0xC0 CGB only",
          "colour.gbc: sgb: INFO 0x03 SGB functions",
          "colour.gbc: licensee: INFO old 0x33 (see the new code), new \"01\"",
          "colour.gbc: version: INFO 0x01 mask ROM version 1",
          "colour.gbc: destination: INFO 0x01 overseas only",
          "colour.gbc: result: OK every check passed"},
         no_failure},
        {"BadLogo",
         {{"dirty.gb", test_image_text(bad_logo)}},
         {"dirty.gb"},
         1,
         {"dirty.gb: logo: BAD 1 of the 48 bytes at 0x104-0x133 differ from the boot logo, the "
          "first at 0x110: a dirty contact, or no licensed cartridge; the console will not "
          "start it",
          "dirty.gb: header-checksum: OK expected " + cli_hex(header_sum, 2) + " found " +
              cli_hex(header_sum, 2),
          "dirty.gb: result: BAD 1 check failed"},
         {}},
        {"BadHeaderChecksum",
         {{"bad.gb", test_image_text(bad_header)}},
         {"bad.gb"},
         1,
         {cli_checksum_line("bad.gb", "header-checksum", false, header_sum, header_sum ^ 0xFF, 2),
          "bad.gb: result: BAD 1 check failed"},
         {"global-checksum: BAD", "logo: BAD"}},
        {"BadGlobalChecksum",
         {{"bad.gb", test_image_text(bad_body)}},
         {"bad.gb"},
         1,
         {cli_checksum_line("bad.gb", "header-checksum", true, header_sum, header_sum, 2),
          cli_checksum_line("bad.gb", "global-checksum", false,
                            test_rom_global_checksum(bad_body), global_sum, 4) +
              ": a bad read, or a cartridge whose checksum was never right; dump it twice, or "
              "check it against a DAT (--dat), to tell",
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
         {"COLOUR.GBC: title: INFO \"ABCDEFGHIJKLMNO\"",
          "COLOUR.GBC: cgb: INFO 0x80 CGB enhanced, runs on the DMG too",
          "COLOUR.GBC: size: OK exact 32768 bytes, expected 32768 (ROM size code 0x00)"},
         no_failure},
        // The title ends before 0x143 only when its bit 7 is set.
        {"TitleEndsBeforeTheColourOnlyFlag",
         {{"only.gbc", test_image_text(test_rom_build("ABCDEFGHIJKLMNO\xC0", 0, 0, 0, 0x8000))}},
         {"only.gbc"},
         0,
         {"only.gbc: title: INFO \"ABCDEFGHIJKLMNO\"", "only.gbc: cgb: INFO 0xC0 CGB only"},
         no_failure},
        {"TitleOfSixteenCharactersWithoutAFlag",
         {{"long.gb", test_image_text(test_rom_build("ABCDEFGHIJKLMNOP", 0, 0, 0, 0x8000))}},
         {"long.gb"},
         0,
         {"long.gb: title: INFO \"ABCDEFGHIJKLMNOP\""},
         no_failure},
        {"StrayHighByteInTheTitleIsShownEscaped",
         {{"stray.gb", test_image_text(test_rom_build("CAF\xC9 OLE", 0, 0, 0, 0x8000))}},
         {"stray.gb"},
         0,
         {"stray.gb: title: INFO \"CAF\\xC9 OLE\""},
         no_failure},
        {"TooSmallForAHeader",
         {{"tiny.gb", good.substr(0, 0x14F)}},
         {"tiny.gb"},
         2,
         cli_join({"tiny.gb: read: ERROR 335 bytes, too small to hold a header (336 bytes at least)",
                   "tiny.gb: result: ERROR cannot be checked"},
                  cli_digest_lines("tiny.gb", good.substr(0, 0x14F))),
         {"header-checksum"}},
    };
}

// Saves against their ROM images.
std::vector<CliCase> cli_save_cases()
{
    // RAM size code 0x02 means 8192 bytes, the number that the size lines for this image's saves
    // expect.
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    const std::string no_ram = test_image_text(test_rom_build("PLAIN", 0x00, 0x00, 0x00, 0x8000));
    // MBC2 has its RAM on the chip, so RAM code 0x00 still means 512 bytes here, while the same
    // code on type 0x00 means none.
    const std::string mbc2 = test_image_text(test_rom_build("NIBBLES", 0x06, 0x00, 0x00, 0x8000));
    // Its RAM is 32768 bytes, four times the save it is named beside. Were that save matched with
    // this ROM and not with the one of its own name, the size line would say short.
    const std::string big_ram = test_image_text(test_rom_build("BIG", 0x1B, 0x00, 0x03, 0x8000));
    // Types 0x10 and 0x0F have a timer, 0x13 has none. clock_ram and mbc3_ram share RAM code 0x02,
    // so for two saves of 8240 bytes the type alone decides: RAM and footer for the first, too
    // long for the second.
    const std::string clock_ram = test_image_text(test_rom_build("CLOCK", 0x10, 0x00, 0x02, 0x8000));
    const std::string clock_only = test_image_text(test_rom_build("CLOCK", 0x0F, 0x00, 0x00, 0x8000));
    const std::string mbc3_ram = test_image_text(test_rom_build("NOCLOCK", 0x13, 0x00, 0x02, 0x8000));
    // The end of the size line for a save whose ROM cannot be found; it says where the checker
    // looks for one.
    const std::string beside = "(name it on the command line or keep the .gb of the same "
                               "name beside the save), cannot check size";
    const std::vector<std::string> no_failure = {": BAD ", ": ERROR "};
    // A save goes with the ROM of its own name beside it, even when only the save is on the
    // command line; failing that, with the one ROM named there. On 8192 bytes of RAM a clock
    // footer of 48 or 44 bytes makes 8240 or 8236 and passes, while 47 makes 8239 and is long. An
    // empty save passes for a cartridge without RAM and fails for one that has it.
    return {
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
        // The ROM of the save's own name, beside it in another case, is the
        // one it was dumped with: the only other ROM named does not count.
        {"SaveGoesWithTheRomOfItsNameOverTheOnlyRomNamed",
         {{"Game.GBC", good}, {"big.gb", big_ram}, {"game.sav", std::string(8192, '\x22')}},
         {"big.gb", "game.sav"},
         0,
         {"game.sav: size: OK exact 8192 bytes, expected 8192 (RAM size code 0x02 of Game.GBC)",
          "game.sav: result: OK every check passed"},
         {"of big.gb"}},
        {"SaveTooLong",
         {{"game.gb", good}, {"game.sav", std::string(32768, '\x11')}},
         {"game.sav"},
         1,
         {"game.sav: size: BAD long 32768 bytes, expected 8192 (RAM size code 0x02 of game.gb)"},
         {}},
        {"EmptySaveIsBad",
         {{"game.gb", good}, {"game.sav", ""}},
         {"game.gb", "game.sav"},
         1,
         {"game.gb: result: OK every check passed",
          "game.sav: size: BAD empty: 0 bytes, no save was dumped",
          "game.sav: result: BAD 1 check failed"},
         {}},
        // Homebrew databases ship such files: nothing to dump, nothing lost.
        {"EmptySaveOfACartridgeWithoutRamIsRight",
         {{"plain.gb", no_ram}, {"plain.sav", ""}},
         {"plain.sav"},
         0,
         {"plain.sav: size: OK exact 0 bytes, expected 0 (RAM size code 0x00 of plain.gb)"},
         {}},
        {"SaveOfACartridgeWithoutRam",
         {{"plain.gb", no_ram}, {"plain.sav", std::string(8192, '\0')}},
         {"plain.sav"},
         1,
         {"plain.sav: size: BAD long 8192 bytes, expected 0 (RAM size code 0x00 of plain.gb)"},
         {}},
        {"SaveOfMbc2BuiltInRam",
         {{"nibbles.gb", mbc2}, {"nibbles.sav", std::string(512, '\x0F')}},
         {"nibbles.gb", "nibbles.sav"},
         0,
         {"nibbles.gb: ram-size: INFO 0x00 512 bytes (nibbles), 512 bytes",
          "nibbles.sav: size: OK exact 512 bytes, expected 512 (RAM size code 0x00 of nibbles.gb)"},
         no_failure},
        // Emulators append the clock's state to saves of MBC3+TIMER cartridges.
        {"SaveWithA48ByteClockFooter",
         {{"clock.gb", clock_ram}, {"clock.sav", std::string(8192 + 48, '\x33')}},
         {"clock.sav"},
         0,
         {"clock.sav: size: OK 8192 bytes of save RAM and a 48-byte clock footer",
          "clock.sav: result: OK every check passed"},
         no_failure},
        {"SaveWithA44ByteClockFooter",
         {{"clock.gb", clock_ram}, {"clock.sav", std::string(8192 + 44, '\x33')}},
         {"clock.sav"},
         0,
         {"clock.sav: size: OK 8192 bytes of save RAM and a 44-byte clock footer"},
         no_failure},
        {"ClockFooterAloneOfATimerCartridgeWithoutRam",
         {{"clock.gb", clock_only}, {"clock.sav", std::string(48, '\x33')}},
         {"clock.sav"},
         0,
         {"clock.sav: size: OK 0 bytes of save RAM and a 48-byte clock footer"},
         no_failure},
        {"ClockFooterOfAnyOtherLengthIsLong",
         {{"clock.gb", clock_ram}, {"clock.sav", std::string(8192 + 47, '\x33')}},
         {"clock.sav"},
         1,
         {"clock.sav: size: BAD long 8239 bytes, expected 8192 (RAM size code 0x02 of clock.gb)"},
         {}},
        {"ClockFooterOnACartridgeWithoutAClockIsLong",
         {{"noclock.gb", mbc3_ram}, {"noclock.sav", std::string(8192 + 48, '\x33')}},
         {"noclock.sav"},
         1,
         {"noclock.sav: size: BAD long 8240 bytes, expected 8192 (RAM size code 0x02 of "
          "noclock.gb)"},
         {}},
        {"SaveWithoutRom",
         {{"lone.sav", "abc"}},
         {"lone.sav"},
         0,
         {"lone.sav: size: SKIP 3 bytes; no ROM image to compare with " + beside,
          "lone.sav: crc32: INFO 352441c2", "lone.sav: md5: INFO 900150983cd24fb0d6963f7d28e17f72",
          "lone.sav: sha1: INFO a9993e364706816aba3e25717850c26c9cd0d89d",
          "lone.sav: sha256: INFO ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          "lone.sav: result: OK every check passed, 1 could not run"},
         no_failure},
        {"SaveBesideAFifoNamedLikeItsRom",
         {{"game.gb", "", FileKind::fifo}, {"game.sav", std::string(8192, '\0')}},
         {"game.sav"},
         0,
         {"game.sav: size: SKIP 8192 bytes; game.gb holds no readable header (not a regular file "
          "(a FIFO)), cannot check size"},
         no_failure},
    };
}

// Files that are not images, or that must not be read.
std::vector<CliCase> cli_file_cases()
{
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    ImageBytes bad_body = test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000);
    // Gives bad.gb one failed check, which alone would mean status 1. It runs after a file that
    // cannot be opened, whose status 2 has to stand.
    bad_body[0x4000] ^= 0x10;
    const std::vector<std::string> no_failure = {": BAD ", ": ERROR "};
    // A path that cannot be read ends in status 2, and the files named after it are still checked.
    // The sparse file is (64 << 20) + 1 = 67108865 bytes, one past the limit, and its absent crc32
    // line shows that it was not read. The last case makes no file at all: the name with its line
    // feed and escape is what matters, and the error lines have to carry it.
    return {
        {"OtherFileGetsDigestsOnly",
         {{"digits.bin", "123456789"}},
         {"digits.bin"},
         0,
         {"digits.bin: kind: SKIP not named .gb, .gbc or .sav: digests only",
          "digits.bin: crc32: INFO cbf43926", "digits.bin: md5: INFO 25f9e794323b453885f5181f1b624d0b",
          "digits.bin: sha1: INFO f7c3bc1d808e04732adf679965ccc34ca7ae3441",
          "digits.bin: sha256: INFO 15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
         no_failure},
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
        // With no writer, a FIFO that is opened the blocking way stops the
        // program for good: the case's time limit catches that.
        {"FifoIsNotRead",
         {{"pipe.gb", "", FileKind::fifo}, {"good.gb", good}},
         {"pipe.gb", "good.gb"},
         2,
         {"pipe.gb: read: ERROR not a regular file (a FIFO)",
          "pipe.gb: result: ERROR cannot be checked", "good.gb: result: OK every check passed"},
         {}},
        {"DeviceIsNotRead",
         {{"zero.gb", "/dev/zero", FileKind::link}},
         {"zero.gb"},
         2,
         {"zero.gb: read: ERROR not a regular file (a character device)"},
         {}},
        {"FolderIsNotRead",
         {{"dumps.gb", "", FileKind::folder}},
         {"dumps.gb"},
         2,
         {"dumps.gb: read: ERROR not a regular file (a folder)"},
         {}},
        {"FileAboveTheBoundIsNotRead",
         {{"huge.gb", "", FileKind::sparse, (std::size_t(64) << 20) + 1}},
         {"huge.gb"},
         2,
         {"huge.gb: read: ERROR too large: more than 67108864 bytes (64 MiB)"},
         {": crc32: "}},
        // A name that holds a line feed and a terminal escape cannot forge a
        // line nor drive the terminal.
        {"ControlCharactersInNamesAreEscaped",
         {},
         {"gone\n.gb: result: OK every check passed\x1b[2J.gb"},
         2,
         {"gone\\x0A.gb: result: OK every check passed\\x1B[2J.gb: result: ERROR cannot be "
          "checked"},
         {"\x1b", "\n.gb: result: "}},
    };
}

// "line L, column C: " of the first `mark` in `text`.
std::string cli_place_of(const std::string &text, const std::string &mark)
{
    // The mark must occur in text, since the count below runs up to this position and npos would
    // send it past the end. The first occurrence is taken, so a mark has to be long enough to fit
    // one entry only.
    const std::size_t at = text.find(mark);
    const std::size_t line_start = text.rfind('\n', at);
    // Columns start at 1. In a text of ab, a line feed and cd, the mark d is at 4 and the line
    // feed at 2, so the column is 2. On the first line there is no line feed to subtract, and
    // position 0 is column 1.
    const std::size_t column = line_start == std::string::npos ? at + 1 : at - line_start;
    // The line is one more than the line feeds before the mark. Bytes are counted, which is the
    // same as characters in the ASCII texts built here.
    return "line " + std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n')) +
           ", column " + std::to_string(column) + ": ";
}

// A published DAT with a few malformed entries among good ones, as
// libretro's are (a CRC32 of nine digits, a rom without a size, a game
// without a name), given with a second DAT: each malformed entry is one
// WARN line, and both DATs still serve.
CliCase cli_malformed_entries_case(const std::string &name, bool cmpro)
{
    // good.gb is listed only in the DAT with the malformed entries and other.gb only in the second
    // one, so the two OK lines show that each DAT was used.
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    const std::string other = test_image_text(test_rom_build("OTHER", 0x00, 0x00, 0x00, 0x8000));
    const std::string crc = test_digest_hex("crc", good), sha1 = test_digest_hex("sha1", good);
    // Both forms hold the same things in the same order: a header, a CRC32 of nine digits, a rom
    // without a size, a game without a name, and one sound entry. The expected warnings therefore
    // differ only in their places and in how an element is written.
    const std::string text =
        cmpro ? "clrmamepro ( name \"Mixed\" )\n"
                "game ( name \"Hack\" rom ( name \"h.gb\" size 32768 crc 2ADC33EAA ) )\n"
                "game ( name \"Rumble\" rom ( name \"r.gb\" crc 01234567 ) )\n"
                "game ( rom ( name \"x.gb\" size 1 crc 01234567 ) )\n"
                "game ( name \"Good\" rom ( name \"g.gb\" size 65536 crc " + crc + " sha1 " +
                    sha1 + " ) )\n"
              : "<?xml version=\"1.0\"?>\n<datafile><header><name>Mixed</name></header>\n"
                "<game name=\"Hack\"><rom name=\"h.gb\" size=\"32768\" crc=\"2ADC33EAA\"/></game>\n"
                "<game name=\"Rumble\"><rom name=\"r.gb\" crc=\"01234567\"/></game>\n"
                "<game><rom name=\"x.gb\" size=\"1\" crc=\"01234567\"/></game>\n"
                "<game name=\"Good\"><rom name=\"g.gb\" size=\"65536\" crc=\"" + crc +
                    "\" sha1=\"" + sha1 + "\"/></game>\n</datafile>\n";
    const std::string warn = "mixed.dat: dat: WARN ";
    // Each warning points at the fault: at the value for a bad digest, at the word rom for a
    // missing size, at the word game for a missing name. The XML marks leave out the opening
    // bracket because the column is that of the element's name. Malformed entries are warnings, so
    // the status stays 0.
    return {name,
            {{"good.gb", good}, {"other.gb", other}, {"mixed.dat", text},
             {"b.dat", test_dat_text("DAT B", {{"Other", other}})}},
            {"--dat", "mixed.dat", "--dat", "b.dat", "good.gb", "other.gb"},
            0,
            {warn + cli_place_of(text, "2ADC33EAA") +
                 "crc \"2ADC33EAA\" is not 8 hex digits; that rom of \"Hack\" is left out",
             warn + cli_place_of(text, cmpro ? "rom ( name \"r.gb" : "rom name=\"r.gb") +
                 (cmpro ? "rom" : "<rom>") + " without a size in \"Rumble\"; left out",
             warn + cli_place_of(text, cmpro ? "game ( rom" : "game><rom") +
                 (cmpro ? "game" : "<game>") + " without a name; left out with its roms",
             "good.gb: dat: OK \"Good\" (Mixed)", "other.gb: dat: OK \"Other\" (DAT B)",
             "good.gb: result: OK every check passed"},
            {": ERROR ", ": SKIP "}};
}

// A DAT of malformed entries by the thousand says the first hundred and
// counts the rest.
CliCase cli_many_malformed_case()
{
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    return {"DatManyMalformedEntries",
            {{"good.gb", good},
             {"many.dat", "<datafile>\n" + cli_repeat("<game name=\"Bad\"><rom size=\"1\" "
                                                       "crc=\"xyz\"/></game>\n", 1500) +
                              "<game name=\"Good\"><rom size=\"65536\" crc=\"" +
                              test_digest_hex("crc", good) + "\"/></game>\n</datafile>\n"}},
            {"--dat", "many.dat", "good.gb"},
            0,
            {"many.dat: dat: WARN line 101, column 37: crc \"xyz\" is not 8 hex digits; that rom "
             "of \"Bad\" is left out",
             "many.dat: dat: WARN and 1400 more malformed entries left out",
             "good.gb: dat: OK \"Good\" (many.dat)"},
            {"line 102, column"}};
}

// DATs made from the tests' own images.
std::vector<CliCase> cli_dat_cases()
{
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    const std::string other = test_image_text(test_rom_build("OTHER", 0x00, 0x00, 0x00, 0x8000));
    // Left out of the shared DAT below, so that looking it up there finds nothing.
    const std::string third = test_image_text(test_rom_build("THIRD", 0x01, 0x00, 0x00, 0x8000));
    const std::string fourth = test_image_text(test_rom_build("FOURTH", 0x01, 0x00, 0x00, 0x8000));
    const std::string dat_name = "Test - Game Boy";
    // The ampersand is written as an entity, and good_ok expects it decoded. The last entry starts
    // with the same 65536 bytes as good and has one more, so a match has to rest on the whole
    // length.
    const std::string dat = test_dat_text(
        dat_name, {{"Other Game (Japan)", other},
                   {"Check &amp; Test (World) (Rev 1)", good},
                   {"Check Test (World) (Beta)", good + "x"}}); // same start, other size
    const std::string no_failure_lines = ": BAD ";
    const std::string good_ok = "good.gb: dat: OK \"Check & Test (World) (Rev 1)\" (Test - Game Boy)";

    ImageBytes damaged = test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000);
    // One flipped bit is enough to change the digests, so the lookup finds nothing. The global
    // checksum is off as well, and that is what makes the status 1, not the missing entry.
    damaged[0x8000] ^= 0x01;
    // A genuine cartridge whose own global checksum was never right.
    ImageBytes never_right = test_rom_build("NEVER RIGHT", 0x01, 0x01, 0x00, 0x10000);
    // 0x14F is the low byte of the big-endian checksum, so the stored number is the right one ^
    // 0x5A. It lies behind the header checksum's range, which leaves that check passing.
    never_right[0x14F] ^= 0x5A;
    const std::string odd = test_image_text(never_right);
    // Written as a BAD line. The warning case below cuts it at the five characters of the colon,
    // the space and BAD and puts WARN in their place, so both outcomes share the same numbers.
    const std::string odd_numbers = cli_checksum_line("odd.gb", "global-checksum", false,
                                                      test_rom_global_checksum(never_right),
                                                      test_rom_global_checksum(never_right) ^ 0x5A, 4);
    // A match on a strong digest turns a wrong global checksum into a warning and status 0; one on
    // CRC32 and MD5 alone leaves it BAD. The numbers in the errors follow from the texts: datafile
    // and 63 nested elements fill the 64 levels, so the next one starts at column 63 * 3 + 1 =
    // 190, and the dense DAT has 10 + 400000 * 4 + 11 = 1600021 bytes. A DAT that cannot be used
    // gives status 2, yet the images are still checked.
    return {
        {"WrongGlobalChecksumThatADatConfirmsIsAWarning",
         {{"odd.gb", odd}, {"nointro.dat", test_dat_text(dat_name, {{"Never Right (World)", odd}})}},
         {"--dat", "nointro.dat", "odd.gb"},
         0,
         {odd_numbers.substr(0, odd_numbers.find(": BAD")) + ": WARN" +
              odd_numbers.substr(odd_numbers.find(": BAD") + 5) +
              "; the cartridge's own checksum is wrong, but the image is \"Never Right (World)\" "
              "(Test - Game Boy) on every digest the DAT lists",
          "odd.gb: dat: OK \"Never Right (World)\" (Test - Game Boy)",
          "odd.gb: result: OK every check passed, 1 warning"},
         {": BAD "}},
        // CRC32 and MD5 alone are no proof against a bad read.
        {"WrongGlobalChecksumWithoutAStrongDigestStaysBad",
         {{"odd.gb", odd},
          {"weak.dat", test_dat_text(dat_name, {{"Never Right (World)", odd, {"crc", "md5"}}})}},
         {"--dat", "weak.dat", "odd.gb"},
         1,
         {odd_numbers + ": a bad read, or a cartridge whose checksum was never right; dump it "
                        "twice, or check it against a DAT (--dat), to tell",
          "odd.gb: dat: OK \"Never Right (World)\" (Test - Game Boy)",
          "odd.gb: result: BAD 1 check failed"},
         {": WARN "}},
        {"WrongGlobalChecksumWithoutADatIsBad",
         {{"odd.gb", odd}},
         {"odd.gb"},
         1,
         {odd_numbers + ": a bad read, or a cartridge whose checksum was never right; dump it "
                        "twice, or check it against a DAT (--dat), to tell",
          "odd.gb: result: BAD 1 check failed"},
         {": WARN "}},
        {"DatMatch",
         {{"good.gb", good}, {"nointro.dat", dat}},
         {"--dat", "nointro.dat", "good.gb"},
         0,
         {good_ok, "good.gb: result: OK every check passed"},
         {": BAD ", ": ERROR "}},
        {"DatCrcMatchWithAnotherDigestDifferentIsBad",
         {{"good.gb", good},
          {"altered.dat",
           test_dat_text(dat_name, {{"Check Test (World)", good, {"crc", "md5", "sha1"}, "sha1"}})}},
         {"good.gb", "--dat", "altered.dat"},
         1,
         {"good.gb: dat: BAD matches \"Check Test (World)\" (Test - Game Boy) by size and crc32, "
          "but its sha1 differs",
          "good.gb: result: BAD 1 check failed"},
         {": dat: OK"}},
        {"DatNoMatchIsNoFailure",
         {{"third.gb", third}, {"nointro.dat", dat}},
         {"--dat", "nointro.dat", "third.gb"},
         0,
         {"third.gb: dat: INFO not in Test - Game Boy", "third.gb: result: OK every check passed"},
         {": BAD "}},
        {"DatOnADamagedDumpFindsNothing",
         {{"damaged.gb", test_image_text(damaged)}, {"nointro.dat", dat}},
         {"--dat=nointro.dat", "damaged.gb"},
         1, // its global checksum
         {"damaged.gb: dat: INFO not in Test - Game Boy"},
         {}},
        {"DatOverReadNamesTheGameOfItsFirstPart",
         {{"wrapped.gb", good + good}, {"nointro.dat", dat}},
         {"--dat", "nointro.dat", "wrapped.gb"},
         1,
         {"wrapped.gb: dat: INFO not in Test - Game Boy; the first 65536 bytes are \"Check & "
          "Test (World) (Rev 1)\" (Test - Game Boy)"},
         {}},
        {"DatsTwoOfThem",
         {{"good.gb", good}, {"other.gb", other}, {"third.gb", third},
          {"a.dat", test_dat_text("DAT A", {{"Good", good}})},
          {"b.dat", test_dat_text("DAT B", {{"Other", other}, {"Good Again", good}})}},
         {"--dat", "a.dat", "--dat", "b.dat", "good.gb", "other.gb", "third.gb"},
         0,
         {"good.gb: dat: OK \"Good\" (DAT A)", "other.gb: dat: OK \"Other\" (DAT B)",
          "third.gb: dat: INFO not in DAT A, DAT B"},
         {}},
        // Without a CRC32 an entry matches on all it lists or not at all.
        {"DatEntriesListingSomeDigests",
         {{"good.gb", good}, {"other.gb", other}, {"third.gb", third}, {"fourth.gb", fourth},
          {"some.dat",
           test_dat_text(dat_name, {{"Sha1 Only", good, {"sha1"}},
                                    {"Crc And Md5", other, {"crc", "md5"}},
                                    {"Crc And Bad Sha256", third, {"crc", "sha256"}, "sha256"},
                                    {"Sha1 And Bad Md5", fourth, {"md5", "sha1"}, "md5"}})}},
         {"--dat", "some.dat", "good.gb", "other.gb", "third.gb", "fourth.gb"},
         1,
         {"good.gb: dat: OK \"Sha1 Only\" (Test - Game Boy)",
          "other.gb: dat: OK \"Crc And Md5\" (Test - Game Boy)",
          "third.gb: dat: BAD matches \"Crc And Bad Sha256\" (Test - Game Boy) by size and "
          "crc32, but its sha256 differs",
          "fourth.gb: dat: INFO not in Test - Game Boy"},
         {}},
        {"DatEntryOfAnotherSizeIsNoMatch",
         {{"good.gb", good},
          {"sizes.dat", test_dat_text(dat_name, {{"Longer", good, {"crc", "md5", "sha1", "sha256"},
                                                  "", 1}})}},
         {"--dat", "sizes.dat", "good.gb"},
         0,
         {"good.gb: dat: INFO not in Test - Game Boy"},
         {}},
        // A name from the DAT is printed as safely as a file's.
        {"DatNamesWithControlCharacters",
         {{"good.gb", good},
          {"odd.dat", test_dat_text("Odd&#10;DAT", {{"Line&#10;good.gb: result: OK", good}})}},
         {"--dat", "odd.dat", "good.gb"},
         0,
         {"good.gb: dat: OK \"Line\\x0Agood.gb: result: OK\" (Odd\\x0ADAT)"},
         {}},
        // Nesting no DAT needs must not take the stack; the files are
        // still checked.
        {"DatNestedTooDeep",
         {{"good.gb", good},
          {"deep.dat", "<?xml version=\"1.0\"?>\n<datafile>\n" + cli_repeat("<a>", 60000) +
                           cli_repeat("</a>", 60000) + "\n</datafile>\n"}},
         {"--dat", "deep.dat", "good.gb"},
         2,
         {"deep.dat: dat: ERROR cannot parse: line 3, column 190: elements nested deeper than 64 "
          "levels",
          "good.gb: dat: SKIP no DAT could be read",
          "good.gb: result: OK every check passed, 1 could not run"},
         {}},
        // Tiny elements by the million would take many times the DAT's size.
        {"DatTooDenseForItsSize",
         {{"good.gb", good},
          {"dense.dat", "<datafile>" + cli_repeat("<a/>", 400000) + "</datafile>"}},
         {"--dat", "dense.dat", "good.gb"},
         2,
         {"dense.dat: dat: ERROR more elements, attributes and names than a DAT of 1600021 bytes "
          "holds: refused, to keep its memory within 6 times its size",
          "good.gb: result: OK every check passed, 1 could not run"},
         {}},
        {"DatMalformed",
         {{"good.gb", good},
          {"broken.dat", "<?xml version=\"1.0\"?>\n<datafile>\n\t<game name=\"A\">\n"
                         "\t\t<rom name=\"a.gb\" size=\"32768\" crc=\"01234567\"/>\n"
                         "\t</gmae>\n</datafile>\n"}},
         {"--dat", "broken.dat", "good.gb"},
         2,
         {"broken.dat: dat: ERROR cannot parse: line 5, column 8: invalid closing tag name",
          "good.gb: dat: SKIP no DAT could be read",
          "good.gb: result: OK every check passed, 1 could not run"},
         {}},
        {"DatCutShort",
         {{"good.gb", good}, {"cut.dat", dat.substr(0, dat.size() / 2)}, {"nointro.dat", dat}},
         {"--dat", "cut.dat", "--dat", "nointro.dat", "good.gb"},
         2,
         {"cut.dat: dat: ERROR cannot parse: line " +
              std::to_string(1 + std::count(dat.begin(), dat.begin() + dat.size() / 2, '\n')) +
              ", column " +
              std::to_string(dat.size() / 2 - dat.rfind('\n', dat.size() / 2 - 1)) +
              ": unexpected end of data",
          good_ok},
         {}},
        // Its one entry left out, the DAT lists nothing.
        {"DatValueThatIsNoDigest",
         {{"good.gb", good},
          {"typo.dat", "<datafile>\n<game name=\"A\"><rom size=\"32768\" crc=\"0123456\"/></game>\n"
                       "</datafile>"}},
         {"--dat", "typo.dat", "good.gb"},
         2,
         {"typo.dat: dat: WARN line 2, column 39: crc \"0123456\" is not 8 hex digits; that rom "
          "of \"A\" is left out",
          "typo.dat: dat: ERROR lists no ROM: no <game> holds a <rom> with a digest"},
         {}},
        cli_malformed_entries_case("MalformedEntriesLeftOutXml", false),
        cli_malformed_entries_case("MalformedEntriesLeftOutClrMamePro", true),
        cli_many_malformed_case(),
        {"DatMissing",
         {{"good.gb", good}},
         {"--dat", "gone.dat", "good.gb"},
         2,
         {"gone.dat: dat: ERROR cannot open: No such file or directory",
          "good.gb: dat: SKIP no DAT could be read"},
         {}},
        {"DatEmpty",
         {{"good.gb", good},
          {"empty.dat", ""},
          {"bare.dat", "<?xml version=\"1.0\"?>\n<datafile><header><name>Bare</name></header>"
                       "</datafile>\n"}},
         {"--dat", "empty.dat", "--dat", "bare.dat", "good.gb"},
         2,
         {"empty.dat: dat: ERROR empty file, no <datafile>",
          "bare.dat: dat: ERROR lists no ROM: no <game> holds a <rom> with a digest",
          "good.gb: dat: SKIP no DAT could be read"},
         {}},
    };
}

// ClrMamePro's text form: the same lookup and lines as the XML one.
std::vector<CliCase> cli_cmpro_cases()
{
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    const std::string other = test_image_text(test_rom_build("OTHER", 0x00, 0x00, 0x00, 0x8000));
    const std::string dat_name = "Test - Game Boy";
    ImageBytes never_right = test_rom_build("NEVER RIGHT", 0x01, 0x01, 0x00, 0x10000);
    // The low checksum byte is changed as in cli_dat_cases, so that the warning which a DAT match
    // brings can be seen with this text form too.
    never_right[0x14F] ^= 0x5A;
    const std::string odd = test_image_text(never_right);
    std::string upper_crc = test_digest_hex("crc", other);
    // The DAT lists this CRC32 in capitals, while the digests in the output are in small letters,
    // so the match shows that case does not count. toupper wants the value of an unsigned char,
    // hence the inner cast.
    for (char &c : upper_crc)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // What real DATs hold besides: a byte order mark, keys of other tools at
    // every level, groups within groups, a machine whose name comes after its
    // rom, escapes, a rom listing no digest.
    const std::string by_hand =
        "\xEF\xBB\xBF" "clrmamepro (\n\tdescription \"no name here\"\n\tforcemerging none\n)\n"
        "emulator ( name \"x\" extra ( nested ( deeper \"(\" ) ) )\n"
        "game ( name \"No Digest\" rom ( name \"n.gb\" size 32768 ) )\n"
        "machine (\n\trom ( name \"o.gb\" size 32768 crc " + upper_crc + " sha1 " +
        test_digest_hex("sha1", other) + " flags verified serial \"DMG-X\" )\n"
        "\tyear 1998\n\tname \"Late \\\\ Name \\\" Q\"\n\tdescription ( odd )\n)\n";
    // Stops before the place, so each case adds its own line, column and reason.
    const std::string cmpro_error = ": dat: ERROR cannot parse as a ClrMamePro DAT: ";
    // A name of 1 MiB over ten roms, each on a line of its own: every rom
    // holds a copy of the name, so the seventh takes the entries past six
    // times the DAT's size (and the floor) whatever an entry's own size.
    std::string long_name_dat = "game ( name \"" + std::string(1 << 20, 'N') + "\"\n";
    for (int rom = 0; rom < 10; ++rom)
        long_name_dat += "\trom ( size 1 crc 0000000" + std::to_string(rom) + " )\n";
    long_name_dat += ")\n";
    // The name after 2000 roms: refused at the game, once the name is known.
    std::string late_name_dat = "game (";
    for (int rom = 0; rom < 2000; ++rom)
        late_name_dat += " rom ( size 1 crc 00000000 )";
    late_name_dat += " name \"" + std::string(1 << 16, 'N') + "\" )\n";
    // The refusal quotes the DAT's size in bytes, so the expected text takes it from the string
    // itself and stays right if the loops above change.
    const auto too_dense = [](const std::string &text) {
        return "more roms and names than a DAT of " + std::to_string(text.size()) +
               " bytes holds: refused, to keep its memory within 6 times its size";
    };
    return {
        // Told apart by what it holds, whatever the file is called.
        {"ClrMameProDatMatch",
         {{"good.gb", good}, {"other.gb", other},
          {"nointro.xml", test_dat_cmpro_text(dat_name, {{"Other Game (Japan)", other},
                                                         {"Check \"Quoted\" Test", good}})}},
         {"--dat", "nointro.xml", "good.gb", "other.gb"},
         0,
         // The name's own quotes as \x22: the quote that ends it is the last.
         {"good.gb: dat: OK \"Check \\x22Quoted\\x22 Test\" (Test - Game Boy)",
          "other.gb: dat: OK \"Other Game (Japan)\" (Test - Game Boy)"},
         {": BAD ", ": ERROR "}},
        {"ClrMameProDatAsRealOnesAre",
         {{"other.gb", other}, {"hand.dat", by_hand}},
         {"--dat", "hand.dat", "other.gb"},
         0,
         {"other.gb: dat: OK \"Late \\x5C Name \\x22 Q\" (hand.dat)"},
         {": BAD ", ": ERROR "}},
        {"ClrMameProDatWithAnotherDigestDifferentIsBad",
         {{"good.gb", good},
          {"altered.dat", test_dat_cmpro_text(dat_name, {{"Check Test", good, {"crc", "md5", "sha1"},
                                                          "md5"}})}},
         {"--dat", "altered.dat", "good.gb"},
         1,
         {"good.gb: dat: BAD matches \"Check Test\" (Test - Game Boy) by size and crc32, but its "
          "md5 differs"},
         {}},
        {"WrongGlobalChecksumThatAClrMameProDatConfirmsIsAWarning",
         {{"odd.gb", odd}, {"odd.dat", test_dat_cmpro_text(dat_name, {{"Never Right", odd}})}},
         {"--dat", "odd.dat", "odd.gb"},
         0,
         {"odd.gb: dat: OK \"Never Right\" (Test - Game Boy)",
          "odd.gb: result: OK every check passed, 1 warning"},
         {": BAD "}},
        {"ClrMameProDatsMalformed",
         {{"good.gb", good},
          {"open.dat", "clrmamepro ( name \"X\" )\ngame ( name \"A\"\n\trom ( name \"a.gb\" size "
                       "32768 crc 01234567 )\n"},
          {"string.dat", "game ( name \"A )\n"},
          {"nosize.dat", "game ( name \"A\" rom ( crc 01234567 ) )"},
          {"crc.dat", "game ( name \"A\" rom ( size 32768 crc 0123456 ) )"},
          {"paren.dat", "game name \"A\""},
          {"stray.dat", ") game"},
          {"deep.dat", "x " + [] {
               // 65 groups, one more than the 64 allowed. As many are closed as opened, so the
               // text is not cut short as well.
               std::string nest;
               for (int i = 0; i < 65; ++i)
                   nest += "( ";
               for (int i = 0; i < 65; ++i)
                   nest += ") ";
               return nest;
           }()},
          {"noname.dat", "game ( rom ( size 1 crc 01234567 ) )"},
          {"bare.dat", "clrmamepro ( name \"Bare\" )\n"},
          // A byte-order mark, then characters of two and three bytes:
          // the column counts the characters.
          // Characters of two and three bytes before the fault, in a value
          // no line prints (the lines print names in the system's code page).
          {"bom.dat", "\xEF\xBB\xBFgame ( name \"A\" description \"Caf\xC3\xA9 \xE2\x82\xAC\" rom ( size 1 "
                      "crc 0123456 ) )"}},
         {"--dat", "open.dat", "--dat", "string.dat", "--dat", "nosize.dat", "--dat", "crc.dat",
          "--dat", "paren.dat", "--dat", "stray.dat", "--dat", "deep.dat", "--dat", "noname.dat",
          "--dat", "bare.dat", "--dat", "bom.dat", "good.gb"},
         2,
         {"open.dat" + cmpro_error +
              "line 4, column 1: expected a key or the ) that closes game ( of line 2, found the "
              "end of the file",
          "string.dat" + cmpro_error +
              "line 1, column 13: expected the \" that ends this string, found the end of the file",
          "nosize.dat: dat: WARN line 1, column 17: rom without a size in \"A\"; left out",
          "crc.dat: dat: WARN line 1, column 38: crc \"0123456\" is not 8 hex digits; that rom "
          "of \"A\" is left out",
          "paren.dat" + cmpro_error + "line 1, column 6: expected ( after game, found \"name\"",
          "stray.dat" + cmpro_error +
              "line 1, column 1: expected a key such as clrmamepro or game, found )",
          "deep.dat" + cmpro_error + "line 1, column 131: more than 64 groups within one another",
          "noname.dat: dat: WARN line 1, column 1: game without a name; left out with its roms",
          "noname.dat: dat: ERROR lists no ROM: no game holds a rom with a digest",
          "bare.dat: dat: ERROR lists no ROM: no game holds a rom with a digest",
          // The column counts characters after the byte-order mark.
          "bom.dat: dat: WARN line 1, column 55: crc \"0123456\" is not 8 hex digits; that rom "
          "of \"A\" is left out",
          "bom.dat: dat: ERROR lists no ROM: no game holds a rom with a digest",
          "good.gb: dat: SKIP no DAT could be read"},
         {}},
        {"ClrMameProDatTooDenseForItsSize",
         {{"good.gb", good}, {"long.dat", long_name_dat}, {"late.dat", late_name_dat}},
         {"--dat", "long.dat", "--dat", "late.dat", "good.gb"},
         2,
         {"long.dat" + cmpro_error + "line 8, column 2: " + too_dense(long_name_dat),
          "late.dat" + cmpro_error + "line 1, column 1: " + too_dense(late_name_dat),
          "good.gb: dat: SKIP no DAT could be read",
          "good.gb: result: OK every check passed, 1 could not run"},
         {}},
    };
}

// A 32 KiB image whose bank 1 repeats bank 0, header and all, with a
// global checksum that is right: the byte at 0x200 (and its twin) is picked
// so that the sum comes out as the checksum bytes, 0x14F being 0, say.
// The sum counts bank 0 without 0x14E-0x14F twice (T, with 0x200 at 0), the
// twin at 0x200 and 0x200 itself (2x), and the twins of 0x14E-0x14F (hi):
// 2T + 2x + hi = 256 hi, so 255 hi = 2T + 2x (mod 65536).
ImageBytes padded_image()
{
    ImageBytes rom = test_rom_build("PADDED", 0x00, 0x00, 0x00, 0x8000);
    // 0x200 lies behind the header, so whatever value it gets later, the logo and the header
    // checksum stay right.
    rom[0x200] = 0;
    unsigned bank_sum = 0;
    // The two checksum bytes are left out because the global checksum does not count itself. Their
    // copies in bank 1 are ordinary bytes to it, and that is where the single hi in the equation
    // comes from.
    for (std::size_t offset = 0; offset < 0x4000; ++offset)
        if (offset != 0x14E && offset != 0x14F)
            bank_sum += rom[offset];
    for (unsigned x = 0; x < 256; ++x)
        for (unsigned hi = 0; hi < 256; ++hi) {
            // Both sides are cut to 16 bits, as the stored checksum is. Were 2T + 2x to come to
            // 510, hi would be 2: the counted bytes then add up to 510 + 2 = 512, and the stored
            // bytes 02 00 are 512 too.
            if ((255 * hi) % 65536 != (2 * bank_sum + 2 * x) % 65536)
                continue;
            rom[0x200] = static_cast<unsigned char>(x);
            rom[0x14E] = static_cast<unsigned char>(hi);
            rom[0x14F] = 0;
            // Done after x and hi are in place, so that bank 1 gets the same values. One byte that
            // differed from its twin would take away the sign this image is made to show.
            std::copy(rom.begin(), rom.begin() + 0x4000, rom.begin() + 0x4000);
            // Confirms the result on the real bytes, not by the equation again. hi << 8 is the
            // checksum as the header stores it, its low byte being 0.
            if (test_rom_global_checksum(rom) == hi << 8)
                return rom;
        }
    // Reached when no pair of x and hi fits. The empty image is too small to hold a header, so the
    // padded case then fails and does not go on with a wrong checksum.
    return {};
}

// A stuck line read the same way every time: the image alone shows it.
std::vector<CliCase> cli_line_cases()
{
    const ImageBytes rom = test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000);
    // Data line D3 held low.
    ImageBytes d3_low = rom;
    // 0xF7 has only bit 3 clear, so 0xFF becomes 0xF7 and 0x08 becomes 0. The header goes through
    // it too, which is why the case looks for the lines report and not for a single failed check.
    for (unsigned char &byte : d3_low)
        byte &= 0xF7;
    // A14 that never makes contact: every bank reads as bank 0.
    ImageBytes a14 = rom;
    // Each byte takes the value at its offset within bank 0: 0xC123 gets the one at 0x0123. The
    // loop writes from 0x4000 up and reads below it, so it does not disturb its own source.
    for (std::size_t offset = 0x4000; offset < a14.size(); ++offset)
        a14[offset] = a14[offset % 0x4000];
    // The same repeat with a global checksum that fits it: a padded image.
    const ImageBytes padded = padded_image();
    // A test ROM: a little code, the rest 0xFF, the last bank's tail a copy
    // of bank 0's filler.  Near every sign, and genuine.
    ImageBytes filler = rom;
    std::fill(filler.begin() + 0x400, filler.end(), 0xFF);
    // These two bytes break the filler. 0xC123 has its A14 twin at 0x8123, which is still 0xFF, so
    // not every byte equals its twin and no address line may be reported.
    filler[0x4000] = 0xC3;
    filler[0xC123] = 0x18;
    test_rom_seal(&filler);
    // Shared by two cases with different outcomes: the same repeat is BAD where the global
    // checksum is wrong as well, and INFO where it fits.
    const std::string a14_sign =
        "every byte equals its twin with A14 flipped: A14 is stuck (edge-connector pin 20), or "
        "the chip is smaller than the size code says";
    // The expected line for a14.gb names A14, and the absent text makes sure that A13 is not
    // blamed for the same repeat. filler.gb rules out the lines check by its bare name, so neither
    // a failure nor a remark may appear.
    return {
        {"StuckDataLine",
         {{"d3.gb", test_image_text(d3_low)}},
         {"d3.gb"},
         1,
         {"d3.gb: lines: BAD bit 3 is 0 in every byte: data line D3 is stuck (edge-connector pin "
          "25)"},
         {}},
        {"StuckAddressLine",
         {{"a14.gb", test_image_text(a14)}},
         {"a14.gb"},
         1,
         {"a14.gb: lines: BAD " + a14_sign},
         {"a14.gb: lines: BAD every byte equals its twin with A13"}},
        {"ImageThatRepeatsWithItsChecksumRight",
         {{"padded.gb", test_image_text(padded)}},
         {"padded.gb"},
         0,
         {"padded.gb: lines: INFO " + a14_sign +
              "; but the global checksum is right: most likely a genuine image that repeats "
              "itself, as a padded one may",
          "padded.gb: result: OK every check passed"},
         {}},
        {"ImageOfOneValue",
         {{"zeros.gb", std::string(0x8000, '\0')}},
         {"zeros.gb"},
         1,
         {"zeros.gb: lines: BAD every byte is 0x00: no cartridge, or its contacts are dirty"},
         {}},
        {"MostlyFillerIsNoSign",
         {{"filler.gb", test_image_text(filler)}},
         {"filler.gb"},
         0,
         {"filler.gb: result: OK every check passed"},
         {"lines:"}},
    };
}

std::vector<CliCase> cli_cases()
{
    std::vector<CliCase> cases = cli_rom_cases();
    // The braces make a list of function pointers, which works because the five functions have the
    // same signature. Each is called once, and its cases go behind those of cli_rom_cases.
    for (auto more : {cli_line_cases, cli_save_cases, cli_file_cases, cli_dat_cases,
                      cli_cmpro_cases}) {
        const std::vector<CliCase> part = more();
        cases.insert(cases.end(), part.begin(), part.end());
    }
    return cases;
}

std::vector<std::string> cli_lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream stream(out);
    // getline drops the line feed and gives no empty line after the last one. An empty line within
    // the output is kept, and it then fails the test that each line begins with a known name.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The three leading parts of an output line as cli_line_split takes them apart. The detail behind
// them is free text and is not kept.
struct CliLine {
    std::string file;
    std::string check;
    std::string status;
};

// Splits "FILE: CHECK: STATUS DETAIL"; false when the line has another form.
// FILE is the one expected, which may hold ": " itself.
bool cli_line_split(const std::string &line, const std::string &file, CliLine *parts)
{
    // A line shorter than the prefix compares unequal and is turned away here, so the searches
    // below start within the line.
    if (line.compare(0, file.size() + 2, file + ": ") != 0)
        return false;
    const std::size_t file_end = file.size();
    // Starts behind the name, so a colon inside it is not taken for a separator. In "good.gb:
    // size: OK exact" file_end is 7, check_end 13 and status_end 17, which gives size and OK.
    const std::size_t check_end = line.find(": ", file_end + 2);
    // When check_end is npos, adding 2 wraps round to 1. The search is then pointless but valid,
    // and the next test rejects the line.
    const std::size_t status_end = line.find(' ', check_end + 2);
    if (check_end == std::string::npos || status_end == std::string::npos)
        return false;
    // Filled in before the last test, so parts may hold values even when the function returns
    // false; a caller has to go by the result.
    parts->file = file;
    parts->check = line.substr(file_end + 2, check_end - file_end - 2);
    parts->status = line.substr(check_end + 2, status_end - check_end - 2);
    // A check's name is made of small letters, digits and hyphens, as header-checksum is. Anything
    // else in it, such as a space, means that the line was split in the wrong place.
    const bool check_is_a_word =
        !parts->check.empty() &&
        parts->check.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
    const char *statuses[] = {"OK", "BAD", "WARN", "INFO", "SKIP", "ERROR"};
    return check_is_a_word &&
           std::find(std::begin(statuses), std::end(statuses), parts->status) != std::end(statuses);
}

// A name as the checker prints it, worked out on its own: control
// characters as \xNN.
std::string cli_shown(const std::string &name)
{
    std::string shown;
    for (char c : name) {
        // char may be signed. 0xE9 would then be negative and pass for a control character, and
        // cli_hex would be handed 0xFFFFFFE9.
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x7F up are escaped one by one as well. For a line feed cli_hex gives 0x0A,
        // and the two characters after its 0x follow the backslash and x.
        if (byte < 0x20 || byte >= 0x7F)
            shown += "\\x" + cli_hex(byte, 2).substr(2);
        else
            shown += c;
    }
    return shown;
}

// What cli_run hands back. Under Wine out already has its line ends turned into LF, so the same
// comparisons serve both targets; err is passed on as it came.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Why the Wine runs cannot happen here, "" when they can.
std::string cli_wine_missing()
{
    // The checks go from the build to the machine, and the first one that fails gives the reason:
    // no program configured, no file at that path, then a tool that is not installed.
    if (*check_exe == 0)
        return "no quorvantil-check.exe given (configure with -DQUORVANTIL_WIN_CHECK_EXE=...)";
    if (!file_exists(check_exe))
        return std::string("quorvantil-check.exe not found at ") + check_exe;
    for (const char *tool : {"wine", "wineserver", "wineboot"})
        if (program_find(tool).empty())
            return std::string(tool) + " is not on PATH";
    return "";
}

// Returns nothing, because the ASSERT macros leave a function with a plain return. The caller
// wraps the call in ASSERT_NO_FATAL_FAILURE so that it stops too.
void cli_files_make(const std::string &dir, const std::vector<CliFile> &files)
{
    for (const CliFile &file : files) {
        const std::string path = dir + "/" + file.name;
        switch (file.kind) {
        case FileKind::plain:
            file_write(path, file.bytes);
            break;
        case FileKind::fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
            break;
        case FileKind::folder:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
            break;
        case FileKind::link:
            // bytes becomes the link's target unchanged. /dev/zero leads out of the scratch
            // folder; a relative target would be taken from the folder the link is in.
            ASSERT_EQ(symlink(file.bytes.c_str(), path.c_str()), 0) << path;
            break;
        case FileKind::sparse:
            // truncate does not create a file, so an empty one is written first. Lengthening it
            // writes no data, which keeps a file of more than 64 MiB quick to make.
            file_write(path, "");
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(file.sparse_size)), 0) << path;
            break;
        }
    }
}

// Runs the checker on the case's files in a scratch folder of its own; under
// Wine in a prefix of its own inside it, with the output's CR LF line ends
// checked and turned into LF.
void cli_run(const std::string &test_name, const CliCase &c, Target target, CliRun *run)
{
    const std::string dir = scratch_make(test_name);
    // The case's files get a folder to themselves. The checker runs in it and is given relative
    // names, so its lines start with the bare file name, and neither the Wine prefix nor the data
    // folder stands beside the files.
    const std::string work = dir + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(cli_files_make(work, c.files));
    // The native command and, below, its environment are the defaults; a Wine run replaces both.
    std::vector<std::string> argv = {path_quorvantil_check()};
    // A DAT folder of the test's own, which these cases leave empty.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + dir + "/data"};
    // Stays empty for a native run, which is how the clean-up knows that there is no Wine server
    // to stop.
    std::string prefix;
    if (target == Target::wine) {
        prefix = dir + "/wineprefix";
        ASSERT_EQ(mkdir(prefix.c_str(), 0755), 0);
        // An empty answer means that the prefix is ready. Any other is the reason, which the
        // failed comparison then prints.
        ASSERT_EQ(wine_prefix_make(prefix), "");
        argv = {program_find("wine"), check_exe};
        env = wine_env(prefix);
    }
    // Added last, so that the arguments follow the program in both forms: the checker alone, or
    // wine and the .exe.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child child = child_start(argv, work, env);
    // Closed before the wait, so that a program reading its standard input would meet the end and
    // not sit there until the time limit.
    child_close_stdin(child);
    const int status = child_wait_exit(child, check_time_limit);
    // Has to come before the scratch folder is removed: the server works in the prefix, which lies
    // inside that folder.
    if (!prefix.empty())
        wine_server_stop(prefix);
    scratch_remove(dir);
    *run = {status, child.out, child.err};
    if (target == Target::wine) {
        // The raw output is kept apart while run->out is built anew from it, byte by byte.
        const std::string lf = run->out;
        run->out.clear();
        for (std::size_t i = 0; i < lf.size(); ++i) {
            // Drops a CR only when an LF follows. One that stands anywhere else stays in the text
            // and shows up in the comparisons.
            if (lf[i] == '\r' && i + 1 < lf.size() && lf[i + 1] == '\n')
                continue;
            // Looks back in the raw text, because the CR was not copied to run->out. CR LF passes;
            // an LF at the very start or behind any other byte is reported with its offset.
            EXPECT_FALSE(lf[i] == '\n' && (i == 0 || lf[i - 1] != '\r')) << "a bare LF at " << i;
            run->out += lf[i];
        }
    }
}

// The parameter holds all that a run needs, so the fixture has no state of its own and the cases
// do not depend on one another.
class CheckCli : public ::testing::TestWithParam<CliParam> {};

TEST_P(CheckCli, PrintsItsLinesAndExitStatus)
{
    const CliCase &c = std::get<0>(GetParam());
    const Target target = std::get<1>(GetParam());
    if (target == Target::wine) {
        // Where Wine cannot run the case is skipped. If the environment says that Wine is
        // required, the same reason is a failure, so a machine meant to run these cases cannot
        // pass by skipping them.
        const std::string missing = cli_wine_missing();
        if (!missing.empty()) {
            if (wine_required())
                FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << missing;
            GTEST_SKIP() << missing;
        }
    }
    CliRun run;
    // A failed assertion inside cli_run leaves only that function. This stops the test as well,
    // before it reads a run that was not filled in.
    ASSERT_NO_FATAL_FAILURE(cli_run("CheckCli" + c.name, c, target, &run));
    EXPECT_EQ(run.status, c.exit_status) << run.out;
    const std::vector<std::string> lines = cli_lines(run.out);
    for (const std::string &expected : c.lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << "missing line: " << expected << "\nin:\n" << run.out;
    for (const std::string &text : c.absent)
        EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\nin:\n" << run.out;
    // Troubles with files and DATs are lines on standard output. Standard error is kept for usage
    // errors, which CheckCliUsage covers.
    EXPECT_EQ(run.err, "");
    // Every made image is genuine but for the stuck lines a case makes on
    // purpose: none of the others may show a sign.
    bool lines_expected = false;
    // One expected lines report is enough to turn the search below off for the whole case,
    // whichever file the report is about.
    for (const std::string &expected : c.lines)
        lines_expected = lines_expected || expected.find(": lines: ") != std::string::npos;
    if (!lines_expected) {
        EXPECT_EQ(run.out.find(": lines: "), std::string::npos) << run.out;
    }

    // Every line is FILE: CHECK: STATUS DETAIL for one of the files named or
    // a DAT given, and each file, never a DAT, ends with its result line.
    std::vector<std::string> files, dats;
    // Sorts the arguments as the checker does, to learn which names may begin a line. --dat takes
    // the argument after it, so a value has to follow in each case; --dat= carries its value
    // behind six characters; the rest are files, kept as the checker prints them.
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        if (c.args[i] == "--dat")
            dats.push_back(c.args[++i]);
        else if (c.args[i].rfind("--dat=", 0) == 0)
            dats.push_back(c.args[i].substr(6));
        else
            files.push_back(cli_shown(c.args[i]));
    }
    std::vector<std::string> results;
    for (const std::string &line : lines) {
        // Made anew for each line. The || below stops at the first name that fits, so a later name
        // does not overwrite parts.
        CliLine parts;
        bool split = false;
        for (const std::string &file : files)
            split = split || cli_line_split(line, file, &parts);
        // A DAT's name may begin only a line of the check dat. With any other check the line does
        // not count as split, and the assertion below prints it.
        for (const std::string &dat : dats)
            split = split || (cli_line_split(line, dat, &parts) && parts.check == "dat");
        ASSERT_TRUE(split) << line;
        if (parts.check == "result")
            results.push_back(parts.file);
    }
    // Equal in number and order: one result line for each file, in the order of the command line.
    // A file reported twice, one left out or a result for a DAT would make the lists differ.
    EXPECT_EQ(results, files);
}

// Combine runs each case once for each target, so a new entry in a table brings a native test and
// a Wine test.
INSTANTIATE_TEST_SUITE_P(Cases, CheckCli,
                         ::testing::Combine(::testing::ValuesIn(cli_cases()),
                                            ::testing::Values(Target::native, Target::wine)),
                         [](const ::testing::TestParamInfo<CliParam> &info) {
                             // GoogleTest accepts letters, digits and underscores in such names
                             // and wants each name once, so a new case needs a plain name that no
                             // other case in the tables has.
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == Target::wine ? "_Wine" : "_Native");
                         });

// A Latin-1 name (Wine reads POSIX names as UTF-8, so this one is native
// only): its byte is escaped, so grep takes the output for text.
TEST(CheckCliNames, NameThatIsNotUtf8IsEscaped)
{
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    CliRun run;
    // cli_run looks only at the files and the arguments of a case, so the other fields are left
    // bare here and the output is checked below.
    ASSERT_NO_FATAL_FAILURE(cli_run("CheckCliNames",
                                    {"", {{"Pok\xE9mon.gb", good}}, {"Pok\xE9mon.gb"}, 0, {}, {}},
                                    Target::native, &run));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Pok\\xE9mon.gb: result: OK every check passed\n"), std::string::npos)
        << run.out;
    // Searches the whole output, so the raw byte may not stand in any line about the file, the
    // digests and header fields included.
    EXPECT_EQ(run.out.find("Pok\xE9m"), std::string::npos);
}

// A name on the command line reaches the file of that name, never one
// whose name looks alike in the ANSI code page (ł printed as l by the
// system's best fit), and the save's companion beside it is found by its
// own name.  The names print as the user reads them: UTF-8 here, and under
// Wine (whose code page is 1252) the name's bytes in that page into the
// pipe, '?' for a character it lacks.
struct NameCase {
    std::string name;
    std::vector<CliFile> files;
    std::vector<std::string> args;
    // This and the next are looked for as parts of the output, not as whole lines, so a text may
    // stop where it has shown enough, as the SKIP lines do.
    std::string native_line; // printed natively
    std::string wine_line;   // printed by the .exe under Wine
};

// Takes the target alone. The cases are a list inside the test, so each target goes through all of
// them in one test, and SCOPED_TRACE names the one that fails.
class CheckCliNames : public ::testing::TestWithParam<Target> {};

TEST_P(CheckCliNames, ReachTheFileNamedNotALookAlike)
{
    const Target target = GetParam();
    if (target == Target::wine) {
        const std::string missing = cli_wine_missing();
        if (!missing.empty()) {
            if (wine_required())
                FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << missing;
            GTEST_SKIP() << missing;
        }
    }
    // Its RAM code 0x02 asks for a save of 8192 bytes, the length of save below. The exact size
    // line can appear only if the ROM beside the save was found.
    const std::string rom = test_image_text(test_rom_build("NAMES", 0x03, 0x00, 0x02, 0x8000));
    const std::string save(8192, '\x5A');
    // The two saves of the first case are 512 and 1024 bytes long, so the size printed tells which
    // one was opened. Under Wine the accented letter, two bytes in UTF-8, comes out as the single
    // byte E9, and the two characters of three bytes each become two question marks. In the last
    // case the look-alike is not a DAT, so opening it by mistake would end in an error.
    const std::vector<NameCase> cases = {
        {"Krysztal", {{"Krysztal.sav", std::string(512, 'a')}, {"Kryszta\xC5\x82.sav", std::string(1024, 'b')}},
         {"Kryszta\xC5\x82.sav"},
         "Kryszta\xC5\x82.sav: size: SKIP 1024 bytes;",
         "Kryszta?.sav: size: SKIP 1024 bytes;"},
        {"CompanionInTheCodePage", {{"Pok\xC3\xA9mon.gb", rom}, {"Pok\xC3\xA9mon.sav", save}},
         {"Pok\xC3\xA9mon.sav"},
         "Pok\xC3\xA9mon.sav: size: OK exact 8192 bytes, expected 8192 (RAM size code 0x02 of "
         "Pok\xC3\xA9mon.gb)",
         "Pok\xE9mon.sav: size: OK exact 8192 bytes, expected 8192 (RAM size code 0x02 of "
         "Pok\xE9mon.gb)"},
        {"CompanionOutsideTheCodePage",
         {{"\xE6\x97\xA5\xE6\x9C\xAC.gb", rom}, {"\xE6\x97\xA5\xE6\x9C\xAC.sav", save}},
         {"\xE6\x97\xA5\xE6\x9C\xAC.sav"},
         "\xE6\x97\xA5\xE6\x9C\xAC.sav: size: OK exact 8192 bytes, expected 8192 (RAM size code 0x02 of "
         "\xE6\x97\xA5\xE6\x9C\xAC.gb)",
         "??.sav: size: OK exact 8192 bytes, expected 8192 (RAM size code 0x02 of ??.gb)"},
        // A DAT that names itself not is named by its file, the one given.
        {"DatOfALookAlikeName",
         {{"game.gb", rom},
          {"S\xC5\x82ownik.dat", test_dat_cmpro_text("", {{"Names (World)", rom}})},
          {"Slownik.dat", "not a DAT"}},
         {"--dat", "S\xC5\x82ownik.dat", "game.gb"},
         "game.gb: dat: OK \"Names (World)\" (S\xC5\x82ownik.dat)",
         "game.gb: dat: OK \"Names (World)\" (S?ownik.dat)"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name);
        CliRun run;
        ASSERT_NO_FATAL_FAILURE(
            cli_run("CheckCliNames" + c.name, {c.name, c.files, c.args, 0, {}, {}}, target, &run));
        EXPECT_EQ(run.status, 0) << run.out;
        // The two lines differ only in how the names are encoded; the sizes and verdicts have to
        // be the same for both targets.
        const std::string &line = target == Target::wine ? c.wine_line : c.native_line;
        EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CheckCliNames, ::testing::Values(Target::native, Target::wine),
                         [](const ::testing::TestParamInfo<Target> &info) {
                             return std::string(info.param == Target::wine ? "Wine" : "Native");
                         });

// The shapes that once took 1.29 GB and ended in bad_alloc: a 64 KiB game
// name over 20,000 roms and over 72,000, name first.  Refused, located, and
// within an address-space limit far below what a copy of the name for each
// rom would take.
TEST(CheckCliMemory, LongNameOverManyRomsIsRefusedWithinAMemoryLimit)
{
    // Does by hand what cli_run does for the other tests, because the command may have to start
    // with prlimit.
    const std::string dir = scratch_make("CheckCliMemory");
    const std::string name(1 << 16, 'N');
    std::vector<std::string> argv;
    // prlimit sets the limit and then runs the checker under it. 256 << 20 is 268435456 bytes,
    // while 20000 copies of the 65536-byte name would take 1310720000. Where address_limit_usable
    // is false the command goes without it, and the refusal and its wording are still tested.
    if (address_limit_usable)
        argv = {program_find("prlimit"), "--as=" + std::to_string(256 << 20)};
    argv.push_back(path_quorvantil_check());
    // Keeps each DAT's name with its size in bytes, because the refusal quotes the size and is
    // checked only after the run.
    std::vector<std::pair<std::string, std::size_t>> dats;
    for (int roms : {20000, 72000}) {
        std::string text = "game ( name \"" + name + "\"\n";
        // Each rom has a line of its own behind a tab, so an error at a rom is at column 2
        // whichever rom it is.
        for (int rom = 0; rom < roms; ++rom)
            text += "\trom ( size 1 crc 00000000 )\n";
        text += ")\n";
        const std::string file = "dense-" + std::to_string(roms) + ".dat";
        file_write(dir + "/" + file, text);
        dats.push_back({file, text.size()});
        argv.insert(argv.end(), {"--dat", file});
    }
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    file_write(dir + "/good.gb", good);
    argv.push_back("good.gb");
    Child child = child_start(argv, dir);
    child_close_stdin(child);
    // 2 is for the DATs that could not be used; good.gb itself passes, as its result line below
    // shows.
    EXPECT_EQ(child_wait_exit(child, check_time_limit), 2) << child.out << child.err;
    for (const auto &dat : dats) {
        // The message is matched in two halves around the line number. That number depends on how
        // much memory an entry takes, so the test leaves it open.
        const std::string start = dat.first + ": dat: ERROR cannot parse as a ClrMamePro DAT: line ";
        const std::string end = ", column 2: more roms and names than a DAT of " +
                                std::to_string(dat.second) +
                                " bytes holds: refused, to keep its memory within 6 times its size\n";
        const std::size_t at = child.out.find(start);
        ASSERT_NE(at, std::string::npos) << child.out;
        // Ties the second half to the line the first half was found on. end closes with the line
        // feed, so it has to begin exactly its own length before the position behind the first
        // line feed after at.
        EXPECT_EQ(child.out.find(end, at), child.out.find('\n', at) + 1 - end.size()) << child.out;
    }
    EXPECT_NE(child.out.find("good.gb: result: OK every check passed, 1 could not run\n"),
              std::string::npos)
        << child.out;
    EXPECT_EQ(child.err, "");
    scratch_remove(dir);
}

TEST(CheckCliUsage, UsageErrorsAreOneLineOnStderrNamingTheFault)
{
    struct UsageCase {
        std::vector<std::string> args;
        std::string what;
    };
    // A DAT without a file to check is the same error as no arguments at all. The last case shows
    // that an unknown option is echoed with its escape character written out, as file names are.
    const std::vector<UsageCase> cases = {
        {{}, "no FILE given"},
        {{"--dat", "only.dat"}, "no FILE given"},
        {{"--dat"}, "--dat needs a value"},
        {{"--bogus", "x.gb"}, "unknown option --bogus"},
        {{"x.gb", "--b\x1b[2J"}, "unknown option --b\\x1B[2J"},
    };
    for (const UsageCase &usage : cases) {
        SCOPED_TRACE(usage.what);
        CliRun run;
        // No files are made, so x.gb does not exist. With standard output empty below, the run has
        // to end at the arguments, without an error line about that file.
        ASSERT_NO_FATAL_FAILURE(cli_run("CheckCliUsage", {"", {}, usage.args, 2, {}, {}},
                                        Target::native, &run));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Compared as a whole, so this one line is all that standard error may hold.
        EXPECT_EQ(run.err, "quorvantil-check: " + usage.what + "; see quorvantil-check --help\n");
    }
}

TEST(CheckCliUsage, HelpShowsUsageAndSucceeds)
{
    CliRun run;
    ASSERT_NO_FATAL_FAILURE(cli_run("CheckCliHelp", {"", {}, {"--help"}, 0, {}, {}},
                                    Target::native, &run));
    EXPECT_EQ(run.status, 0);
    // rfind at position 0 pins the first line only; the rest of the help can change without
    // touching this test.
    EXPECT_EQ(run.out.rfind("usage: quorvantil-check [--dat DAT]... [--no-dat] [-r] [--jobs N] [--missing]\n", 0), 0u) << run.out;
}

// Statically linked, libgcrypt included: only DLLs every Windows has.
TEST(CheckCliWine, ProgramNeedsOnlyDllsEveryWindowsHas)
{
    const std::string missing = cli_wine_missing();
    if (!missing.empty()) {
        if (wine_required())
            FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << missing;
        GTEST_SKIP() << missing;
    }
    // The list is the whole set of DLLs allowed. A library linked dynamically would appear as one
    // more import and fail here, before a user without that DLL finds that the program does not
    // start.
    expect_exe_imports_only(check_exe, WindowsVersion::xp,
                            {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll",
                             "ws2_32.dll"});
}

} // namespace
