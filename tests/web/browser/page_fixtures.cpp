// The files the page's browser tests work with, made by the tests' own
// image and Camera save makers: a cartridge with a battery save, the save
// it starts with and another to restore, a Camera cartridge and its save,
// and an image whose global checksum is wrong.
//
//   page_fixtures FOLDER
#include "camera_support.h"
#include "check_images.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "page_fixtures: can not write %s\n", path.c_str());
        return false;
    }
    return true;
}

// A save of `size` bytes whose pattern depends on `seed`, never all one byte.
std::string save_pattern(std::size_t size, unsigned seed)
{
    std::string save(size, '\0');
    unsigned value = seed;
    for (std::size_t i = 0; i < size; ++i) {
        value = value * 1103515245u + 12345u;
        save[i] = static_cast<char>((value >> 16) & 0xFF);
    }
    return save;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_fixtures FOLDER\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    // 32 KiB of ROM (code 0) and 8 KiB of battery RAM (code 2), MBC1+RAM+BATTERY:
    // the smallest cartridge with a save, 5.7 s a read at the line's speed.
    ImageBytes rom = test_rom_build("PAGETEST", 0x03, 0, 2, 0x8000);
    ImageBytes bad = rom;
    bad[0x4000] ^= 0xFF; // outside the header: only the global checksum sees it
    // The Camera: type 0xFC, RAM code 4 (128 KiB), photos in places 1, 2 and 3.
    ImageBytes camera = test_rom_build("GAMEBOYCAMERA", 0xFC, 0, 4, 0x8000);
    const bool ok = write_file(dir + "game.gb", test_image_text(rom)) &&
                    write_file(dir + "spoilt.gb", test_image_text(bad)) &&
                    write_file(dir + "start.sav", save_pattern(8192, 1)) &&
                    write_file(dir + "restore.sav", save_pattern(8192, 2)) &&
                    write_file(dir + "camera.gb", test_image_text(camera)) &&
                    write_file(dir + "camera.sav", camera_test_save({0, 1, 2}));
    return ok ? 0 : 1;
}
