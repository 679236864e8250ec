// One line for a command line the option library refused, for every program
// of the project: "PROGRAM: WHAT; see PROGRAM --help".  The library's own
// texts carry its notation and its class names; a user needs the option or
// word at fault and where to read more.
#ifndef QUORVANTIL_USAGE_LINE_H
#define QUORVANTIL_USAGE_LINE_H

#include <CLI/CLI.hpp>

#include <string>

// What the error says, in plain words.
inline std::string usage_line_what(const CLI::ParseError &error)
{
    std::string text = error.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        // "The following argument(s) were not expected: WORD ...", the
        // words in reverse: the last is the first given.
        std::size_t colon = text.find(": ");
        std::string word = colon == std::string::npos ? text : text.substr(colon + 2);
        word = word.substr(word.rfind(' ') + 1);
        return (word.size() > 1 && word[0] == '-' ? "unknown option " : "unexpected argument ") +
               word;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        // "--retries: 1 required INT missing" and the like.
        std::string option = text.substr(0, text.find(':'));
        return option + (text.find("missing") != std::string::npos ? " needs a value"
                                                                   : " takes one value");
    }
    if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr) {
        // "The value x is not an allowed value for --retries" / "Could not convert: --retries = x"
        std::size_t equals = text.find(" = ");
        std::size_t colon = text.find(": ");
        if (equals != std::string::npos && colon != std::string::npos && colon < equals)
            return text.substr(colon + 2, equals - colon - 2) + ": " + text.substr(equals + 3) +
                   " is not a number";
    }
    // The first line alone; the rest restates it.
    return text.substr(0, text.find('\n'));
}

inline std::string usage_line(const char *program, const std::string &what)
{
    return std::string(program) + ": " + what + "; see " + program + " --help";
}

#endif
