// Dump databases in ClrMamePro's text form, as many front ends ship them:
//   clrmamepro ( name "DAT name" description "..." )
//   game ( name "Game" rom ( name "Game.gb" size 65536 crc 1a2b3c4d md5 ...
//          sha1 ... ) )
// read by a tokenizer of our own (no packaged library reads the form).
//
// The text is a list of keys, each followed by its value: a bare word, a
// string in double quotes (a backslash takes the next character as it is,
// \n \t \r as those controls), or a group in parentheses holding keys and
// values of its own.  From the header's group the name is taken; from each
// game's (or machine's) its name and every rom's size and digests.  Every
// other key is skipped with its value, however it is nested, down to
// dat_clrmamepro_max_depth groups.
#ifndef QUORVANTIL_CHECK_DAT_CLRMAMEPRO_H
#define QUORVANTIL_CHECK_DAT_CLRMAMEPRO_H

#include "dat_index.h"

#include <cstddef>
#include <string>
#include <vector>

// Groups within groups deeper than this are refused: a recursion bound, far
// above the three levels a DAT holds.
constexpr int dat_clrmamepro_max_depth = 64;

// Whether `text` is in this form rather than XML: its first byte past a
// UTF-8 byte order mark and white space is there and is not '<'.
bool dat_clrmamepro_form(const std::vector<unsigned char> &text);

// Appends the entries of `text` to *entries (with `dat` as their DAT) and
// puts the header's name and version, "" for none, in *header.  A malformed
// entry (a value that is no digest or size, a rom without a size, a game
// without a name) is left out and said in *skipped.  False with "line L,
// column C: " and what was expected there in *error when the text itself
// cannot be read; also when the entries, each with its copy of its game's
// name, would take more than dat_memory_budget of the text's size, at the
// rom (or the game, for a name after its roms) that passes it.  After a
// false *entries may hold some of the entries, for the caller to drop.
bool dat_clrmamepro_read(const std::vector<unsigned char> &text, std::size_t dat,
                         std::vector<DatEntry> *entries, DatHeader *header, DatSkipped *skipped,
                         std::string *error);

#endif
