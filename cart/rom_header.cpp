#include "rom_header.h"


RomHeader rom_header_read(const std::vector<unsigned char> &image)
{
    RomHeader header;
    for (std::size_t i = 0; i < rom_title_bytes && image[rom_title_offset + i] != 0; ++i)
        header.title.push_back(static_cast<char>(image[rom_title_offset + i]));
    header.cartridge_type = image[rom_type_offset];
    header.rom_code = image[rom_size_code_offset];
    header.ram_code = image[rom_ram_code_offset];
    header.header_checksum_stored = image[rom_header_checksum_offset];
    header.global_checksum_stored = unsigned(image[rom_global_checksum_offset]) << 8 |
                                    image[rom_global_checksum_offset + 1];
    return header;
}

unsigned rom_header_checksum_compute(const std::vector<unsigned char> &image)
{
    unsigned sum = 0;
    for (std::size_t i = rom_header_sum_first; i <= rom_header_sum_last; ++i)
        sum = (sum - image[i] - 1) & 0xFFu;
    return sum;
}

unsigned rom_global_checksum_compute(const std::vector<unsigned char> &image)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < image.size(); ++i)
        if (i != rom_global_checksum_offset && i != rom_global_checksum_offset + 1)
            sum += image[i];
    return sum & 0xFFFFu;
}
