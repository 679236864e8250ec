// reader/'s parts tested on their own, without a port: the rule that turns a
// title into a file name, the dump's file and the files kept beside it, and
// what a header's code line looks like.
// The loops that talk to the reader are tested through the console
// (tests/client/) and the command line (tests/cli/), and the save's and the
// dump file's refusals and faults in tests/client/safety_logic_tests.cpp.
#include "dump_beside.h"
#include "dump_file.h"
#include "e2e_support.h"
#include "platform_file.h"
#include "reader_header.h"
#include "transfer_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// ---- transfer file names ----

struct NameCase {
    const char *title;
    const char *extension;
    bool windows_rules;
    const char *name;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << (c.windows_rules ? "windows " : "posix ");
    for (const char *p = c.title; *p != '\0'; ++p)
        *os << (static_cast<unsigned char>(*p) < 0x20 ? '~' : *p);
}

class TransferNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TransferNameTest, IsAPlainFileNameOfAtMost24Characters)
{
    const NameCase &c = GetParam();
    char out[TRANSFER_NAME_MAX_LEN + 1];
    std::memset(out, '@', sizeof out);
    transfer_name_make(c.title, c.extension, c.windows_rules, out);
    EXPECT_STREQ(out, c.name);
    EXPECT_LE(std::strlen(out), TRANSFER_NAME_MAX_LEN);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TransferNameTest,
    ::testing::Values(NameCase{"MYGAME", ".gb", false, "MYGAME.gb"},
                      NameCase{"ABCDEFGHIJKLMNOPQRSTUVWXY", ".gb", false, "ABCDEFGHIJKLMNOPQRST.gb"},
                      NameCase{"ABCDEFGHIJKLMNOPQRSTUVWXY", ".sav", true, "ABCDEFGHIJKLMNOPQRST.sav"},
                      NameCase{"", ".gb", false, ".gb"},
                      NameCase{"", ".sav", true, ".sav"},
                      NameCase{"../../x", ".gb", false, ".._.._x.gb"},
                      NameCase{"C:\\x", ".sav", true, "C__x.sav"},
                      NameCase{"A*B?C\"D<E>F|G", ".gb", false, "A_B_C_D_E_F_G.gb"},
                      NameCase{"TAB\tBELL\a", ".gb", false, "TAB_BELL_.gb"},
                      NameCase{"POKEMON RED", ".sav", false, "POKEMON RED.sav"},
                      NameCase{"CON", ".gb", false, "CON.gb"},
                      NameCase{"CON", ".gb", true, "_CON.gb"},
                      NameCase{"nul", ".sav", true, "_nul.sav"},
                      NameCase{"Com1", ".sav", true, "_Com1.sav"},
                      NameCase{"LPT9 ", ".gb", true, "_LPT9 .gb"},
                      NameCase{"AUX.BIN", ".gb", true, "_AUX.BIN.gb"},
                      NameCase{"CONSOLE", ".gb", true, "CONSOLE.gb"},
                      NameCase{"COM10", ".gb", true, "COM10.gb"},
                      NameCase{"PRN.ABCDEFGHIJKLMNOPQRSTU", ".sav", true, "_PRN.ABCDEFGHIJKLMNO.sav"},
                      NameCase{"NUL                 x", ".sav", true, "_NUL                .sav"},
                      NameCase{"ABCDEFGHIJKLMNOPQRSTCON", ".gb", true, "ABCDEFGHIJKLMNOPQRST.gb"},
                      NameCase{"CON:", ".gb", true, "CON_.gb"},
                      NameCase{"COM0", ".gb", true, "_COM0.gb"},
                      NameCase{"lpt0.x", ".sav", true, "_lpt0.x.sav"},
                      // A superscript digit is a byte above 0x7F, so it never
                      // reaches the name to make COM1 of it.
                      NameCase{"COM\xB9", ".sav", true, "COM_.sav"},
                      NameCase{"Lpt\xB2.SAV", ".sav", true, "Lpt_.SAV.sav"},
                      NameCase{"COM\xB9", ".sav", false, "COM_.sav"},
                      // The 16th byte's colour flag is left out; any other
                      // byte of 0x80 and above is a '_', on both systems.
                      NameCase{"UNHOLY II  AAAA\xC0", ".gb", false, "UNHOLY II  AAAA.gb"},
                      NameCase{"UNHOLY II  AAAA\xC0", ".sav", true, "UNHOLY II  AAAA.sav"},
                      NameCase{"OMB-RIGHT!     \x80", ".sav", false, "OMB-RIGHT!     .sav"},
                      NameCase{"OMB-RIGHT!     \x81", ".sav", false, "OMB-RIGHT!     _.sav"},
                      NameCase{"\xC0" "BCDEFGHIJKLMNO\xE9", ".gb", true, "_BCDEFGHIJKLMNO_.gb"},
                      NameCase{"ABCDEFGHIJKLMNO\xC0QRSTUVW", ".gb", false, "ABCDEFGHIJKLMNOQRST.gb"},
                      NameCase{"CAF\xC3\xA9", ".gb", false, "CAF__.gb"},
                      NameCase{"NUL            \xC0", ".gb", true, "_NUL            .gb"}));

TEST(DumpFile, EveryTemporaryNameTakenIsNotBlamedOnTheName)
{
    std::string dir = scratch_make("DumpFileTemporaryNames");
    const std::string pid = std::to_string(platform_file_process_id());
    for (int attempt = 0; attempt < 100; ++attempt)
        file_write(dir + "/.MYGAME.gb." + pid + "-" + std::to_string(attempt) + ".tmp", "");
    DumpFile dump;
    std::string reason;
    EXPECT_FALSE(dump_file_begin(&dump, dir + "/MYGAME.gb", &reason));
    EXPECT_EQ(reason, "every temporary name beside it is taken (" + dir + "/.MYGAME.gb." + pid +
                          "-0.tmp to " + dir + "/.MYGAME.gb." + pid + "-99.tmp)");
    EXPECT_FALSE(file_exists(dir + "/MYGAME.gb"));
    scratch_remove(dir);
}

TEST(DumpBeside, KeptUnderTheFirstFreeVisibleNameBesideTheTarget)
{
    std::string dir = scratch_make("DumpBesideKept");
    file_write(dir + "/x.sav", "earlier");
    file_write(dir + "/x.short.sav", "an earlier short one");
    const unsigned char bytes[] = {1, 2, 3};
    std::string kept, reason;
    ASSERT_TRUE(dump_beside_keep(dir + "/x.sav", "short", bytes, sizeof bytes, &kept, &reason))
        << reason;
    EXPECT_EQ(kept, dir + "/x.short-2.sav");
    EXPECT_EQ(file_read(kept), "\x01\x02\x03");
    EXPECT_EQ(file_read(dir + "/x.short.sav"), "an earlier short one");
    EXPECT_EQ(file_read(dir + "/x.sav"), "earlier");
    // A name without an extension, and a dot in the folder's name only.
    EXPECT_EQ(dump_beside_name("a.d/MYGAME", "short", 1), "a.d/MYGAME.short");
    EXPECT_EQ(dump_beside_name("MYGAME.gb", "short", 3), "MYGAME.short-3.gb");
    scratch_remove(dir);
}

// What the header query and the port's probe take for a number line of a
// header: a reply that is the tail of a dump must not pass for one.
TEST(ReaderHeader, CodeLineIsADecimalNumberOfAtMostTenDigits)
{
    const struct {
        const char *line;
        bool code;
    } cases[] = {
        {"19", true},          {"0", true},           {" 5\t", true},     {"-1", true},
        {"+3", true},          {"1234567890", true},  {"12345678901", false},
        {"", false},           {"  ", false},         {"-", false},        {"+ 3", false},
        {"1a", false},         {"1 2", false},        {"0x13", false},     {"\xFF\xFF", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reader_header_code_line(c.line), c.code) << '"' << c.line << '"';
}

} // namespace
