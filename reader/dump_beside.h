// A visible file beside a dump's name, for bytes that must not replace what
// stands at the name (a short dump): "<stem>.<word><extension>", or with
// "-2", "-3" ... after the word when that is taken, so nothing is replaced.
// The extension stays last, so the file is still known for what it is.
#ifndef QUORVANTIL_DUMP_BESIDE_H
#define QUORVANTIL_DUMP_BESIDE_H

#include <cstddef>
#include <string>

// Where the extension of the file's own name starts, or npos for none.
std::size_t dump_beside_extension_at(const std::string &path);

// The name with this number: 1 is "<stem>.<word><extension>".
std::string dump_beside_name(const std::string &path, const std::string &word, int number);

// Creates the first free of those names exclusively and writes the bytes
// into it, synced.  True with its name in *kept; false with the reason (the
// file removed again).
bool dump_beside_keep(const std::string &path, const std::string &word,
                      const unsigned char *bytes, std::size_t size, std::string *kept,
                      std::string *reason);

#endif
