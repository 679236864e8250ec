#include "check_report.h"

#include <cstdio>

namespace {

std::string report_path;
int report_failed_checks = 0;
int report_skipped_checks = 0;
int report_warned_checks = 0;
bool report_file_unreadable = false;
int report_worst_exit = exit_all_passed;
int report_last_file_exit = exit_all_passed;

const char *report_status_word(CheckStatus status)
{
    switch (status) {
    case CheckStatus::ok:
        return "OK";
    case CheckStatus::bad:
        return "BAD";
    case CheckStatus::warn:
        return "WARN";
    case CheckStatus::info:
        return "INFO";
    case CheckStatus::skip:
        return "SKIP";
    case CheckStatus::error:
        return "ERROR";
    }
    return "";
}

void report_exit_raise(int status)
{
    if (status > report_worst_exit)
        report_worst_exit = status;
}

std::string report_escape(unsigned char byte)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    return escape;
}

void report_line_print(const char *check, const char *status, const std::string &detail)
{
    std::printf("%s: %s: %s %s\n", report_printable(report_path).c_str(), check, status,
                report_printable(detail).c_str());
}

} // namespace

void report_file_begin(const std::string &path)
{
    report_path = path;
    report_failed_checks = 0;
    report_skipped_checks = 0;
    report_warned_checks = 0;
    report_file_unreadable = false;
}

void report_check(const char *check, CheckStatus status, const std::string &detail)
{
    if (status == CheckStatus::bad) {
        ++report_failed_checks;
        report_exit_raise(exit_check_failed);
    } else if (status == CheckStatus::skip) {
        ++report_skipped_checks;
    } else if (status == CheckStatus::warn) {
        ++report_warned_checks;
    } else if (status == CheckStatus::error) {
        report_file_unreadable = true;
        report_exit_raise(exit_unreadable);
    }
    report_line_print(check, report_status_word(status), detail);
}

void report_file_end()
{
    std::string detail;
    const char *status = "OK";
    if (report_file_unreadable) {
        status = "ERROR";
        detail = "cannot be checked";
    } else if (report_failed_checks > 0) {
        status = "BAD";
        detail = std::to_string(report_failed_checks) +
                 (report_failed_checks == 1 ? " check failed" : " checks failed");
    } else {
        detail = "every check passed";
    }
    if (!report_file_unreadable && report_skipped_checks > 0)
        detail += ", " + std::to_string(report_skipped_checks) + " could not run";
    if (!report_file_unreadable && report_warned_checks > 0)
        detail += ", " + std::to_string(report_warned_checks) +
                  (report_warned_checks == 1 ? " warning" : " warnings");
    report_line_print("result", status, detail);
    std::fflush(stdout);
    report_last_file_exit = report_file_unreadable  ? exit_unreadable
                            : report_failed_checks > 0 ? exit_check_failed
                                                       : exit_all_passed;
}

int report_exit_status()
{
    return report_worst_exit;
}

int report_file_status()
{
    return report_last_file_exit;
}

std::string report_byte_count(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string report_hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string report_digest_hex(const unsigned char *bytes, std::size_t size)
{
    static const char hex_digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(hex_digits[bytes[i] >> 4]);
        text.push_back(hex_digits[bytes[i] & 0xF]);
    }
    return text;
}

std::string report_printable(const std::string &text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            shown += report_escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += report_escape(byte) + report_escape(next);
            ++i;
        } else {
            shown.push_back(text[i]);
        }
    }
    return shown;
}

std::string report_quoted(const std::string &raw)
{
    std::string text = "\"";
    for (char c : raw) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\')
            text += report_escape(byte);
        else
            text.push_back(c);
    }
    return text + "\"";
}
