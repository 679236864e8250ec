// The platform layer's own logic on every system: the pauses, on a fake
// clock whose dozes wake early, late or not at all, and the console mode
// arithmetic.
#include "platform_clock.h"
#include "platform_console_mode.h"
#include "platform_names.h"
#include "platform_sleep.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The fake clock: time moves by 1 us on every read, as it does while a
// pause spins, and by what the case's doze takes on every doze.
long long fake_ns = 0;
long long (*doze_takes)(long long asked) = nullptr;
long long doze_ended_ns = 0;

} // namespace

long long platform_clock_now_ns()
{
    long long now = fake_ns;
    fake_ns += 1000;
    return now;
}

void platform_clock_doze_ns(long long nanoseconds)
{
    fake_ns += doze_takes(nanoseconds);
    doze_ended_ns = fake_ns;
}

void platform_clock_begin() {}
void platform_clock_end() {}

namespace {

struct DozeCase {
    const char *name;
    long long (*takes)(long long asked);
    bool sleeps;     // the doze sleeps, so the pause need not spin long
    bool keeps_time; // once the pause has seen a few dozes, it ends on time
};

void PrintTo(const DozeCase &c, std::ostream *os) { *os << c.name; }

class PauseTest : public testing::TestWithParam<DozeCase> {};

constexpr long long ms_ns = 1000000;

TEST_P(PauseTest, NeverEndsEarlyAndSpinsOnlyAtTheEnd)
{
    const DozeCase &c = GetParam();
    doze_takes = c.takes;
    // An upload's worth of 1 ms pauses, then the longer ones.
    std::vector<unsigned> pauses(300, 1);
    pauses.insert(pauses.end(), {20, 50, 50, 500, 1, 1, 1});
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        SCOPED_TRACE("pause " + std::to_string(i) + " of " + std::to_string(pauses[i]) + " ms");
        long long start = fake_ns;
        doze_ended_ns = start;
        platform_sleep_ms(pauses[i]);
        long long over = fake_ns - start - pauses[i] * ms_ns;
        ASSERT_GE(over, 0);
        // Asleep for all but the last tens of microseconds.
        if (c.sleeps) {
            EXPECT_LE(fake_ns - doze_ended_ns, 100000);
        }
        if (c.keeps_time && i >= 50) {
            EXPECT_LE(over, 20000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dozes, PauseTest,
    testing::Values(
        DozeCase{"OnTime", [](long long asked) { return asked; }, true, true},
        DozeCase{"WakesLateBy80us", [](long long asked) { return asked + 80000; }, true, true},
        DozeCase{"WakesHalfwayThrough", [](long long asked) { return asked / 2; }, true, true},
        // A signal, a coarse timer: the doze returns at once.
        DozeCase{"ReturnsAtOnce", [](long long) { return 0LL; }, false, false},
        // The system holds the program up for 5 ms after each doze.
        DozeCase{"WakesLateBy5ms", [](long long asked) { return asked + 5 * ms_ns; }, true,
                 false}),
    [](const testing::TestParamInfo<DozeCase> &info) { return std::string(info.param.name); });

TEST(PauseTest, DozesLongAfterALateWakeAreStillAsleepForMostOfThePause)
{
    // Waking 5 ms late must not teach the pause to spin: once dozes keep
    // time again, the spinning is back to its last tens of microseconds.
    doze_takes = [](long long asked) { return asked + 5 * ms_ns; };
    for (int i = 0; i < 20; ++i)
        platform_sleep_ms(1);
    doze_takes = [](long long asked) { return asked; };
    for (int i = 0; i < 20; ++i) {
        long long start = fake_ns;
        doze_ended_ns = start;
        platform_sleep_ms(1);
        EXPECT_LE(fake_ns - doze_ended_ns, 100000) << "pause " << i;
        EXPECT_GE(fake_ns - start, ms_ns);
    }
}

struct ModeCase {
    const char *name;
    unsigned long before;   // the console's mode when the program starts
    unsigned long quiet;    // the mode the program runs with
    unsigned long restored; // what it sets at its end
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class ConsoleModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(ConsoleModeTest, QuickEditOffForTheRunAndBackAfter)
{
    const ModeCase &c = GetParam();
    EXPECT_EQ(platform_console_mode_quiet(c.before), c.quiet);
    EXPECT_EQ(platform_console_mode_restored(c.before), c.restored);
}

// Flags: 0x1 processed, 0x2 line, 0x4 echo, 0x10 mouse, 0x20 insert,
// 0x40 QuickEdit, 0x80 extended flags, 0x100 auto position, 0x200 virtual
// terminal input.
INSTANTIATE_TEST_SUITE_P(
    Modes, ConsoleModeTest,
    testing::Values(
        // A Command Prompt's console: QuickEdit and Insert on.  Insert stays.
        ModeCase{"CommandPrompt", 0x1F7, 0x1B7, 0x1F7},
        ModeCase{"QuickEditOnly", 0x1D7, 0x197, 0x1D7},
        ModeCase{"InsertOnly", 0x1B7, 0x1B7, 0x1B7},
        ModeCase{"VirtualTerminalInputKept", 0x2F7, 0x2B7, 0x2F7},
        ModeCase{"AlreadyQuiet", 0x97, 0x97, 0x97},
        // An earlier program cleared the extended flag: the console then
        // reports neither mode.  QuickEdit is turned off for the run (Insert
        // given as on, the console's default), and the end writes back the
        // word as it was, which changes neither: QuickEdit is never turned
        // on where it may have been off, as it was by default on XP.
        ModeCase{"NoExtendedFlag", 0x07, 0xA7, 0x07},
        ModeCase{"NoExtendedFlagWithMouse", 0x17, 0xB7, 0x17}),
    [](const testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

// Windows hands names over in UTF-16 and the programs hold them in UTF-8:
// every character makes the trip both ways unchanged, and what one side
// cannot hold is refused, never replaced by something else.
struct NameCase {
    const char *name;
    std::u16string wide;
    std::string utf8;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class NameTextTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameTextTest, GoesBothWaysUnchanged)
{
    const NameCase &c = GetParam();
    std::string utf8;
    ASSERT_TRUE(platform_names_utf8_of(c.wide, &utf8));
    EXPECT_EQ(utf8, c.utf8);
    std::u16string wide;
    ASSERT_TRUE(platform_names_utf16_of(c.utf8, &wide));
    EXPECT_EQ(wide, c.wide);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTextTest,
    testing::Values(NameCase{"Ascii", u"GAME.gb", "GAME.gb"},
                    NameCase{"Empty", u"", ""},
                    // Two bytes: the Polish l with stroke, whose best fit is l.
                    NameCase{"TwoBytes", u"Kryszta\u0142.sav", "Kryszta\xC5\x82.sav"},
                    NameCase{"LowestTwoBytes", u"\u0080", "\xC2\x80"},
                    NameCase{"ThreeBytes", u"Fotos\u20AC", "Fotos\xE2\x82\xAC"},
                    NameCase{"LastBeforeSurrogates", u"\uD7FF", "\xED\x9F\xBF"},
                    NameCase{"HighestThreeBytes", u"\uFFFF", "\xEF\xBF\xBF"},
                    // A pair of surrogates: one character of four bytes.
                    NameCase{"SurrogatePair", u"\U0001F3AE.gb", "\xF0\x9F\x8E\xAE.gb"},
                    NameCase{"HighestCharacter", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST(NameTextTest, HalfASurrogatePairIsRefused)
{
    std::string utf8;
    for (const std::u16string &wide :
         {std::u16string(1, u'\xD83C'), std::u16string(u"a") + u'\xDFAE' + u"b",
          std::u16string(1, u'\xD83C') + u"x", std::u16string(2, u'\xDFAE')}) {
        EXPECT_FALSE(platform_names_utf8_of(wide, &utf8)) << wide.size();
    }
}

TEST(NameTextTest, BytesThatAreNotUtf8AreRefused)
{
    std::u16string wide;
    for (const std::string &bytes : {
             std::string("Pok\xE9mon"),       // Latin-1, as a code page gives it
             std::string("\x80"),             // a continuation alone
             std::string("\xC0\xAF"),         // an overlong '/'
             std::string("\xE0\x80\xAF"),     // another
             std::string("\xED\xA0\x80"),     // a surrogate in UTF-8
             std::string("\xF4\x90\x80\x80"), // past U+10FFFF
             std::string("\xE2\x82"),         // cut short
             std::string("\xF8\x88\x80\x80\x80"),
         }) {
        EXPECT_FALSE(platform_names_utf16_of(bytes, &wide)) << bytes;
    }
}

} // namespace
