#include "cli_output.h"

#include <cstdarg>
#include <cstdio>

bool cli_quiet = false;

namespace {

void output_line(const char *prefix, const char *format, std::va_list arguments)
{
    // Results on stdout and messages on stderr interleave in the order
    // they were made when both go to one terminal or file.
    std::fflush(stdout);
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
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
