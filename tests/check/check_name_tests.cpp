// The file name a DAT entry gives a dump: every rule that makes it safe on
// every system, one case each.
#include "dat_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DatEntry name_entry(const std::string &game, const std::string &rom)
{
    DatEntry entry{game, 0, 0, 0, {}};
    entry.rom = rom;
    return entry;
}

TEST(DatFileName, EveryRuleOnce)
{
    struct NameCase {
        const char *game;
        std::string rom;
        std::string name;
    };
    const NameCase cases[] = {
        {"Tetris (World)", "Tetris (World) (Rev 1).gb", "Tetris (World) (Rev 1).gb"},
        {"Game", "Game (Japan).GBC", "Game (Japan).GBC"},
        {"Game (World)", "", "Game (World).gb"},         // no rom name: the game's
        {"G", "Game.bin", "Game.bin.gb"},                // read as a ROM image
        {"G", "a/b\\c:d*e?f\"g<h>i|j.gb", "a_b_c_d_e_f_g_h_i_j.gb"},
        {"G", "tab\there\x7F.gb", "tab_here_.gb"},
        {"G", "Pok\xC3\xA9mon.gb", "Pok__mon.gb"},        // no UTF-8 through narrow calls
        {"G", "Trailing.gb. . ", "Trailing.gb"},
        {"G", "  Lead.gb", "Lead.gb"},
        {"G", ".hidden.gb", "_hidden.gb"},
        {"G", "CON.gb", "_CON.gb"},
        {"G", "nul .gb", "_nul .gb"},
        {"G", "com7.gbc", "_com7.gbc"},
        {"G", "LPT1", "_LPT1.gb"},
        {"G", "CONSOLE.gb", "CONSOLE.gb"},               // only the names themselves
        {"G", "COM10.gb", "COM10.gb"},
        {"G", " . ", ""},                                 // nothing left
        {"G", std::string(300, 'x') + ".gbc", std::string(196, 'x') + ".gbc"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.rom.substr(0, 40));
        EXPECT_EQ(dat_file_name(name_entry(c.game, c.rom)), c.name);
    }
}

} // namespace
