/*
 * Turns the numeric codes of a cartridge header into display text and byte counts by searching
 * three constant tables. An unlisted code is an ordinary answer, cart_code_not_found or a size of
 * 0, not a failure. Two results depend on the cartridge type as well as the code: the bank counts
 * shown for MBC1 and the RAM built into MBC2. Nothing here changes state, and the texts returned
 * are static, so callers never free them.
 */
#include "cart_codes.h"

#include <climits>
#include <cstdlib>

const char cart_code_not_found[] = "Not found";

namespace {

struct CodeName {
    int code;
    const char *text;
};

constexpr CodeName type_table[] = {
    {0, "ROM ONLY"},
    {1, "MBC1"},
    {2, "MBC1+RAM"},
    {3, "MBC1+RAM+BATTERY"},
    {5, "MBC2"},
    {6, "MBC2+BATTERY"},
    {8, "ROM+RAM"},
    {9, "ROM+RAM+BATTERY"},
    {11, "MMM01"},
    {12, "MMM01+RAM"},
    {13, "MMM01+RAM+BATTERY"},
    {15, "MBC3+TIMER+BATTERY"},
    {16, "MBC3+TIMER+RAM+BATTERY"},
    {17, "MBC3"},
    {18, "MBC3+RAM"},
    {19, "MBC3+RAM+BATTERY"},
    {21, "MBC4"},
    {22, "MBC4+RAM"},
    {23, "MBC4+RAM+BATTERY"},
    {25, "MBC5"},
    {26, "MBC5+RAM"},
    {27, "MBC5+RAM+BATTERY"},
    {28, "MBC5+RUMBLE"},
    {29, "MBC5+RUMBLE+RAM"},
    {30, "MBC5+RUMBLE+RAM+BATTERY"},
    {252, "Gameboy Camera"},
};

struct RomSize {
    int code;
    const char *text;
    const char *mbc1_text; // nullptr: same text on every cartridge type
    std::size_t bytes;
};

constexpr std::size_t KiB = 1024;

// The codes are not contiguous (82 follows 7), so entries are found by comparing the code, not by
// indexing. The byte sizes count full 16 KiB banks even where the MBC1 text names fewer: code 5 is
// 64 * 16 = 1024 KiB on every type.
constexpr RomSize rom_table[] = {
    {0, "32KByte (no ROM banking)", nullptr, 32 * KiB},
    {1, "64KByte (4 banks)", nullptr, 64 * KiB},
    {2, "128KByte (8 banks)", nullptr, 128 * KiB},
    {3, "256KByte (16 banks)", nullptr, 256 * KiB},
    {4, "512KByte (32 banks)", nullptr, 512 * KiB},
    {5, "1MByte (64 banks)", "1MByte (63 banks)", 1024 * KiB},
    {6, "2MByte (128 banks)", "2MByte (125 banks)", 2048 * KiB},
    {7, "4MByte (256 banks)", nullptr, 4096 * KiB},
    {82, "1.1MByte (72 banks)", nullptr, 72 * 16 * KiB},
    {83, "1.2MByte (80 banks)", nullptr, 80 * 16 * KiB},
    {84, "1.5MByte (96 banks)", nullptr, 96 * 16 * KiB},
};

struct RamSize {
    int code;
    const char *text;
    std::size_t bytes;
};

constexpr RamSize ram_table[] = {
    {0, "None", 0},
    {1, "2 KBytes", 2 * KiB},
    {2, "8 KBytes", 8 * KiB},
    {3, "32 KBytes (4 banks of 8Kbytes)", 32 * KiB},
    {4, "128 KBytes (16 banks of 8Kbytes)", 128 * KiB},
};

constexpr int mbc2_battery_type = 6;
constexpr const char *mbc2_ram_text = "512 bytes (nibbles)";
// Each nibble counts as a whole byte here, so the 512 nibbles are not packed into 256 bytes.
constexpr std::size_t mbc2_ram_bytes = 512;

bool is_mbc1(int cartridge_type)
{
    return cartridge_type >= 1 && cartridge_type <= 3;
}

const RomSize *rom_entry(int rom_code)
{
    for (const RomSize &entry : rom_table)
        if (entry.code == rom_code)
            return &entry;
    return nullptr;
}

const RamSize *ram_entry(int ram_code)
{
    for (const RamSize &entry : ram_table)
        if (entry.code == ram_code)
            return &entry;
    return nullptr;
}

} // namespace

int cart_code_atoi(const char *text)
{
    // strtol has atoi's rules for base 10 and saturates instead of
    // overflowing; the clamp takes a 64-bit long into int's range.
    long value = std::strtol(text, nullptr, 10);
    // A bare cast would typically wrap: 4294967297 would become 1 and pass for MBC1. Clamped to
    // INT_MAX, it matches no table.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

const char *cart_type_text(int type_code)
{
    for (const CodeName &entry : type_table)
        if (entry.code == type_code)
            return entry.text;
    return cart_code_not_found;
}

const char *cart_rom_size_text(int rom_code, int cartridge_type)
{
    const RomSize *entry = rom_entry(rom_code);
    if (entry == nullptr)
        return cart_code_not_found;
    // Both conditions are needed. Code 5 gives 63 banks on types 1 to 3 and 64 on others, while
    // code 4 has no second text and falls through even on MBC1.
    if (entry->mbc1_text != nullptr && is_mbc1(cartridge_type))
        return entry->mbc1_text;
    return entry->text;
}

const char *cart_ram_size_text(int ram_code, int cartridge_type)
{
    // This has to come before the table lookup, which would answer code 0 with "None".
    if (ram_code == 0 && cartridge_type == mbc2_battery_type)
        return mbc2_ram_text;
    const RamSize *entry = ram_entry(ram_code);
    return entry == nullptr ? cart_code_not_found : entry->text;
}

std::size_t cart_rom_size_bytes(int rom_code)
{
    const RomSize *entry = rom_entry(rom_code);
    return entry == nullptr ? 0 : entry->bytes;
}

std::size_t cart_ram_size_bytes(int ram_code, int cartridge_type, bool *known)
{
    // The same exception as in cart_ram_size_text, so that text and size agree; without it this
    // case would be reported as known with 0 bytes. `known` is written on every path and so must
    // not be null.
    if (ram_code == 0 && cartridge_type == mbc2_battery_type) {
        *known = true;
        return mbc2_ram_bytes;
    }
    const RamSize *entry = ram_entry(ram_code);
    *known = entry != nullptr;
    return entry == nullptr ? 0 : entry->bytes;
}
