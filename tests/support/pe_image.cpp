/*
 * Extracts the subsystem version, imported functions and manifest of a 32-bit PE file held in
 * memory. pe_image_read checks the headers and loads the section table, which the import and
 * resource walks then need to turn RVAs into file offsets. Reads go through Reader, whose failed
 * flag stays set once a read or lookup misses, so callers can test it after a group of reads.
 */
#include "pe_image.h"

#include "e2e_support.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace {

struct Section {
    std::uint32_t address; // RVA
    std::uint32_t size;    // in memory
    std::uint32_t offset;  // in the file
    std::uint32_t raw_size;
};

struct Reader {
    // A reference, so the string must outlive the Reader.
    const std::string &bytes;
    std::vector<Section> sections;
    bool failed = false;

    std::uint32_t u16(std::size_t at)
    {
        if (at + 2 > bytes.size()) {
            failed = true;
            return 0;
        }
        return static_cast<unsigned char>(bytes[at]) |
               static_cast<unsigned char>(bytes[at + 1]) << 8;
    }
    // Little-endian, low half first: the bytes 50 45 00 00 give 0x00004550.
    std::uint32_t u32(std::size_t at) { return u16(at) | u16(at + 2) << 16; }

    // The file offset of an RVA, or 0 (never a valid place for data) when
    // no section holds it.
    std::size_t offset_of(std::uint32_t rva)
    {
        // Compared with the size in the file, since memory beyond it has no bytes to read. With
        // address 0x1000 and offset 0x400, RVA 0x1234 becomes 0x634.
        for (const Section &section : sections)
            if (rva >= section.address && rva - section.address < section.raw_size)
                return section.offset + (rva - section.address);
        failed = true;
        return 0;
    }

    std::string text_at(std::uint32_t rva)
    {
        std::size_t at = offset_of(rva);
        std::size_t end = failed ? std::string::npos : bytes.find('\0', at);
        if (end == std::string::npos) {
            failed = true;
            return "";
        }
        return bytes.substr(at, end - at);
    }
};

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void imports_read(Reader &pe, std::uint32_t table, PeImage *image)
{
    // One descriptor of 20 bytes per DLL, ended by a zeroed one.
    for (std::uint32_t entry = table; !pe.failed; entry += 20) {
        std::size_t at = pe.offset_of(entry);
        // The name table is preferred; where it is zero, the address table at +16 is walked
        // instead.
        std::uint32_t names = pe.u32(at);
        std::uint32_t dll_name = pe.u32(at + 12);
        std::uint32_t bound = pe.u32(at + 16);
        if (dll_name == 0)
            return;
        // Lower case joins spellings of one DLL that differ in case, and repeated descriptors add
        // to the same set.
        std::set<std::string> &functions = image->imports[lower(pe.text_at(dll_name))];
        // The thunks: an ordinal (high bit) or the RVA of a hint and a name.
        for (std::uint32_t thunk = names != 0 ? names : bound; !pe.failed; thunk += 4) {
            std::uint32_t value = pe.u32(pe.offset_of(thunk));
            if (value == 0)
                break;
            // 0x80000011 is recorded as "#17"; for a named import, + 2 steps over the 16-bit hint.
            if ((value & 0x80000000u) != 0)
                functions.insert("#" + std::to_string(value & 0xFFFFu));
            else
                functions.insert(pe.text_at(value + 2));
        }
    }
}

// The entry with the given id in a resource directory, or the first entry
// when id is negative; returns its OffsetToData field, 0 when none.
std::uint32_t resource_entry(Reader &pe, std::size_t root, std::uint32_t directory, long id)
{
    std::size_t at = root + directory;
    std::uint32_t named = pe.u16(at + 12);
    std::uint32_t ids = pe.u16(at + 14);
    for (std::uint32_t i = 0; i < named + ids && !pe.failed; ++i) {
        // The directory header takes 16 bytes and an entry 8, so entry 2 starts at at + 32. Named
        // entries come first, then those with ids.
        std::size_t entry = at + 16 + 8 * i;
        std::uint32_t name = pe.u32(entry);
        if (id < 0 || ((name & 0x80000000u) == 0 && name == static_cast<std::uint32_t>(id)))
            return pe.u32(entry + 4);
    }
    return 0;
}

void manifest_read(Reader &pe, std::uint32_t resources, PeImage *image)
{
    // Offsets inside the tree count from this root; the data's own address in the leaf is an RVA
    // again.
    std::size_t root = pe.offset_of(resources);
    // Three levels: type 24 (RT_MANIFEST), id 1, any language.
    std::uint32_t type = resource_entry(pe, root, 0, 24);
    // The high bit marks a subdirectory. The first two levels must have it, and the language level
    // must not, as it leads to the data entry.
    if (pe.failed || (type & 0x80000000u) == 0)
        return;
    std::uint32_t name = resource_entry(pe, root, type & 0x7FFFFFFFu, 1);
    if (pe.failed || (name & 0x80000000u) == 0)
        return;
    std::uint32_t language = resource_entry(pe, root, name & 0x7FFFFFFFu, -1);
    if (pe.failed || language == 0 || (language & 0x80000000u) != 0)
        return;
    std::uint32_t data = pe.u32(root + language);
    std::uint32_t size = pe.u32(root + language + 4);
    std::size_t at = pe.offset_of(data);
    // substr would quietly shorten a manifest that runs past the end, so such a size leaves
    // has_manifest false.
    if (pe.failed || at + size > pe.bytes.size())
        return;
    image->has_manifest = true;
    image->manifest = pe.bytes.substr(at, size);
}

} // namespace

PeImage pe_image_read(const std::string &path)
{
    PeImage image;
    if (!file_exists(path)) {
        image.error = path + " not found";
        return image;
    }
    const std::string bytes = file_read(path);
    Reader pe{bytes, {}};
    std::uint32_t header = pe.u32(0x3C);
    // The explicit length 4 makes compare include the two zero bytes; without it the literal would
    // end at "PE" and no image would match.
    if (bytes.compare(0, 2, "MZ") != 0 || pe.failed || bytes.compare(header, 4, "PE\0\0", 4) != 0) {
        image.error = path + " is not a PE image";
        return image;
    }
    std::size_t coff = header + 4;
    std::uint32_t section_count = pe.u16(coff + 2);
    std::uint32_t optional_size = pe.u16(coff + 16);
    std::size_t optional = coff + 20;
    // The offsets below hold for PE32; the 64-bit header places its directories elsewhere.
    if (pe.u16(optional) != 0x10B) {
        image.error = path + " is not a 32-bit (PE32) image";
        return image;
    }
    image.subsystem_major = pe.u16(optional + 48);
    image.subsystem_minor = pe.u16(optional + 50);
    // A file may carry fewer directories than usual, so the count is checked before entry 1
    // (imports) or 2 (resources) is read, 8 bytes apiece.
    std::uint32_t directories = pe.u32(optional + 92);
    std::uint32_t import_table = directories > 1 ? pe.u32(optional + 96 + 8) : 0;
    std::uint32_t resource_table = directories > 2 ? pe.u32(optional + 96 + 16) : 0;
    // Uses the header's stated size, because its length varies with the number of directories.
    std::size_t table = optional + optional_size;
    for (std::uint32_t i = 0; i < section_count; ++i) {
        std::size_t at = table + 40 * i;
        pe.sections.push_back({pe.u32(at + 12), pe.u32(at + 8), pe.u32(at + 20), pe.u32(at + 16)});
    }
    if (import_table != 0)
        imports_read(pe, import_table, &image);
    if (resource_table != 0 && !pe.failed)
        manifest_read(pe, resource_table, &image);
    // Imports gathered before the failure stay in the image, so callers should look at error
    // first.
    if (pe.failed)
        image.error = path + ": a table points outside the file";
    return image;
}
