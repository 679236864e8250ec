/*
 * Builds cartridge images in memory and moves whole files to and from disk. simcart_build_rom lays
 * the header fields into a filled image and ends with simcart_fix_checksums; simcart_demo_rom
 * starts from such an image, overwrites much of it and so has to run the checksums again. The
 * builders keep no state between calls. The file helpers report failure through their result and
 * an error string.
 */
#include "sim_cart.h"

#include "cart_codes.h"
#include "platform_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

const char simcart_demo_title[] = "QUORVANTIL DEMO";

namespace {

constexpr std::size_t entry_point_offset = 0x100;
// The jump in the demo's entry bytes names 0x0150 outright, so the two must move together.
constexpr std::size_t code_start_offset = rom_header_end;
constexpr std::size_t demo_text_offset = 0x200;

constexpr int demo_type = 3;     // MBC1+RAM+BATTERY
constexpr int demo_rom_code = 1; // 64 KiB
constexpr int demo_ram_code = 2; // 8 KiB

} // namespace

std::string simcart_header_reply(const RomHeader &header)
{
    return header.title + "\r\n" + std::to_string(header.cartridge_type) + "\r\n" +
           std::to_string(header.rom_code) + "\r\n" + std::to_string(header.ram_code) + "\r\n";
}

void simcart_fix_checksums(Bytes *rom)
{
    (*rom)[rom_header_checksum_offset] =
        static_cast<unsigned char>(rom_header_checksum_compute(*rom));
    // Computed only after the header checksum is stored, because the global sum covers that byte
    // too. It goes in high byte first: 0x1234 is stored as 0x12, 0x34.
    const unsigned global = rom_global_checksum_compute(*rom);
    (*rom)[rom_global_checksum_offset] = static_cast<unsigned char>(global >> 8);
    (*rom)[rom_global_checksum_offset + 1] = static_cast<unsigned char>(global & 0xFF);
}

Bytes simcart_build_rom(const std::string &title, int cartridge_type, int rom_code, int ram_code,
                        std::size_t size, unsigned char fill)
{
    // A size below rom_header_end is raised to it, which keeps the header writes below in bounds:
    // size 0 gives 0x150 bytes.
    Bytes rom(size < rom_header_end ? rom_header_end : size, fill);
    // Wipes the fill from the title to the header's end, so fields not set here read 0 and a short
    // title is zero-padded. It must come before the fields are written.
    std::fill(rom.begin() + rom_title_offset, rom.begin() + rom_header_end, 0);
    std::memcpy(rom.data() + rom_title_offset, title.data(),
                title.size() < rom_title_bytes ? title.size() : rom_title_bytes);
    rom[rom_type_offset] = static_cast<unsigned char>(cartridge_type);
    rom[rom_size_code_offset] = static_cast<unsigned char>(rom_code);
    rom[rom_ram_code_offset] = static_cast<unsigned char>(ram_code);
    simcart_fix_checksums(&rom);
    return rom;
}

std::size_t simcart_ram_bytes(const RomHeader &header)
{
    bool known = false;
    // The flag is dropped, so callers cannot tell a cartridge without RAM from an unknown code.
    return cart_ram_size_bytes(header.ram_code, header.cartridge_type, &known);
}

Bytes simcart_demo_rom()
{
    // The fill does not matter here, as the loop replaces it outside the header. Since 73 is odd,
    // 256 offsets in a row within a 1 KiB block take 256 different values; i >> 10 shifts each
    // block, so offset 0 holds 0 and offset 0x400 holds 1.
    Bytes rom = simcart_build_rom(simcart_demo_title, demo_type, demo_rom_code, demo_ram_code,
                                  cart_rom_size_bytes(demo_rom_code));
    // Outside the header: a pattern that runs through every byte value, so a
    // dump shows any byte the line changed or dropped.
    for (std::size_t i = 0; i < rom.size(); ++i)
        if (i < rom_title_offset || i >= rom_header_end)
            rom[i] = static_cast<unsigned char>(i * 73 + (i >> 10));
    // Entry point: nop; jp 0x0150.  Our code there: di; jr -2 (a still loop).
    const unsigned char entry[] = {0x00, 0xC3, 0x50, 0x01};
    // Four bytes fill 0x100 to 0x103, right up to the logo; the jump target is little-endian.
    std::memcpy(rom.data() + entry_point_offset, entry, sizeof entry);
    // The boot logo, which the console compares before it starts a cartridge.
    std::memcpy(rom.data() + rom_logo_offset, rom_boot_logo, rom_logo_bytes);
    const unsigned char code[] = {0xF3, 0x18, 0xFE};
    std::memcpy(rom.data() + code_start_offset, code, sizeof code);
    const char text[] = "quorvantil-sim demo cartridge";
    std::memcpy(rom.data() + demo_text_offset, text, sizeof text);
    // The checksums from simcart_build_rom went stale when the pattern, code and text were
    // written, so this has to stay the last change.
    simcart_fix_checksums(&rom);
    return rom;
}

Bytes simcart_demo_ram()
{
    bool known = false;
    // Sized from the same code and type as the demo ROM's header, so the save matches what that
    // header announces.
    Bytes ram(cart_ram_size_bytes(demo_ram_code, demo_type, &known));
    for (std::size_t i = 0; i < ram.size(); ++i)
        ram[i] = static_cast<unsigned char>(i * 151 + 17);
    const char text[] = "QUORVANTIL SAVE";
    // sizeof counts the ending zero, so 16 bytes of the pattern are replaced.
    std::memcpy(ram.data(), text, sizeof text);
    return ram;
}

bool simcart_read_file(const std::string &path, Bytes *bytes, std::string *error)
{
    // Only a regular file, opened without waiting: a FIFO would hold the
    // start, and /dev/zero would never end.
    PlatformFileError failure;
    PlatformFileFound found;
    const int fd = platform_file_open_regular(path.c_str(), &failure, &found);
    if (fd == -1) {
        *error = path + ": " +
                 (found.kind != nullptr ? std::string("not a regular file (") + found.kind + ")"
                                        : std::string(platform_file_strerror(failure)));
        return false;
    }
    // Refuses by the reported size before reading anything; the descriptor is open by now and must
    // be closed on this path too.
    if (found.size > simcart_file_max_bytes) {
        platform_file_close(fd);
        *error = path + ": larger than " + std::to_string(simcart_file_max_bytes >> 20) +
                 " MiB, no cartridge image";
        return false;
    }
    // From here on the caller's old contents are gone: a later failure leaves *bytes empty, while
    // the refusals above leave it untouched.
    bytes->clear();
    unsigned char chunk[65536];
    for (;;) {
        const long got = platform_file_read(fd, chunk, sizeof chunk, &failure);
        if (got < 0) {
            *error = path + ": " + platform_file_strerror(failure);
            break;
        }
        if (got == 0) {
            platform_file_close(fd);
            return true;
        }
        // Kept while reading too, for a file that grows or reports no size.
        if (bytes->size() + static_cast<std::size_t>(got) > simcart_file_max_bytes) {
            *error = path + ": larger than " + std::to_string(simcart_file_max_bytes >> 20) +
                     " MiB, no cartridge image";
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    // Reached only by the breaks above, with *error already set; a partial image is never handed
    // back.
    platform_file_close(fd);
    bytes->clear();
    return false;
}

bool simcart_write_file(const std::string &path, const Bytes &bytes, std::string *error)
{
    // Write beside the target and rename over it, so that a reader of the
    // file never sees half of it.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closed before the test because buffered bytes may only reach the disk here. A failed
        // open, write or close all leave the stream in a failed state, so one check covers them.
        out.close();
        if (!out) {
            *error = temporary + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        // The target keeps its earlier contents when the rename fails; only the temporary is
        // removed.
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
