#include "dat_index.h"

#include "check_report.h"
#include "dat_clrmamepro.h"
#include "image_file.h"
#include "platform_names.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

// The attribute each digest has in a <rom>, and the order in which an entry
// without a CRC32 picks the digest it is filed under.
const char *const dat_digest_attributes[digest_kinds] = {"crc", "md5", "sha1", "sha256"};
const DigestKind dat_key_order[digest_kinds] = {digest_crc32, digest_sha1, digest_md5,
                                                digest_sha256};

// Closing tags are checked too, so a DAT cut short or mangled in the middle
// is a parse error rather than a document of fewer games.  Text goes into
// its element's value alone, without a node of its own: fewer nodes, and
// nothing read here looks for text nodes.
constexpr int dat_parse_flags =
    rapidxml::parse_validate_closing_tags | rapidxml::parse_no_data_nodes;

// Deeper than any DAT nests (four levels): the parser recurses once a level,
// so a document of nothing but openings must not reach the stack's end.
constexpr int dat_depth_max = 64;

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

// "line L, column C" of each place in the DAT, given in the order they
// stand.  The parser has written over what lies before a place, so the lines
// are counted in the file itself, read again as far as the last place.
std::vector<std::string> dat_places(const std::string &path, const std::vector<std::size_t> &offsets)
{
    std::vector<std::string> places;
    if (offsets.empty())
        return places;
    std::vector<unsigned char> head;
    std::string ignored;
    image_read_head(path, offsets.back(), &head, &ignored);
    std::size_t line = 1, column = 1, at = 0;
    for (std::size_t offset : offsets) {
        for (; at < offset && at < head.size(); ++at) {
            if (head[at] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        places.push_back("line " + std::to_string(line) + ", column " + std::to_string(column));
    }
    return places;
}

std::string dat_place(const std::string &path, std::size_t offset)
{
    return dat_places(path, {offset}).front();
}

struct DatSkip;

struct DatParse {
    const std::string &path;
    const char *buffer; // the file's bytes, which RapidXML parses in place
    std::string *error;
    std::vector<DatSkip> *skips; // the malformed entries said, in document order
    std::size_t *others;         // and the count of those past them
};

bool dat_fail_at(const DatParse &parse, const char *where, const std::string &what)
{
    *parse.error = "cannot parse: " +
                   dat_place(parse.path, static_cast<std::size_t>(where - parse.buffer)) +
                   ": " + what;
    return false;
}

// True when the text at `at` starts with `start`.
bool dat_starts(const char *at, const char *stop, const char *start)
{
    const std::size_t length = std::strlen(start);
    return static_cast<std::size_t>(stop - at) >= length && std::memcmp(at, start, length) == 0;
}

// Just past the first `end` from `at`; `stop` when none comes.
const char *dat_skip_past(const char *at, const char *stop, const char *end)
{
    for (; at < stop; ++at)
        if (dat_starts(at, stop, end))
            return at + std::strlen(end);
    return stop;
}

// The first element that opens deeper than dat_depth_max, or nullptr.  A
// plain scan of the markup: comments, CDATA, processing instructions and
// the DOCTYPE nest nothing; quoted attribute values may hold '>'.  What is
// not well formed is the parser's to report.
const char *dat_too_deep(const char *text, std::size_t size)
{
    const char *stop = text + size;
    int depth = 0;
    for (const char *at = text; at < stop; ++at) {
        if (*at != '<')
            continue;
        const char *next = at + 1;
        if (dat_starts(next, stop, "!--")) {
            at = dat_skip_past(next + 3, stop, "-->") - 1;
        } else if (dat_starts(next, stop, "![CDATA[")) {
            at = dat_skip_past(next + 8, stop, "]]>") - 1;
        } else if (next < stop && *next == '?') {
            at = dat_skip_past(next, stop, "?>") - 1;
        } else if (next < stop && *next == '!') {
            // <!DOCTYPE ... [ internal subset ] >
            int brackets = 0;
            for (at = next; at < stop && (*at != '>' || brackets > 0); ++at)
                brackets += *at == '[' ? 1 : *at == ']' ? -1 : 0;
        } else {
            const bool closing = next < stop && *next == '/';
            char quote = 0;
            const char *close = next;
            for (; close < stop && (quote != 0 || *close != '>'); ++close) {
                if (quote == 0 && (*close == '"' || *close == '\''))
                    quote = *close;
                else if (quote != 0 && *close == quote)
                    quote = 0;
            }
            if (closing)
                depth = depth > 0 ? depth - 1 : 0;
            else if (close >= stop || close[-1] != '/')
                if (++depth > dat_depth_max)
                    return at;
            at = close;
        }
    }
    return nullptr;
}

// What the parser's pool and the entries may still take, for the allocator
// below and the entries' count; the checker reads one DAT at a time.
std::size_t dat_memory_left = 0;

struct DatTooDense {};

// Takes `size` bytes from what is left; false when they are not there.
bool dat_memory_take(std::size_t size)
{
    if (size > dat_memory_left)
        return false;
    dat_memory_left -= size;
    return true;
}

void *dat_nodes_allocate(std::size_t size)
{
    if (!dat_memory_take(size))
        throw DatTooDense{};
    return ::operator new(size);
}

void dat_nodes_free(void *memory)
{
    ::operator delete(memory);
}

std::string dat_node_text(const XmlNode *node)
{
    return std::string(node->value(), node->value_size());
}

// A malformed entry, at `where`, left out; said with its line and column
// once the document is read.
struct DatSkip {
    std::size_t offset;
    std::string what;
};

void dat_skip(const DatParse &parse, const char *where, std::string what)
{
    if (parse.skips->size() < dat_skipped_shown)
        parse.skips->push_back({static_cast<std::size_t>(where - parse.buffer), std::move(what)});
    else
        ++*parse.others;
}

// One <rom> of a game into *entry; false, with the rom left out and why,
// when a value cannot be read.
bool dat_rom_read(const DatParse &parse, const XmlNode *rom, DatEntry *entry)
{
    const std::string left_out = "; that rom of " + report_quoted_name(entry->game) + " is left out";
    const XmlAttribute *size = rom->first_attribute("size");
    if (size == nullptr) {
        dat_skip(parse, rom->name(), "<rom> without a size in " + report_quoted_name(entry->game) + "; left out");
        return false;
    }
    if (!dat_size_parse(size, &entry->size)) {
        dat_skip(parse, size->value(),
                 "size \"" + std::string(size->value(), size->value_size()) +
                     "\" is not a number" + left_out);
        return false;
    }
    const XmlAttribute *rom_name = rom->first_attribute("name");
    if (rom_name != nullptr)
        entry->rom.assign(rom_name->value(), rom_name->value_size());
    entry->listed = 0;
    for (int kind = 0; kind < digest_kinds; ++kind) {
        const XmlAttribute *digest = rom->first_attribute(dat_digest_attributes[kind]);
        if (digest == nullptr)
            continue;
        if (!dat_hex_parse(digest, digest_sizes[kind], entry->digests.value[kind].data())) {
            dat_skip(parse, digest->value(),
                     std::string(dat_digest_attributes[kind]) + " \"" +
                         std::string(digest->value(), digest->value_size()) + "\" is not " +
                         std::to_string(2 * digest_sizes[kind]) + " hex digits" + left_out);
            return false;
        }
        entry->listed |= 1u << kind;
    }
    return true;
}

bool dat_is_game(const XmlNode *node)
{
    // Newer Logiqx DATs (from MAME's side) call a game a machine.
    return node->type() == rapidxml::node_element &&
           (std::strcmp(node->name(), "game") == 0 || std::strcmp(node->name(), "machine") == 0);
}

// The games of one parsed document, appended to *entries; the malformed
// ones left out.
void dat_games_read(const DatParse &parse, const XmlNode *datafile, std::size_t dat,
                    std::vector<DatEntry> *entries)
{
    for (const XmlNode *game = datafile->first_node(); game != nullptr;
         game = game->next_sibling()) {
        if (!dat_is_game(game))
            continue;
        const XmlAttribute *name = game->first_attribute("name");
        if (name == nullptr) {
            dat_skip(parse, game->name(),
                     std::string("<") + game->name() + "> without a name; left out with its roms");
            continue;
        }
        for (const XmlNode *rom = game->first_node("rom"); rom != nullptr;
             rom = rom->next_sibling("rom")) {
            DatEntry entry{std::string(name->value(), name->value_size()), dat, 0, 0, {}};
            if (!dat_rom_read(parse, rom, &entry))
                continue;
            // Each entry holds its game's name: a long one beyond the
            // string's own room costs its length again.
            if (entry.game.size() >= sizeof(std::string) && !dat_memory_take(entry.game.size() + 1))
                throw DatTooDense{};
            if (entry.rom.size() >= sizeof(std::string) && !dat_memory_take(entry.rom.size() + 1))
                throw DatTooDense{};
            // An entry that lists no digest can match nothing.
            if (entry.listed != 0)
                entries->push_back(std::move(entry));
        }
    }
}

// The DAT's file name without its folder, for a DAT that names itself not.
std::string dat_path_file_name(const std::string &path)
{
    std::string name;
    if (!platform_names_of_path(platform_names_path(path).filename(), &name))
        return path;
    return name;
}

// The header's name (the file's name when it gives none) and version.
DatHeader dat_header_of(const XmlNode *datafile, const std::string &path)
{
    const XmlNode *header = datafile->first_node("header");
    const XmlNode *name = header != nullptr ? header->first_node("name") : nullptr;
    const XmlNode *version = header != nullptr ? header->first_node("version") : nullptr;
    DatHeader read{dat_path_file_name(path), ""};
    if (name != nullptr && name->value_size() > 0)
        read.name = dat_node_text(name);
    if (version != nullptr)
        read.version = dat_node_text(version);
    return read;
}

// Files the entries of one DAT under their keys and adds them and its name.
void dat_index_add(DatIndex *index, DatHeader header, std::vector<DatEntry> *entries)
{
    index->names.push_back(std::move(header.name));
    index->versions.push_back(std::move(header.version));
    index->entries.reserve(index->entries.size() + entries->size());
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
                         DatIndex *index, DatSkipped *skipped, std::string *error)
{
    std::vector<DatEntry> entries;
    DatHeader header;
    if (!dat_clrmamepro_read(original, index->names.size(), &entries, &header, skipped, error)) {
        *error = "cannot parse as a ClrMamePro DAT: " + *error;
        return false;
    }
    if (entries.empty()) {
        *error = "lists no ROM: no game holds a rom with a digest";
        return false;
    }
    if (header.name.empty())
        header.name = dat_path_file_name(path);
    dat_index_add(index, std::move(header), &entries);
    return true;
}

} // namespace

namespace {

std::string dat_too_dense(std::size_t size)
{
    return "more elements, attributes and names than a DAT of " + std::to_string(size) +
           " bytes holds: refused, to keep its memory within " +
           std::to_string(dat_memory_per_byte) + " times its size";
}

// The <rom> elements of the games, as dat_games_read takes them.
std::size_t dat_roms_count(const XmlNode *datafile)
{
    std::size_t roms = 0;
    for (const XmlNode *game = datafile->first_node(); game != nullptr;
         game = game->next_sibling())
        if (dat_is_game(game))
            for (const XmlNode *rom = game->first_node("rom"); rom != nullptr;
                 rom = rom->next_sibling("rom"))
                ++roms;
    return roms;
}

// The entries and the name of the XML DAT read from `path` into `bytes`,
// which it parses in place; they and the parsed document are gone again
// when it returns.
bool dat_xml_read(const std::string &path, std::vector<unsigned char> bytes, std::size_t dat,
                  std::vector<DatEntry> *entries, DatHeader *header, DatSkipped *skipped,
                  std::string *error)
{
    const std::size_t size = bytes.size();
    // RapidXML writes into what it parses and needs a terminating zero.
    bytes.push_back('\0');
    char *buffer = reinterpret_cast<char *>(bytes.data());
    std::vector<DatSkip> skips;
    const DatParse parse{path, buffer, error, &skips, &skipped->others};

    const char *deep = dat_too_deep(buffer, size);
    if (deep != nullptr)
        return dat_fail_at(parse, deep,
                           "elements nested deeper than " + std::to_string(dat_depth_max) +
                               " levels");
    rapidxml::xml_document<char> document;
    // The parser's nodes and the entries made from them.
    dat_memory_left = dat_memory_budget(size);
    document.set_allocator(dat_nodes_allocate, dat_nodes_free);
    try {
        document.parse<dat_parse_flags>(buffer);
    } catch (const rapidxml::parse_error &failure) {
        return dat_fail_at(parse, failure.where<char>(), failure.what());
    } catch (const DatTooDense &) {
        *error = dat_too_dense(size);
        return false;
    }
    const XmlNode *datafile = document.first_node("datafile");
    if (datafile == nullptr) {
        *error = size == 0 ? "empty file, no <datafile>" : "no <datafile> element";
        return false;
    }
    try {
        // The entries' room at once, from what the parser left.
        const std::size_t roms = dat_roms_count(datafile);
        if (roms > dat_memory_left / sizeof(DatEntry))
            throw DatTooDense{};
        dat_memory_take(roms * sizeof(DatEntry));
        entries->reserve(roms);
        dat_games_read(parse, datafile, dat, entries);
    } catch (const DatTooDense &) {
        *error = dat_too_dense(size);
        return false;
    }
    std::vector<std::size_t> offsets;
    for (const DatSkip &skip : skips)
        offsets.push_back(skip.offset);
    const std::vector<std::string> places = dat_places(path, offsets);
    for (std::size_t i = 0; i < skips.size(); ++i)
        skipped->said.push_back(places[i] + ": " + skips[i].what);
    if (entries->empty()) {
        *error = "lists no ROM: no <game> holds a <rom> with a digest";
        return false;
    }
    *header = dat_header_of(datafile, path);
    return true;
}

} // namespace

void dat_skipped_add(DatSkipped *skipped, std::string what)
{
    if (skipped->said.size() < dat_skipped_shown)
        skipped->said.push_back(std::move(what));
    else
        ++skipped->others;
}

bool dat_index_load(const std::string &path, DatIndex *index, std::vector<std::string> *skipped,
                    std::string *error)
{
    skipped->clear();
    std::vector<unsigned char> original;
    if (!image_read(path, dat_max_bytes, &original, error))
        return false;
    DatSkipped left_out;
    bool loaded;
    // Told apart by what they hold: XML starts with '<'.
    if (dat_clrmamepro_form(original)) {
        loaded = dat_clrmamepro_load(original, path, index, &left_out, error);
    } else {
        std::vector<DatEntry> entries;
        DatHeader header;
        loaded = dat_xml_read(path, std::move(original), index->names.size(), &entries, &header,
                              &left_out, error);
        if (loaded)
            dat_index_add(index, std::move(header), &entries);
    }
    *skipped = std::move(left_out.said);
    if (left_out.others > 0)
        skipped->push_back("and " + std::to_string(left_out.others) + " more malformed " +
                           (left_out.others == 1 ? "entry" : "entries") + " left out");
    return loaded;
}

namespace {

// Calls found(entry, verdict, differing) for each candidate that matches
// ok or bad; an entry may come more than once, once per digest it is filed
// under that the file shares.
template <typename Found>
void dat_candidates(const DatIndex &index, unsigned long long size, const FileDigests &digests,
                    Found found)
{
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
            if (verdict != DatVerdict::none)
                found(it->second, verdict, differing);
        }
    }
}

} // namespace

std::vector<DatMatch> dat_index_matches(const DatIndex &index, unsigned long long size,
                                        const FileDigests &digests)
{
    std::vector<DatMatch> matches;
    dat_candidates(index, size, digests, [&](std::size_t entry, DatVerdict verdict, unsigned differing) {
        for (const DatMatch &seen : matches)
            if (seen.entry == entry)
                return;
        matches.push_back({verdict, entry, differing});
    });
    std::sort(matches.begin(), matches.end(),
              [](const DatMatch &a, const DatMatch &b) { return a.entry < b.entry; });
    return matches;
}

DatMatch dat_index_match(const DatIndex &index, unsigned long long size, const FileDigests &digests)
{
    DatMatch best{DatVerdict::none, 0, 0};
    for (const DatMatch &match : dat_index_matches(index, size, digests)) {
        const bool better =
            best.verdict == DatVerdict::none || (match.verdict == DatVerdict::ok && best.verdict == DatVerdict::bad);
        if (better)
            best = match;
    }
    return best;
}
