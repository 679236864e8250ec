// The client's logic at full speed, against the fake port and clock.
#include "client_state.h"
#include "e2e_support.h"
#include "fake_interrupt.h"
#include "fake_port.h"
#include "header_query.h"
#include "menu.h"
#include "safety_support.h"
#include "transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the client's functions directly against a scripted port and clock, with no real waiting. A
// test queues incoming bytes with fake_arrive_at or a send hook, calls header_query, write_to_file
// or read_from_file inside stdout_of, and then compares the printed text, the bytes sent, the
// times of the polls and sleeps, and the files left behind. The client keeps its state in globals
// such as gametitle and cartridgeType, and so do the fakes, so SetUp puts these back before each
// test. The parameterised fixtures derive from this class to share that reset and the scratch
// folder.
class ClientLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        fake_interrupt_reset();
        gametitle[0] = '\0';
        // The header tests rely on this start value: a reply that ends before its type line must
        // leave 255 here.
        cartridgeType = 255;
        headercounter = 0;
        dir = scratch_make(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { scratch_remove(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
};

} // namespace

// ---- header query ----

struct HeaderCase {
    // Becomes the suffix of the test's name, so googletest needs it to be unique within the table
    // and made of letters and digits.
    const char *name;
    std::string reply;
    std::string shown;
    // What gametitle must hold afterwards. This can differ from the text shown, which is not cut
    // to thirty characters and has '?' for high bytes.
    const char *title;
    int type;
};

// Googletest finds this by its name and argument type, and prints the case's name in a failure in
// place of a raw dump of the struct.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

class HeaderDecodeTest : public ClientLogicTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderDecodeTest, ShowsAndKeeps)
{
    const HeaderCase &c = GetParam();
    fake_arrive_at(0, c.reply);
    std::string shown = stdout_of(header_query);
    EXPECT_EQ(shown, c.shown);
    EXPECT_STREQ(gametitle, c.title);
    EXPECT_EQ(cartridgeType, c.type);
}

// Builds the expected console text. A null pointer means that the line must not appear at all,
// because the reply ended before that field; a code the client does not know still prints a line,
// with "Not found" as its value.
std::string shown_lines(const std::string &title, const char *type, const char *rom, const char *ram)
{
    std::string text = "\nGame title... " + title + "\n";
    if (type != nullptr)
        text += std::string("MBC type... ") + type + "\n";
    if (rom != nullptr)
        text += std::string("ROM size... ") + rom + "\n";
    if (ram != nullptr)
        text += std::string("RAM size... ") + ram + "\n";
    return text;
}

// Forty characters: the console must show all of them, while gametitle keeps the first thirty, up
// to "0123".
const std::string title40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";

// The bank count depends on the type as well as the ROM code: code 5 gives 63 banks with type 1
// but 64 with type 25. In TooLargeForInt, 4294967301 is 2^32 + 5, so cutting it to 32 bits would
// wrongly show code 5's size; "Not found" proves that it is not cut. A leading line end counts as
// an empty title only when exactly three lines of plain digits follow. The literal in
// ZeroByteEndsReply is split after \0 so that the 3 does not join the octal escape, and its length
// of 13 is given because the string holds a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Replies, HeaderDecodeTest,
    ::testing::Values(
        HeaderCase{"Plain", "MYGAME\r\n0\r\n0\r\n0\r\n",
                   shown_lines("MYGAME", "ROM ONLY", "32KByte (no ROM banking)", "None"), "MYGAME", 0},
        HeaderCase{"Mbc1Rom5", "T\r\n1\r\n5\r\n1\r\n", shown_lines("T", "MBC1", "1MByte (63 banks)", "2 KBytes"), "T", 1},
        HeaderCase{"Mbc5Rom5", "T\r\n25\r\n5\r\n3\r\n",
                   shown_lines("T", "MBC5", "1MByte (64 banks)", "32 KBytes (4 banks of 8Kbytes)"), "T", 25},
        HeaderCase{"Mbc1BatteryRom6", "T\r\n3\r\n6\r\n4\r\n",
                   shown_lines("T", "MBC1+RAM+BATTERY", "2MByte (125 banks)", "128 KBytes (16 banks of 8Kbytes)"), "T", 3},
        HeaderCase{"Mbc5Rom6", "T\r\n27\r\n6\r\n2\r\n",
                   shown_lines("T", "MBC5+RAM+BATTERY", "2MByte (128 banks)", "8 KBytes"), "T", 27},
        HeaderCase{"Mbc2BatteryNibbles", "T\r\n6\r\n0\r\n0\r\n",
                   shown_lines("T", "MBC2+BATTERY", "32KByte (no ROM banking)", "512 bytes (nibbles)"), "T", 6},
        HeaderCase{"Mbc2NoBattery", "T\r\n5\r\n0\r\n0\r\n", shown_lines("T", "MBC2", "32KByte (no ROM banking)", "None"), "T", 5},
        HeaderCase{"Camera", "T\r\n252\r\n7\r\n5\r\n",
                   shown_lines("T", "Gameboy Camera", "4MByte (256 banks)", "Not found"), "T", 252},
        HeaderCase{"TypeNine", "T\r\n9\r\n0\r\n2\r\n",
                   shown_lines("T", "ROM+RAM+BATTERY", "32KByte (no ROM banking)", "8 KBytes"), "T", 9},
        HeaderCase{"UnknownCodes", "T\r\n4\r\n8\r\n5\r\n", shown_lines("T", "Not found", "Not found", "Not found"), "T", 4},
        HeaderCase{"Type31Rom81", "T\r\n31\r\n81\r\n-1\r\n", shown_lines("T", "Not found", "Not found", "Not found"), "T", 31},
        HeaderCase{"NegativeType", "T\r\n-1\r\n82\r\n0\r\n", shown_lines("T", "Not found", "1.1MByte (72 banks)", "None"), "T", -1},
        HeaderCase{"Rom83And84", "T\r\n17\r\n83\r\n0\r\n", shown_lines("T", "MBC3", "1.2MByte (80 banks)", "None"), "T", 17},
        HeaderCase{"Rom84", "T\r\n19\r\n84\r\n3\r\n",
                   shown_lines("T", "MBC3+RAM+BATTERY", "1.5MByte (96 banks)", "32 KBytes (4 banks of 8Kbytes)"), "T", 19},
        HeaderCase{"TooLargeForInt", "T\r\n99999999999\r\n4294967301\r\n-4294967296\r\n",
                   shown_lines("T", "Not found", "Not found", "Not found"), "T", INT_MAX},
        HeaderCase{"TooSmallForInt", "T\r\n-99999999999\r\n0\r\n0\r\n",
                   shown_lines("T", "Not found", "32KByte (no ROM banking)", "None"), "T", INT_MIN},
        HeaderCase{"AtoiRules", "T\r\n  +12xyz\r\nabc\r\n\t2 KB\r\n",
                   shown_lines("T", "MMM01+RAM", "32KByte (no ROM banking)", "8 KBytes"), "T", 12},
        HeaderCase{"BlankLinesAndMixedEnds", "\r\nT\n\r\n\r1\r3\n\n2\r\n",
                   shown_lines("T", "MBC1", "256KByte (16 banks)", "8 KBytes"), "T", 1},
        HeaderCase{"LongTitleKeepsThirty", title40 + "\r\n0\r\n0\r\n0\r\n",
                   shown_lines(title40, "ROM ONLY", "32KByte (no ROM banking)", "None"),
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 0},
        HeaderCase{"ZeroByteEndsReply", std::string("T\r\n1\r\n\0" "3\r\n2\r\n", 13), shown_lines("T", "MBC1", nullptr, nullptr), "T", 1},
        HeaderCase{"FifthLineIgnored", "T\r\n0\r\n0\r\n0\r\nEXTRA\r\n",
                   shown_lines("T", "ROM ONLY", "32KByte (no ROM banking)", "None"), "T", 0},
        HeaderCase{"NoLineEndAtAll", "T", shown_lines("T", nullptr, nullptr, nullptr), "T", 255},
        // A cartridge with an empty title: the line end in front is its title line.
        HeaderCase{"EmptyTitleCrLf", "\r\n1\r\n3\r\n2\r\n",
                   shown_lines("", "MBC1", "256KByte (16 banks)", "8 KBytes"), "", 1},
        HeaderCase{"EmptyTitleLfNoLastEnd", "\n16\n1\n3",
                   shown_lines("", "MBC3+TIMER+RAM+BATTERY", "64KByte (4 banks)",
                               "32 KBytes (4 banks of 8Kbytes)"), "", 16},
        HeaderCase{"EmptyTitleCr", "\r19\r0\r2\r",
                   shown_lines("", "MBC3+RAM+BATTERY", "32KByte (no ROM banking)", "8 KBytes"), "", 19},
        // Any other shape keeps the first line as the title.
        HeaderCase{"LeadingEndThenFourLines", "\r\n1\r\n3\r\n2\r\n5\r\n",
                   shown_lines("1", "MBC1+RAM+BATTERY", "128KByte (8 banks)", "Not found"), "1", 3},
        HeaderCase{"LeadingEndThenBlankBetween", "\r\n1\r\n\r\n3\r\n2\r\n",
                   "\nGame title... 1\nMBC type... MBC1+RAM+BATTERY\nROM size... 128KByte (8 banks)\n", "1", 3},
        HeaderCase{"TwoLeadingEnds", "\r\n\r\n1\r\n3\r\n2\r\n",
                   "\nGame title... 1\nMBC type... MBC1+RAM+BATTERY\nROM size... 128KByte (8 banks)\n", "1", 3},
        HeaderCase{"LeadingEndThenSignedCode", "\r\n+1\r\n3\r\n2\r\n",
                   "\nGame title... +1\nMBC type... MBC1+RAM+BATTERY\nROM size... 128KByte (8 banks)\n", "+1", 3},
        // Bytes of 0x80 and above show as '?', and the title keeps them.
        HeaderCase{"HighBytesShowAsQuestionMarks", "UNHOLY II  AAAA\xC0\r\n0\r\n0\r\n0\r\n",
                   shown_lines("UNHOLY II  AAAA?", "ROM ONLY", "32KByte (no ROM banking)", "None"),
                   "UNHOLY II  AAAA\xC0", 0},
        HeaderCase{"C1AndDelShowAsQuestionMarks", "A\x9B" "B\x7F\xFF\r\n0\r\n0\r\n0\r\n",
                   shown_lines("A?B??", "ROM ONLY", "32KByte (no ROM banking)", "None"), "A\x9B" "B\x7F\xFF", 0}),
    [](const ::testing::TestParamInfo<HeaderCase> &info) { return std::string(info.param.name); });

TEST_F(ClientLogicTest, HeaderSendsItsCommandOneBytePerWrite)
{
    fake_arrive_at(0, "T\r\n0\r\n0\r\n0\r\n");
    stdout_of(header_query);
    EXPECT_EQ(fake_sent(), "HEADER\n");
    // Six letters and the line end make seven bytes, hence seven calls.
    EXPECT_EQ(fake_send_byte_calls(), 7);
}

TEST_F(ClientLogicTest, HeaderSizeLinesUseTheTypeOfTheSameReply)
{
    // A type left by an earlier cartridge. The table above shows 125 banks for ROM code 6 on an
    // MBC1 type, so the 128 expected below proves that the reply's own type 25 was used.
    cartridgeType = 1;
    fake_arrive_at(0, "T\r\n25\r\n6\r\n0\r\n");
    EXPECT_EQ(stdout_of(header_query), shown_lines("T", "MBC5", "2MByte (128 banks)", "None"));
    fake_reset();
    // With type 6, RAM code 0 would read as "512 bytes (nibbles)"; the new type 5 must turn it
    // into "None".
    cartridgeType = 6;
    fake_arrive_at(0, "U\r\n5\r\n0\r\n0\r\n");
    EXPECT_EQ(stdout_of(header_query), shown_lines("U", "MBC2", "32KByte (no ROM banking)", "None"));
}

TEST_F(ClientLogicTest, HeaderLeavesNothingOfAnEarlierTitle)
{
    // The long title fills gametitle to its limit, so that any part of it left behind the shorter
    // "AB" would show in the comparison.
    fake_arrive_at(0, title40 + "\r\n0\r\n");
    stdout_of(header_query);
    fake_reset();
    fake_arrive_at(0, "AB\r\n1\r\n");
    stdout_of(header_query);
    EXPECT_STREQ(gametitle, "AB");
}

struct HeaderTiming {
    long long arrives_at_ms;
    // Whether the reply comes early enough to be taken; if not, the query must print nothing and
    // leave the globals alone.
    bool used;
    std::size_t polls;
};

void PrintTo(const HeaderTiming &c, std::ostream *os) { *os << c.arrives_at_ms << " ms"; }

class HeaderTimingTest : public ClientLogicTest, public ::testing::WithParamInterface<HeaderTiming> {};

TEST_P(HeaderTimingTest, PollsFiftyTimesFiftyMsApartAtMost)
{
    const HeaderTiming &t = GetParam();
    // Recognisable old values, so that the case without an answer can show that a failed query
    // does not clear or change them.
    std::strcpy(gametitle, "OLD");
    cartridgeType = 3;
    fake_arrive_at(t.arrives_at_ms, "NEW\r\n1\r\n0\r\n0\r\n");
    std::string shown = stdout_of(header_query);

    EXPECT_EQ(fake_polls().size(), t.polls);
    for (std::size_t i = 0; i < fake_polls().size(); ++i) {
        // The first poll comes at once and poll i at i * 50 ms, which puts the fiftieth and last
        // at 2450 ms.
        EXPECT_EQ(fake_polls()[i].at_ms, static_cast<long long>(i) * 50);
        EXPECT_EQ(fake_polls()[i].capacity, 4095);
    }
    // One sleep fewer than polls: there is no pause after the poll that brings the reply, nor
    // after the last one that fails.
    EXPECT_EQ(fake_sleeps(), std::vector<unsigned>(t.polls - 1, 50));
    if (t.used) {
        EXPECT_EQ(shown, shown_lines("NEW", "MBC1", "32KByte (no ROM banking)", "None"));
        EXPECT_STREQ(gametitle, "NEW");
    } else {
        EXPECT_EQ(shown, "");
        EXPECT_STREQ(gametitle, "OLD");
        EXPECT_EQ(cartridgeType, 3);
    }
}

// Both sides of each limit. A reply at 1 ms misses the poll at 0 and is taken by the second, at 50
// ms; one at 2450 ms is just caught by the fiftieth; one at 2451 ms is too late.
INSTANTIATE_TEST_SUITE_P(Arrivals, HeaderTimingTest,
                         ::testing::Values(HeaderTiming{0, true, 1}, HeaderTiming{1, true, 2},
                                           HeaderTiming{2450, true, 50},
                                           HeaderTiming{2451, false, 50},
                                           HeaderTiming{1000000, false, 50}));

TEST_F(ClientLogicTest, HeaderInTwoPartsShowsOnlyTheFirstAndLeavesTheRest)
{
    // Two arrivals at the same time are still handed out by separate polls, and the query stops at
    // the first poll that brings data.
    fake_arrive_at(0, "SPLIT\r\n");
    fake_arrive_at(0, "1\r\n3\r\n2\r\n");
    EXPECT_EQ(stdout_of(header_query), "\nGame title... SPLIT\n");
    EXPECT_EQ(cartridgeType, 255);
    // The codes become the start of the next command's reply.
    std::string file = path("next.gb");
    // The fake port is deliberately not reset before this, since the unread codes must still be
    // waiting when the dump starts.
    stdout_of([&] { write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_EQ(file_read(file), "1\r\n3\r\n2\r\n");
}

// ---- transfer file names ----

// The rule itself is tested in tests/reader/reader_tests.cpp.
TEST_F(ClientLogicTest, TransferNameComesFromTheCurrentTitle)
{
    // Twenty-five characters, of which the file name keeps the first twenty.
    std::strcpy(gametitle, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    transfer_filename_set(".sav");
    EXPECT_STREQ(filename, "ABCDEFGHIJKLMNOPQRST.sav");
    // The mend of an empty title: a name a listing shows, not ".gb"; a title
    // of spaces alone likewise, but spaces before a character are kept.
    const struct {
        const char *title, *extension, *name;
    } untitled[] = {
        {"", ".gb", "untitled.gb"},
        {"", ".sav", "untitled.sav"},
        {"               ", ".gb", "untitled.gb"},
        {"               \x80", ".sav", "untitled.sav"},
        {"  A", ".gb", "  A.gb"},
    };
    // The \x80 row shows that a high byte after the spaces does not count as a visible character
    // either, so that title also becomes "untitled".
    for (const auto &c : untitled) {
        std::strcpy(gametitle, c.title);
        transfer_filename_set(c.extension);
        // The title is printed in quotes because some of these titles are empty or only spaces.
        EXPECT_STREQ(filename, c.name) << '"' << c.title << '"';
    }
}

// ---- dumps ----

TEST_F(ClientLogicTest, SilentReaderLeavesTheEarlierFileAfterFiftyPolls)
{
    std::string file = path("silent.gb");
    file_write(file, "an earlier dump");
    bool ok = true;
    std::string shown = stdout_of([&] { ok = write_to_file(file.c_str(), "READROM\n"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(shown, "\nNo data received, " + file + " left as it was\n");
    EXPECT_EQ(fake_sent(), "READROM\n");
    EXPECT_EQ(fake_polls().size(), 50u);
    EXPECT_EQ(fake_polls().front().at_ms, 0);
    // Fifty polls with a 50 ms sleep between each two, and none after the last.
    EXPECT_EQ(fake_sleeps(), std::vector<unsigned>(49, 50));
    EXPECT_EQ(file_read(file), "an earlier dump");
    // The folder must hold nothing else, so the new file that the dump began beside the old one
    // has to be gone.
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"silent.gb"});
}

struct DumpCase {
    const char *name;
    std::vector<std::size_t> chunks; // bytes per poll, all ready at once
    std::string meter;
};

void PrintTo(const DumpCase &c, std::ostream *os) { *os << c.name; }

class DumpMeterTest : public ClientLogicTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DumpMeterTest, WritesEveryByteInOrderAndShowsTheMeter)
{
    const DumpCase &c = GetParam();
    std::string stream;
    for (std::size_t size : c.chunks) {
        std::string chunk = bytes_pattern(size, static_cast<unsigned>(stream.size()));
        fake_arrive_at(0, chunk);
        stream += chunk;
    }
    std::string file = path("dump.gb");
    EXPECT_EQ(stdout_of([&] { write_to_file(file.c_str(), "READROM\n"); }), c.meter);
    EXPECT_EQ(file_read(file), stream);
    // No pause while data flows: the only pauses follow the empty polls.
    std::size_t polls_with_data = 0;
    // A chunk of more than 4095 bytes needs several polls, so the division rounds up: for 8000
    // bytes, (8000 + 4094) / 4095 gives 2.
    for (std::size_t size : c.chunks)
        polls_with_data += (size + 4094) / 4095;
    // Fifty empty polls in a row end the dump after the last data.
    EXPECT_EQ(fake_polls().size(), polls_with_data + 50);
    EXPECT_EQ(fake_sleeps().size(), 49u);
}

// Splits `total` into chunks of `size` with any remainder last: 32768 by 4095 gives eight chunks
// of 4095 and one of 8. `size` must not be zero, or the loop would never end.
std::vector<std::size_t> chunks_of(std::size_t total, std::size_t size)
{
    std::vector<std::size_t> chunks;
    for (; total >= size; total -= size)
        chunks.push_back(size);
    // An exact multiple leaves no remainder, and an empty chunk must not be added.
    if (total > 0)
        chunks.push_back(total);
    return chunks;
}

// The meter draws one '#' for each poll with data, however small, and a mark once the total
// reaches a further multiple of 32768. With polls of 4095 bytes the ninth reaches 32768, the
// seventeenth passes 65536 (69615 bytes so far), and the twenty-fifth brings the total to 100000,
// past 98304.
INSTANTIATE_TEST_SUITE_P(
    Streams, DumpMeterTest,
    ::testing::Values(DumpCase{"EightKInKChunks", chunks_of(8192, 1024), "########"},
                      DumpCase{"MarkAfterNinthPoll", chunks_of(32768, 4095), "#########32K"},
                      DumpCase{"OneByteShortOfMark", chunks_of(32767, 4095), "#########"},
                      DumpCase{"PassingMarksInBigPolls", chunks_of(100000, 4095),
                               "#########32K########64K########96K"},
                      DumpCase{"BigPollIsCutTo4095", {8000}, "##"}),
    [](const ::testing::TestParamInfo<DumpCase> &info) { return std::string(info.param.name); });

struct SilenceCase {
    long long second_chunk_at_ms;
    std::string file;
    std::size_t polls;
    // Bytes still waiting at the port when the dump gave up.
    std::size_t left_unread;
};

void PrintTo(const SilenceCase &c, std::ostream *os) { *os << c.second_chunk_at_ms << " ms"; }

class DumpSilenceTest : public ClientLogicTest, public ::testing::WithParamInterface<SilenceCase> {};

// Data starts the count of empty polls again. A chunk at 2450 ms meets the poll after 49 empty
// ones, and the dump then needs fifty more to end, 101 polls in all. At 2451 ms that same poll is
// the fiftieth empty one, so the dump ends after 51 polls with the six bytes of "second" unread.
TEST_P(DumpSilenceTest, OnlyTheFiftiethEmptyPollInARowEndsTheDump)
{
    const SilenceCase &c = GetParam();
    fake_arrive_at(0, "first");
    fake_arrive_at(c.second_chunk_at_ms, "second");
    std::string file = path("gap.gb");
    stdout_of([&] { write_to_file(file.c_str(), "READRAM\n"); });
    EXPECT_EQ(file_read(file), c.file);
    EXPECT_EQ(fake_polls().size(), c.polls);
    EXPECT_EQ(fake_pending(), c.left_unread);
}

// The first poll at 0 brings data; the next 49, at 0 to 2400 ms, are empty.
INSTANTIATE_TEST_SUITE_P(Gaps, DumpSilenceTest,
                         ::testing::Values(SilenceCase{2450, "firstsecond", 1 + 49 + 1 + 50, 0},
                                           SilenceCase{2451, "first", 1 + 50, 6}));

TEST_F(ClientLogicTest, DumpMakesItsFileBeforeTheCommandAndReplacesTheOldOneAtTheEnd)
{
    std::string file = path("old.gb");
    file_write(file, "an older and longer dump");
    std::vector<std::string> names_when_asked;
    std::string old_when_asked;
    fake_on_send([&](const std::string &sent) {
        // The hook gets everything sent so far, so this matches just once, when the command is
        // complete. The folder has to be looked at there, as it looks different once the dump has
        // ended.
        if (sent == "READROM\n") {
            names_when_asked = dir_names(dir);
            old_when_asked = file_read(file);
        }
    });
    fake_arrive_at(0, "new");
    stdout_of([&] { write_to_file(file.c_str(), "READROM\n"); });
    // Beside the old file stands the new one, still unnamed.
    EXPECT_EQ(names_when_asked.size(), 2u);
    // The old dump must still be whole when the reader is asked, so that a dump that fails later
    // costs nothing.
    EXPECT_EQ(old_when_asked, "an older and longer dump");
    EXPECT_EQ(file_read(file), "new");
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"old.gb"});
}

TEST_F(ClientLogicTest, DumpThatCannotCreateItsFileSendsNothing)
{
    std::string blocked = path("taken.gb");
    // A folder under the wanted name makes creating the file fail, whatever rights the test runs
    // with.
    mkdir(blocked.c_str(), 0755);
    // Data is ready, so a dump that went on despite the error would show up as polls.
    fake_arrive_at(0, "data");
    bool ok = true;
    std::string shown = stdout_of([&] { ok = write_to_file(blocked.c_str(), "READROM\n"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(fake_sent(), "");
    EXPECT_EQ(fake_polls().size(), 0u);
    EXPECT_EQ(shown, "\nCan not create file " + blocked + ": Is a directory\n");
}

TEST_F(ClientLogicTest, DumpOntoAFullDiskDrainsTheReaderAndSaysIncomplete)
{
    // Twenty polls of 4095 bytes, 81900 in all, run well past the limit of 40000 set below.
    for (int i = 0; i < 20; ++i)
        fake_arrive_at(0, bytes_pattern(4095, static_cast<unsigned>(i)));
    std::string file = path("full.gb");
    file_write(file, "the earlier dump");
    bool ok = true;
    // A file size limit stands for the full disk: writes past it fail.
    std::string shown = with_file_size_limit(40000, [&] {
        return stdout_of([&] { ok = write_to_file(file.c_str(), "READROM\n"); });
    });
    EXPECT_FALSE(ok);
    // Reading goes on after the failed write, since bytes left at the port would become the start
    // of the next command's reply.
    EXPECT_EQ(fake_pending(), 0u);
    // The meter counts bytes received and not bytes written: all twenty marks appear, along with
    // the 64K that the file never reached.
    EXPECT_EQ(shown, "#########32K########64K###"
                     "\nCan not write file " + file + ": File too large, the file is incomplete\n");
    EXPECT_EQ(file_read(file), "the earlier dump");
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"full.gb"});
}

// ---- save upload ----

// A reader that answers the upload command with `request` after 10 ms and
// then asks again 1 ms after each block has fully arrived, `blocks` times in
// all, and then says "END".
void reader_asks_for_blocks(int blocks, const std::string &request = "R")
{
    // Captures by value, because the hook runs after this function has returned and its parameters
    // are gone.
    fake_on_send([=](const std::string &sent) {
        const std::string command = "WRITERAM\n";
        if (sent == command) {
            fake_arrive_at(fake_now_ms() + 10, request);
            return;
        }
        // While only part of the command is out, this unsigned subtraction wraps. For 1 to 8 bytes
        // sent it leaves 56 to 63 modulo 64, so the test below sets off no request before the
        // command is complete.
        std::size_t received = sent.size() - command.size();
        if (received % 64 == 0) {
            // Counts whole blocks: with `blocks` at 3, the reader asks again after 64 and 128
            // bytes and says "END" after 192.
            bool more = static_cast<int>(received / 64) < blocks;
            fake_arrive_at(fake_now_ms() + 1, more ? request : std::string("END"));
        }
    });
}

TEST_F(ClientLogicTest, UploadAnswersEachRequestWithTheNextBlock)
{
    std::string save = bytes_pattern(32768, 1);
    std::string file = path("game.sav");
    file_write(file, save);
    reader_asks_for_blocks(128);
    std::string shown = stdout_of([&] { EXPECT_TRUE(read_from_file(file.c_str(), "WRITERAM\n")); });

    // The file holds 32768 bytes, but the reader asks for 128 blocks of 64, so just the first 8192
    // go out: the reader decides the length, not the file.
    EXPECT_EQ(fake_sent(), "WRITERAM\n" + save.substr(0, 8192));
    EXPECT_EQ(shown, std::string(128, '#'));
    // The client waits half a second after the command before its first look for a request.
    EXPECT_EQ(fake_polls().front().at_ms, 500);
    // One write per byte, each followed by 1 ms, and 20 ms after each block.
    EXPECT_EQ(fake_send_byte_calls(), 9 + 8192);
    const auto &log = fake_sent_log();
    // Entries 0 to 8 are the command, which is not spaced out, and entry 9 is the first byte of
    // the save, so the first gap to check is between 9 and 10.
    for (std::size_t i = 10; i < log.size(); ++i)
        EXPECT_GE(log[i].at_ms - log[i - 1].at_ms, 1) << "byte " << i;
    std::vector<unsigned> sleeps = fake_sleeps();
    EXPECT_EQ(sleeps.front(), 500u);
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1u), 8192);
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 20u), 128);
}

// What an upload says when the reader fell silent before "END".
std::string no_end_text(int blocks)
{
    return "\nThe reader stopped after " + std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") +
           " without END, the save may be incomplete\n";
}

struct UploadCase {
    const char *name;
    std::vector<std::string> replies; // each arriving as one poll, in turn
    int blocks;                       // blocks the client must send
    std::string meter;
};

void PrintTo(const UploadCase &c, std::ostream *os) { *os << c.name; }

class UploadReplyTest : public ClientLogicTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadReplyTest, SendsOneBlockPerPollWithoutEnd)
{
    const UploadCase &c = GetParam();
    // Ten blocks, more than any case in the table asks for, so filler never enters the comparison.
    std::string save = bytes_pattern(640, 1);
    std::string file = path("game.sav");
    file_write(file, save);
    // Each reply is ready by the poll that follows the previous block.
    for (const std::string &reply : c.replies)
        fake_arrive_at(0, reply);
    std::string shown = stdout_of([&] { read_from_file(file.c_str(), "WRITERAM\n"); });
    EXPECT_EQ(fake_sent(), "WRITERAM\n" + save.substr(0, static_cast<std::size_t>(c.blocks) * 64));
    EXPECT_EQ(shown, c.meter);
}

// Any poll with data earns one block, unless it holds "END" in capitals before any zero byte.
// Polls are not joined, so "EN" and "D" count as two requests, and "RRRR" in one poll still earns
// a single block. Unlike a dump, an upload ends at the first empty poll.
INSTANTIATE_TEST_SUITE_P(
    Replies, UploadReplyTest,
    ::testing::Values(UploadCase{"NothingWithinHalfASecond", {}, 0, no_end_text(0)},
                      UploadCase{"EndAtOnce", {"END"}, 0, ""},
                      UploadCase{"EndSplitOverTwoPolls", {"EN", "D", "END"}, 2, "##"},
                      UploadCase{"ZeroByteHidesEnd", {std::string("R\0END", 5), "END"}, 1, "#"},
                      UploadCase{"LowerAndMixedCaseAreRequests", {"end", "End", "END"}, 2, "##"},
                      UploadCase{"RequestAndEndTogether", {"REND"}, 0, ""},
                      UploadCase{"SeveralRequestsInOnePoll", {"RRRR", "R", "END"}, 2, "##"},
                      UploadCase{"StopsAtTheFirstEmptyPoll", {"R", "R"}, 2, "##" + no_end_text(2)}),
    [](const ::testing::TestParamInfo<UploadCase> &info) { return std::string(info.param.name); });

TEST_F(ClientLogicTest, UploadPastTheEndOfTheFileSendsFillerBlocks)
{
    std::string save = bytes_pattern(100, 1);
    std::string file = path("short.sav");
    file_write(file, save);
    reader_asks_for_blocks(3);
    stdout_of([&] { read_from_file(file.c_str(), "WRITERAM\n"); });
    // The first block is all save data, the second has the last 36 bytes and 28 of filler, and the
    // third is filler alone: 92 filler bytes in all.
    std::string expected = save + std::string(3 * 64 - 100, static_cast<char>(UPLOAD_FILLER));
    EXPECT_EQ(fake_sent(), "WRITERAM\n" + expected);
}

TEST_F(ClientLogicTest, UploadMeterCountsTheBytesReceived)
{
    std::string file = path("meter.sav");
    file_write(file, bytes_pattern(64 * 4, 1));
    // Each arrival fills one poll and so counts as one request. Four of them bring 16380 bytes,
    // too few for a mark.
    fake_arrive_at(0, std::string(4095, 'r'));
    fake_arrive_at(0, std::string(4095, 'r'));
    fake_arrive_at(0, std::string(4095, 'r'));
    fake_arrive_at(0, std::string(4095, 'r'));
    fake_arrive_at(0, "END");
    EXPECT_EQ(stdout_of([&] { read_from_file(file.c_str(), "WRITERAM\n"); }), "####");
    fake_reset();
    // Nine polls bring 36855 bytes and pass 32768, while the client sends back only 9 * 64 = 576
    // bytes. The mark can therefore come only from what was received.
    for (int i = 0; i < 9; ++i)
        fake_arrive_at(0, std::string(4095, 'r'));
    fake_arrive_at(0, "END");
    EXPECT_EQ(stdout_of([&] { read_from_file(file.c_str(), "WRITERAM\n"); }), "#########32K");
}

TEST_F(ClientLogicTest, UploadOfAMissingFileSendsNothing)
{
    std::string file = path("missing.sav");
    // A request is waiting, so an upload that went on without its file would send a block.
    fake_arrive_at(0, "R");
    bool ok = true;
    std::string shown = stdout_of([&] { ok = read_from_file(file.c_str(), "WRITERAM\n"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(fake_sent(), "");
    EXPECT_EQ(shown, "\nCan not read file " + file + ": No such file or directory\n");
}

// ---- the end of input at a prompt ----

namespace {

// Runs `action` with standard input at its end, as after Ctrl-Z or with a
// closed pipe, and gives the test's own input back after it.
void with_input_ended(const std::function<void()> &action)
{
    std::fflush(stdin);
    // Keeps the real input open under another number, since dup2 below closes what descriptor 0
    // refers to.
    int saved = dup(STDIN_FILENO);
    int ended = open("/dev/null", O_RDONLY);
    // Reads from /dev/null report the end of the file at once.
    dup2(ended, STDIN_FILENO);
    close(ended);
    // The stream remembers an end or error seen earlier, so the flags are cleared to make the
    // action meet the end by reading.
    std::clearerr(stdin);
    // Clears the end-of-file flag as well as putting the descriptor back; otherwise later reads
    // from stdin could still report the end.
    auto restore = [saved] {
        dup2(saved, STDIN_FILENO);
        close(saved);
        std::clearerr(stdin);
    };
    // A simulated interruption leaves the action as an exception, and the test's own input must
    // come back on that path too before the exception goes on.
    try {
        action();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

} // namespace

TEST_F(ClientLogicTest, EndOfInputAtTheMenuLeavesAsExitDoes)
{
    // SetUp does not reset this global, so the test sets it itself and does not depend on which
    // tests ran before.
    firstStart = 0;
    int status = -1;
    std::string shown = stdout_of([&] { with_input_ended([&] { status = menu_loop(); }); });
    EXPECT_EQ(status, 0);
    // The last nine characters are the final menu line and its prompt, so nothing may be printed
    // once the input has ended.
    EXPECT_EQ(shown.substr(shown.size() - 9), "4. Exit\n>") << shown;
}

// A Ctrl-C at a Windows console's prompt ends the read before its handler
// runs: the interruption that follows the end of input is still one.
TEST_F(ClientLogicTest, InterruptionJustAfterTheEndOfInputAtAPromptEndsAsOne)
{
    // Has to be armed before the prompt reads, because the end of input is what sets the
    // interruption off.
    fake_interrupt_at_eof();
    bool released = false;
    stdout_of([&] {
        with_input_ended([&] {
            try {
                // The fake throws where a real interruption would end the process. If the prompt
                // returned normally instead, `released` would stay false and the test would fail.
                read_one_letter();
            } catch (const FakeInterruptExit &exit) {
                released = exit.released;
            }
        });
    });
    EXPECT_TRUE(released);
}
