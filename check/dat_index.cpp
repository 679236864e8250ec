#include "dat_index.h"

#include "dat_clrmamepro.h"
#include "image_file.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <filesystem>

namespace {

// The attribute each digest has in a <rom>, and the order in which an entry
// without a CRC32 picks the digest it is filed under.
const char *const dat_digest_attributes[digest_kinds] = {"crc", "md5", "sha1", "sha256"};
const DigestKind dat_key_order[digest_kinds] = {digest_crc32, digest_sha1, digest_md5,
                                                digest_sha256};

// Closing tags are checked too, so a DAT cut short or mangled in the middle
// is a parse error rather than a document of fewer games.
constexpr int dat_parse_flags = rapidxml::parse_validate_closing_tags;

using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;

std::string dat_key(DigestKind kind, unsigned long long size, const unsigned char *digest)
{
    std::string key(1, static_cast<char>('0' + kind));
    key += std::to_string(size);
    key.push_back(':');
    key.append(reinterpret_cast<const char *>(digest), digest_sizes[kind]);
    return key;
}

bool dat_hex_parse(const XmlAttribute *attribute, std::size_t bytes, unsigned char *into)
{
    return digest_hex_parse(attribute->value(), attribute->value_size(), bytes, into);
}

bool dat_size_parse(const XmlAttribute *attribute, unsigned long long *size)
{
    const char *text = attribute->value();
    const std::size_t length = attribute->value_size();
    if (length == 0 || length > 19)
        return false;
    *size = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        *size = *size * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// "line L, column C" of a place in the DAT as it was read.
std::string dat_place(const std::vector<unsigned char> &original, std::size_t offset)
{
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < original.size(); ++i) {
        if (original[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

struct DatParse {
    const std::vector<unsigned char> &original;
    const char *buffer; // the copy RapidXML parses in place
    std::string *error;
};

bool dat_fail_at(const DatParse &parse, const char *where, const std::string &what)
{
    *parse.error = "cannot parse: " +
                   dat_place(parse.original, static_cast<std::size_t>(where - parse.buffer)) +
                   ": " + what;
    return false;
}

std::string dat_node_text(const XmlNode *node)
{
    return std::string(node->value(), node->value_size());
}

// One <rom> of a game into *entry; false with the reason when a value
// cannot be read.
bool dat_rom_read(const DatParse &parse, const XmlNode *rom, DatEntry *entry)
{
    const XmlAttribute *size = rom->first_attribute("size");
    if (size == nullptr)
        return dat_fail_at(parse, rom->name(), "<rom> without a size in \"" + entry->game + "\"");
    if (!dat_size_parse(size, &entry->size))
        return dat_fail_at(parse, size->value(),
                           "size \"" + std::string(size->value(), size->value_size()) +
                               "\" is not a number");
    entry->listed = 0;
    for (int kind = 0; kind < digest_kinds; ++kind) {
        const XmlAttribute *digest = rom->first_attribute(dat_digest_attributes[kind]);
        if (digest == nullptr)
            continue;
        if (!dat_hex_parse(digest, digest_sizes[kind], entry->digests.value[kind].data()))
            return dat_fail_at(parse, digest->value(),
                               std::string(dat_digest_attributes[kind]) + " \"" +
                                   std::string(digest->value(), digest->value_size()) +
                                   "\" is not " + std::to_string(2 * digest_sizes[kind]) +
                                   " hex digits");
        entry->listed |= 1u << kind;
    }
    return true;
}

// The games of one parsed document, appended to *entries.
bool dat_games_read(const DatParse &parse, const XmlNode *datafile, std::size_t dat,
                    std::vector<DatEntry> *entries)
{
    for (const XmlNode *game = datafile->first_node(); game != nullptr;
         game = game->next_sibling()) {
        // Newer Logiqx DATs (from MAME's side) call a game a machine.
        if (game->type() != rapidxml::node_element ||
            (std::strcmp(game->name(), "game") != 0 && std::strcmp(game->name(), "machine") != 0))
            continue;
        const XmlAttribute *name = game->first_attribute("name");
        if (name == nullptr)
            return dat_fail_at(parse, game->name(), std::string("<") + game->name() +
                                                        "> without a name");
        for (const XmlNode *rom = game->first_node("rom"); rom != nullptr;
             rom = rom->next_sibling("rom")) {
            DatEntry entry{std::string(name->value(), name->value_size()), dat, 0, 0, {}};
            if (!dat_rom_read(parse, rom, &entry))
                return false;
            // An entry that lists no digest can match nothing.
            if (entry.listed != 0)
                entries->push_back(std::move(entry));
        }
    }
    return true;
}

std::string dat_name_of(const XmlNode *datafile, const std::string &path)
{
    const XmlNode *header = datafile->first_node("header");
    const XmlNode *name = header != nullptr ? header->first_node("name") : nullptr;
    if (name != nullptr && name->value_size() > 0)
        return dat_node_text(name);
    return std::filesystem::path(path).filename().string();
}

// Files the entries of one DAT under their keys and adds them and its name.
void dat_index_add(DatIndex *index, std::string name, std::vector<DatEntry> *entries)
{
    index->names.push_back(std::move(name));
    for (DatEntry &entry : *entries) {
        for (DigestKind kind : dat_key_order) {
            if ((entry.listed & (1u << kind)) == 0)
                continue;
            index->by_key.emplace(dat_key(kind, entry.size, entry.digests.value[kind].data()),
                                  index->entries.size());
            break;
        }
        index->entries.push_back(std::move(entry));
    }
}

// The text form, whose errors say that it was the form tried.
bool dat_clrmamepro_load(const std::vector<unsigned char> &original, const std::string &path,
                         DatIndex *index, std::string *error)
{
    std::vector<DatEntry> entries;
    std::string name;
    if (!dat_clrmamepro_read(original, index->names.size(), &entries, &name, error)) {
        *error = "cannot parse as a ClrMamePro DAT: " + *error;
        return false;
    }
    if (entries.empty()) {
        *error = "lists no ROM: no game holds a rom with a digest";
        return false;
    }
    if (name.empty())
        name = std::filesystem::path(path).filename().string();
    dat_index_add(index, std::move(name), &entries);
    return true;
}

} // namespace

bool dat_index_load(const std::string &path, DatIndex *index, std::string *error)
{
    std::vector<unsigned char> original;
    if (!image_read(path, dat_max_bytes, &original, error))
        return false;
    // Told apart by what they hold: XML starts with '<'.
    if (dat_clrmamepro_form(original))
        return dat_clrmamepro_load(original, path, index, error);
    // RapidXML writes into what it parses and needs a terminating zero.
    std::vector<char> buffer(original.begin(), original.end());
    buffer.push_back('\0');
    const DatParse parse{original, buffer.data(), error};

    rapidxml::xml_document<char> document;
    try {
        document.parse<dat_parse_flags>(buffer.data());
    } catch (const rapidxml::parse_error &failure) {
        return dat_fail_at(parse, failure.where<char>(), failure.what());
    }
    const XmlNode *datafile = document.first_node("datafile");
    if (datafile == nullptr) {
        *error = original.empty() ? "empty file, no <datafile>" : "no <datafile> element";
        return false;
    }
    std::vector<DatEntry> entries;
    if (!dat_games_read(parse, datafile, index->names.size(), &entries))
        return false;
    if (entries.empty()) {
        *error = "lists no ROM: no <game> holds a <rom> with a digest";
        return false;
    }

    dat_index_add(index, dat_name_of(datafile, path), &entries);
    return true;
}

DatMatch dat_index_match(const DatIndex &index, unsigned long long size, const FileDigests &digests)
{
    DatMatch best{DatVerdict::none, 0, 0};
    for (int kind = 0; kind < digest_kinds; ++kind) {
        const auto range = index.by_key.equal_range(
            dat_key(static_cast<DigestKind>(kind), size, digests.value[kind].data()));
        for (auto it = range.first; it != range.second; ++it) {
            const DatEntry &entry = index.entries[it->second];
            unsigned differing = 0;
            for (int other = 0; other < digest_kinds; ++other)
                if ((entry.listed & (1u << other)) != 0 &&
                    std::memcmp(entry.digests.value[other].data(), digests.value[other].data(),
                                digest_sizes[other]) != 0)
                    differing |= 1u << other;
            // Size and CRC32 with another digest differing: the game the file
            // was meant to be, damaged.  A partial match on a stronger digest
            // alone would be chance, and is none.
            const DatVerdict verdict = differing == 0       ? DatVerdict::ok
                                       : kind == digest_crc32 ? DatVerdict::bad
                                                            : DatVerdict::none;
            const bool better =
                verdict != DatVerdict::none &&
                (best.verdict == DatVerdict::none ||
                 (verdict == DatVerdict::ok && best.verdict == DatVerdict::bad) ||
                 (verdict == best.verdict && it->second < best.entry));
            if (better)
                best = {verdict, it->second, differing};
        }
    }
    return best;
}
