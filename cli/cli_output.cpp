#include "cli_output.h"

#include "check_report.h"
#include "platform_names.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

bool cli_quiet = false;

namespace {

void output_line(const char *prefix, const char *format, std::va_list arguments)
{
    // Results on stdout and messages on stderr interleave in the order
    // they were made when both go to one terminal or file.
    std::fflush(stdout);
    // Names and titles in a message come from files and the reader: made
    // printable as the checker's lines are, so no byte of theirs reaches the
    // terminal raw.
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::vector<char> text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size(), format, arguments);
    platform_names_print(stderr,
                         prefix + cli_shown(std::string(text.data(), text.size() - 1)) + "\n");
    std::fflush(stderr);
}

} // namespace

void cli_message(const char *format, ...)
{
    if (cli_quiet)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    output_line("", format, arguments);
    va_end(arguments);
}

void cli_error(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    output_line("quorvantil-cli: ", format, arguments);
    va_end(arguments);
}

std::string cli_shown(const std::string &text)
{
    return report_printable(text);
}
