#include "dat_clrmamepro.h"

#include "check_report.h"

#include <string_view>

namespace {

// Words and strings stay apart because a key must be a bare word, while a value may be either.
enum class TokenKind { end, open, close, word, string };

struct Token {
    TokenKind kind = TokenKind::end;
    // Into the text, or into the reader's scratch for a string with escapes:
    // good until the next token.
    std::string_view text;
    // Where the token's first byte stands, both counted from 1, so that an error can point back at
    // a token read earlier.
    std::size_t line = 0, column = 0;
};

struct CmproRead {
    const unsigned char *at;
    const unsigned char *end;
    const unsigned char *line_start;
    std::size_t line;
    std::string scratch;
    DatSkipped *skipped;
    std::string *error;
    // The characters of the line before `counted`, so that a column counts
    // characters, not the bytes UTF-8 takes for them, in one pass a line.
    const unsigned char *counted;
    std::size_t characters;
    std::size_t size;               // of the whole file
    unsigned long long memory_left; // of dat_memory_budget, for the entries
};

// The digest keys, in DigestKind's order.
const char *const cmpro_digest_keys[digest_kinds] = {"crc", "md5", "sha1", "sha256"};

bool cmpro_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Everything but white space, parentheses and quotes belongs to a word, backslashes and bytes
// above 0x7F included. "rom(" is therefore a word and an open parenthesis even without a space.
bool cmpro_word_byte(unsigned char c)
{
    return !cmpro_space(c) && c != '(' && c != ')' && c != '"';
}

std::string cmpro_place(const Token &token)
{
    return "line " + std::to_string(token.line) + ", column " + std::to_string(token.column) + ": ";
}

bool cmpro_fail(CmproRead *read, const Token &token, const std::string &what)
{
    *read->error = cmpro_place(token) + what;
    return false;
}

// A malformed entry at `token`, left out; the reading goes on.
void cmpro_left_out(CmproRead *read, const Token &token, const std::string &what)
{
    dat_skipped_add(read->skipped, cmpro_place(token) + what);
}

// What a token is, for an error that names what was found instead.
std::string cmpro_found(const Token &token)
{
    switch (token.kind) {
    case TokenKind::end:
        return "the end of the file";
    case TokenKind::open:
        return "(";
    case TokenKind::close:
        return ")";
    case TokenKind::word:
        break;
    case TokenKind::string:
        return "a string";
    }
    // A word of 40 bytes is shown whole; one of 41 is cut to 40 and ends in "...".
    constexpr std::size_t shown = 40;
    return "\"" + std::string(token.text.substr(0, shown)) +
           (token.text.size() > shown ? "...\"" : "\"");
}

// Needs at to be before end. Only a line feed starts a new line, so a CR LF pair counts once.
void cmpro_advance(CmproRead *read)
{
    if (*read->at++ == '\n') {
        ++read->line;
        read->line_start = read->at;
    }
}

// A string from its opening quote; the text is the part between the quotes.
bool cmpro_string(CmproRead *read, Token *token)
{
    cmpro_advance(read);
    const unsigned char *first = read->at;
    bool escaped = false;
    read->scratch.clear();
    while (read->at < read->end && *read->at != '"') {
        unsigned char c = *read->at;
        // Taking the escaped byte here, inside the loop body, keeps an escaped quote from ending
        // the string. A backslash that is the text's last byte has nothing to escape; it counts as
        // an ordinary byte and the string then fails as unterminated.
        if (c == '\\' && read->at + 1 < read->end) {
            // The text is copied only from the first escape on: what stood before it goes to
            // scratch in one piece and later bytes follow singly. For a\"b scratch holds a, then
            // a", then a"b. A string without escapes is never copied.
            if (!escaped)
                read->scratch.assign(reinterpret_cast<const char *>(first),
                                     static_cast<std::size_t>(read->at - first));
            escaped = true;
            cmpro_advance(read);
            c = *read->at;
            c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            read->scratch.push_back(static_cast<char>(c));
        } else if (escaped) {
            read->scratch.push_back(static_cast<char>(c));
        }
        cmpro_advance(read);
    }
    if (read->at == read->end)
        return cmpro_fail(read, *token, "expected the \" that ends this string, found the end of "
                                        "the file");
    // The view is taken only now because push_back may have moved the buffer while scratch was
    // growing.
    token->text = escaped ? std::string_view(read->scratch)
                          : std::string_view(reinterpret_cast<const char *>(first),
                                             static_cast<std::size_t>(read->at - first));
    cmpro_advance(read);
    return true;
}

// The column of read->at: characters from the line's start, from 1.
std::size_t cmpro_column(CmproRead *read)
{
    if (read->counted < read->line_start) {
        read->counted = read->line_start;
        read->characters = 0;
    }
    for (; read->counted < read->at; ++read->counted)
        read->characters += (*read->counted & 0xC0) != 0x80;
    return read->characters + 1;
}

bool cmpro_next(CmproRead *read, Token *token)
{
    while (read->at < read->end && cmpro_space(*read->at))
        cmpro_advance(read);
    token->line = read->line;
    token->column = cmpro_column(read);
    token->text = {};
    if (read->at == read->end) {
        token->kind = TokenKind::end;
        return true;
    }
    const unsigned char c = *read->at;
    if (c == '(' || c == ')') {
        token->kind = c == '(' ? TokenKind::open : TokenKind::close;
        cmpro_advance(read);
        return true;
    }
    if (c == '"') {
        token->kind = TokenKind::string;
        return cmpro_string(read, token);
    }
    token->kind = TokenKind::word;
    const unsigned char *first = read->at;
    while (read->at < read->end && cmpro_word_byte(*read->at))
        ++read->at;
    token->text = std::string_view(reinterpret_cast<const char *>(first),
                                   static_cast<std::size_t>(read->at - first));
    return true;
}

// The word or string after `key`.
bool cmpro_value(CmproRead *read, const Token &key, Token *value)
{
    const std::string name(key.text);
    if (!cmpro_next(read, value))
        return false;
    // A key directly before a closing parenthesis, as in ( name ), fails here with "expected a
    // value after name, found )".
    if (value->kind != TokenKind::word && value->kind != TokenKind::string)
        return cmpro_fail(read, *value,
                          "expected a value after " + name + ", found " + cmpro_found(*value));
    return true;
}

// The value after a key not read here, a group with all it holds included.
bool cmpro_skip(CmproRead *read, const Token &key, int depth)
{
    Token value;
    const std::string name(key.text);
    if (!cmpro_next(read, &value))
        return false;
    if (value.kind == TokenKind::word || value.kind == TokenKind::string)
        return true;
    if (value.kind != TokenKind::open)
        return cmpro_fail(read, value,
                          "expected a value after " + name + ", found " + cmpro_found(value));
    const Token opened = value;
    for (int open = 1; open > 0;) {
        // depth is the number of groups already open around the key: 0 at the top, 1 in a game, 2
        // in a rom. With the limit of 64, a value inside a rom may open 62 groups within one
        // another, and the 63rd is refused.
        if (depth + open > dat_clrmamepro_max_depth)
            return cmpro_fail(read, value,
                              "more than " + std::to_string(dat_clrmamepro_max_depth) +
                                  " groups within one another");
        if (!cmpro_next(read, &value))
            return false;
        if (value.kind == TokenKind::end)
            return cmpro_fail(read, value,
                              "expected ) to close the ( of " + name + " at line " +
                                  std::to_string(opened.line) + ", found the end of the file");
        // Nesting is counted in a loop, not by recursion. After the first parenthesis of ( b ( c )
        // ) the count goes 1, 2, 2, 1, 0, and the skip ends at 0.
        open += value.kind == TokenKind::open ? 1 : value.kind == TokenKind::close ? -1 : 0;
    }
    return true;
}

// The next key of the group `group` opened, or *closed at its ')'.
bool cmpro_group_key(CmproRead *read, const Token &group, Token *key, bool *closed)
{
    if (!cmpro_next(read, key))
        return false;
    *closed = key->kind == TokenKind::close;
    if (*closed || key->kind == TokenKind::word)
        return true;
    // A string, an open parenthesis or the end of the file in a key's place ends up here, so an
    // unclosed group is reported with the line it was opened on.
    return cmpro_fail(read, *key,
                      "expected a key or the ) that closes " + std::string(group.text) +
                          " ( of line " + std::to_string(group.line) + ", found " +
                          cmpro_found(*key));
}

// The ( after a group's key.
bool cmpro_group_open(CmproRead *read, const Token &key)
{
    const std::string name(key.text);
    Token open;
    if (!cmpro_next(read, &open))
        return false;
    if (open.kind != TokenKind::open)
        return cmpro_fail(read, open, "expected ( after " + name + ", found " + cmpro_found(open));
    return true;
}

// "; that rom of \"Game\" is left out", the game named when its name came first.
std::string cmpro_rom_left_out(const std::string &game)
{
    return game.empty() ? "; that rom is left out" : "; that rom of " + report_quoted_name(game) + " is left out";
}

// False with the rom left out when the value is no digest.
bool cmpro_digest(CmproRead *read, const Token &value, int kind, const std::string &game,
                  DatEntry *entry)
{
    if (!digest_hex_parse(value.text.data(), value.text.size(), digest_sizes[kind],
                          entry->digests.value[kind].data())) {
        cmpro_left_out(read, value,
                       std::string(cmpro_digest_keys[kind]) + " \"" + std::string(value.text) +
                           "\" is not " + std::to_string(2 * digest_sizes[kind]) + " hex digits" +
                           cmpro_rom_left_out(game));
        return false;
    }
    entry->listed |= 1u << kind;
    return true;
}

// False with the rom left out when the value is no size.
bool cmpro_size(CmproRead *read, const Token &value, const std::string &game, DatEntry *entry)
{
    bool good = !value.text.empty() && value.text.size() <= 19;
    entry->size = 0;
    for (char c : value.text) {
        good = good && c >= '0' && c <= '9';
        entry->size = entry->size * 10 + static_cast<unsigned>(c - '0');
    }
    if (!good)
        cmpro_left_out(read, value,
                       "size \"" + std::string(value.text) + "\" is not a number" +
                           cmpro_rom_left_out(game));
    return good;
}

// The longest name a string holds within itself, without memory of its own
// (the standard library's short-string room).
constexpr std::size_t cmpro_name_in_place = 15;

// What one entry costs once loaded, its game's name aside: the entry in the
// list read here (up to twice, as the list grows) and in the index's own,
// and its place in the index (the hash node, its key and its bucket).
constexpr unsigned long long cmpro_entry_cost = 3 * sizeof(DatEntry) + 128;

// What its copy of the game's name adds to each entry.
unsigned long long cmpro_name_cost(std::size_t name_length)
{
    return name_length > cmpro_name_in_place ? name_length + 1 : 0;
}

// Takes `count` times `each` bytes from the budget; false, located at `at`,
// when they are not there.
bool cmpro_charge(CmproRead *read, const Token &at, unsigned long long count,
                  unsigned long long each)
{
    if (each == 0 || count <= read->memory_left / each) {
        read->memory_left -= count * each;
        return true;
    }
    return cmpro_fail(read, at,
                      "more roms and names than a DAT of " + std::to_string(read->size) +
                          " bytes holds: refused, to keep its memory within " +
                          std::to_string(dat_memory_per_byte) + " times its size");
}

// One rom ( ... ) of a game, its ( read.  *usable is false when the rom is
// malformed and left out (said once, at its first fault).
bool cmpro_rom(CmproRead *read, const Token &rom, const std::string &game, DatEntry *entry,
               bool *usable)
{
    bool sized = false;
    *usable = true;
    Token key, value;
    for (bool closed = false;;) {
        if (!cmpro_group_key(read, rom, &key, &closed))
            return false;
        if (closed)
            break;
        int kind = 0;
        while (kind < digest_kinds && key.text != cmpro_digest_keys[kind])
            ++kind;
        if (key.text == "name") {
            if (!cmpro_value(read, key, &value))
                return false;
            entry->rom.assign(value.text);
        } else if (kind < digest_kinds || key.text == "size") {
            if (!cmpro_value(read, key, &value))
                return false;
            if (*usable)
                *usable = kind < digest_kinds ? cmpro_digest(read, value, kind, game, entry)
                                              : cmpro_size(read, value, game, entry);
            sized = sized || kind == digest_kinds;
        } else if (!cmpro_skip(read, key, 2)) {
            return false;
        }
    }
    if (*usable && !sized) {
        cmpro_left_out(read, rom, "rom without a size" +
                                      (game.empty() ? std::string() : " in " + report_quoted_name(game)) +
                                      "; left out");
        *usable = false;
    }
    return true;
}

// One game ( ... ) or machine ( ... ), its ( read; its roms go to *entries
// as they come, and take its name once it is known, wherever the name
// stands.  Each is charged to the budget as it comes, with the name known
// so far; the rest of the name's cost, should it come later or change, at
// the game's end.
bool cmpro_game(CmproRead *read, const Token &game, std::size_t dat,
                std::vector<DatEntry> *entries)
{
    const std::string kind(game.text);
    std::string name;
    bool named = false;
    const std::size_t first = entries->size(); // this game's roms from here
    unsigned long long names_charged = 0;      // for them, so far
    Token key, value;
    for (bool closed = false;;) {
        if (!cmpro_group_key(read, game, &key, &closed))
            return false;
        if (closed)
            break;
        if (key.text == "name") {
            if (!cmpro_value(read, key, &value))
                return false;
            name.assign(value.text);
            named = true;
        } else if (key.text == "rom") {
            const Token rom{key.kind, "rom", key.line, key.column};
            if (!cmpro_group_open(read, key))
                return false;
            DatEntry entry{"", dat, 0, 0, {}};
            bool usable = true;
            if (!cmpro_rom(read, rom, named ? name : std::string(), &entry, &usable))
                return false;
            // An entry that lists no digest can match nothing.
            if (!usable || entry.listed == 0)
                continue;
            const unsigned long long name_cost = cmpro_name_cost(name.size());
            if (!cmpro_charge(read, rom, 1, cmpro_entry_cost + name_cost))
                return false;
            names_charged += name_cost;
            entries->push_back(std::move(entry));
        } else if (!cmpro_skip(read, key, 1)) {
            return false;
        }
    }
    if (!named) {
        cmpro_left_out(read, game, kind + " without a name; left out with its roms");
        entries->resize(first);
        return true;
    }
    // Each rom's share is at most the file's size, and the roms are few
    // enough for the budget: the product fits.
    const unsigned long long names_cost =
        (entries->size() - first) * cmpro_name_cost(name.size());
    if (names_cost > names_charged && !cmpro_charge(read, game, 1, names_cost - names_charged))
        return false;
    for (std::size_t at = first; at < entries->size(); ++at)
        (*entries)[at].game = name;
    return true;
}

bool cmpro_header(CmproRead *read, const Token &header, DatHeader *into)
{
    Token key, value;
    for (bool closed = false;;) {
        if (!cmpro_group_key(read, header, &key, &closed))
            return false;
        if (closed)
            return true;
        if (key.text == "name" || key.text == "version") {
            if (!cmpro_value(read, key, &value))
                return false;
            (key.text == "name" ? into->name : into->version).assign(value.text);
        } else if (!cmpro_skip(read, key, 1)) {
            return false;
        }
    }
}

constexpr unsigned char cmpro_bom[] = {0xEF, 0xBB, 0xBF};

std::size_t cmpro_text_start(const std::vector<unsigned char> &text)
{
    const bool bom = text.size() >= 3 && text[0] == cmpro_bom[0] && text[1] == cmpro_bom[1] &&
                     text[2] == cmpro_bom[2];
    return bom ? 3 : 0;
}

} // namespace

// Text that is empty or all white space gives false and so goes to the XML parser in
// dat_index_load.
bool dat_clrmamepro_form(const std::vector<unsigned char> &text)
{
    std::size_t at = cmpro_text_start(text);
    while (at < text.size() && cmpro_space(text[at]))
        ++at;
    return at < text.size() && text[at] != '<';
}

bool dat_clrmamepro_read(const std::vector<unsigned char> &text, std::size_t dat,
                         std::vector<DatEntry> *entries, DatHeader *header, DatSkipped *skipped,
                         std::string *error)
{
    const unsigned char *start = text.data() + cmpro_text_start(text);
    // The first line starts after a byte-order mark.
    CmproRead read{start, text.data() + text.size(), start, 1, {}, skipped, error, start, 0,
                   text.size(), dat_memory_budget(text.size())};
    *header = {};
    Token key;
    for (;;) {
        if (!cmpro_next(&read, &key))
            return false;
        if (key.kind == TokenKind::end)
            return true;
        if (key.kind != TokenKind::word)
            return cmpro_fail(&read, key,
                              "expected a key such as clrmamepro or game, found " +
                                  cmpro_found(key));
        const bool is_header = key.text == "clrmamepro";
        const bool game = key.text == "game" || key.text == "machine";
        if (!is_header && !game) {
            if (!cmpro_skip(&read, key, 0))
                return false;
            continue;
        }
        const Token group{key.kind, is_header ? "clrmamepro" : key.text == "game" ? "game" : "machine",
                          key.line, key.column};
        if (!cmpro_group_open(&read, key))
            return false;
        if (is_header ? !cmpro_header(&read, group, header) : !cmpro_game(&read, group, dat, entries))
            return false;
    }
}
