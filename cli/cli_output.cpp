#include "cli_output.h"

#include "check_report.h"
#include "platform_names.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

bool cli_quiet = false;

namespace {

const BackupEvents *output_divert = nullptr;

void output_print(const char *prefix, const std::string &text)
{
    // Results on stdout and messages on stderr interleave in the order
    // they were made when both go to one terminal or file.
    std::fflush(stdout);
    // Names and titles in a message come from files and the reader: made
    // printable as the checker's lines are, so no byte of theirs reaches the
    // terminal raw.
    platform_names_print(stderr, prefix + cli_shown(text) + "\n");
    std::fflush(stderr);
}

std::string output_formatted(const char *format, std::va_list arguments)
{
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::vector<char> text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size(), format, arguments);
    return std::string(text.data(), text.size() - 1);
}

// True when the divert took the message.
bool output_diverted(BackupMessageKind kind, const std::string &text)
{
    if (output_divert == nullptr || output_divert->message == nullptr)
        return false;
    BackupMessage message;
    message.kind = kind;
    message.text = text;
    output_divert->message(output_divert->context, message);
    return true;
}

} // namespace

void cli_message(const char *format, ...)
{
    // Diverted, a note is the sinks' to show or not: a report keeps it
    // even with --quiet.
    if (cli_quiet && output_divert == nullptr)
        return;
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = output_formatted(format, arguments);
    va_end(arguments);
    if (!output_diverted(BackupMessageKind::note, text))
        output_print("", text);
}

void cli_error(const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = output_formatted(format, arguments);
    va_end(arguments);
    if (!output_diverted(BackupMessageKind::error, text))
        output_print("quorvantil-cli: ", text);
}

void cli_output_divert(const BackupEvents *events)
{
    output_divert = events;
}

void cli_output_show(const BackupMessage &message)
{
    if (message.kind == BackupMessageKind::note) {
        if (!cli_quiet)
            output_print("", message.text);
    } else {
        output_print("quorvantil-cli: ", message.text);
    }
}

std::string cli_shown(const std::string &text)
{
    return report_printable(text);
}
