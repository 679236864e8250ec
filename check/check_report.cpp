/*
 * Turns the outcome of checks into lines of text and keeps the count behind a file's verdict.
 * report_check adds an outcome to the caller's CheckReport and either prints its line at once or,
 * for a held report, stores it; report_file_end then derives the closing line from the counts, so
 * it must come after the last check. Printing goes through report_line_print, which escapes the
 * path and the detail, so held lines are stored as raw text. The remaining functions format
 * numbers, digests and names for those details, and map the worst verdict to an exit status.
 */
#include "check_report.h"

#include "platform_names.h"

#include <cstdio>

namespace {

// The switch has no default; the empty string after it is reached only by a value outside the
// enum.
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

// Takes an unsigned char so that a byte of 0x80 or more is not sign-extended: 0x0A gives \x0A and
// 0xFF gives \xFF, four characters that fit the buffer with their terminator.
std::string report_escape(unsigned char byte)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    return escape;
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong form,
// no surrogate, nothing past U+10FFFF), or 0 when there is none.
std::size_t report_utf8_length(const std::string &text, std::size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    // Narrowing this range is what rejects the bad forms: E0 needs A0 or more and F0 needs 90 or
    // more (else overlong), ED stops at 9F (surrogates), F4 at 8F (past U+10FFFF). Leads C0 and C1
    // could only be overlong, so two-byte leads start at C2.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to text[at + length - 1]: E3 81 at the end of the
    // text asks for three bytes and has two, so it counts as malformed.
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

void report_line_print(const std::string &file, const char *check, const char *status,
                       const std::string &detail)
{
    // Only the file and the detail are escaped; check and status go out as given, so a check's
    // name must be plain text.
    platform_names_printf(stdout, "%s: %s: %s %s\n", report_printable(file).c_str(), check, status,
                report_printable(detail).c_str());
}

// The result line's status word and detail.
void report_result(const CheckReport &report, CheckStatus *status, std::string *detail)
{
    *status = CheckStatus::ok;
    // One ERROR outranks any number of failures and leaves the counts out. Otherwise two failures,
    // one skip and one warning read "2 checks failed, 1 could not run, 1 warning"; skips and
    // warnings alone keep the status OK.
    if (report.unreadable) {
        *status = CheckStatus::error;
        *detail = "cannot be checked";
    } else if (report.failed > 0) {
        *status = CheckStatus::bad;
        *detail = std::to_string(report.failed) +
                  (report.failed == 1 ? " check failed" : " checks failed");
    } else {
        *detail = "every check passed";
    }
    if (!report.unreadable && report.skipped > 0)
        *detail += ", " + std::to_string(report.skipped) + " could not run";
    if (!report.unreadable && report.warned > 0)
        *detail += ", " + std::to_string(report.warned) +
                   (report.warned == 1 ? " warning" : " warnings");
}

} // namespace

void report_check(CheckReport *report, const char *check, CheckStatus status,
                  const std::string &detail)
{
    // OK and INFO lines touch no count. unreadable is a flag that no later line clears.
    if (status == CheckStatus::bad)
        ++report->failed;
    else if (status == CheckStatus::skip)
        ++report->skipped;
    else if (status == CheckStatus::warn)
        ++report->warned;
    else if (status == CheckStatus::error)
        report->unreadable = true;
    if (report->held)
        report->lines.push_back({report->path, check, status, detail});
    else
        report_line_print(report->path, check, report_status_word(status), detail);
}

CheckVerdict report_verdict(const CheckReport &report)
{
    // Tests in the same order as report_result, so the verdict returned and the status printed
    // agree.
    return report.unreadable   ? CheckVerdict::unreadable
           : report.failed > 0 ? CheckVerdict::failed
                               : CheckVerdict::passed;
}

// Prints even when the report is held, since a const report cannot take another line; a held one
// needs the pointer overload.
CheckVerdict report_file_end(const CheckReport &report)
{
    CheckStatus status;
    std::string detail;
    report_result(report, &status, &detail);
    report_line_print(report.path, "result", report_status_word(status), detail);
    std::fflush(stdout);
    return report_verdict(report);
}

CheckVerdict report_file_end(CheckReport *report)
{
    // The dereference picks the const reference overload, so this is no recursion.
    if (!report->held)
        return report_file_end(*report);
    CheckStatus status;
    std::string detail;
    report_result(*report, &status, &detail);
    // Stored behind the check lines, so no report_check may follow, and a second call would add a
    // second result line.
    report->lines.push_back({report->path, "result", status, detail});
    return report_verdict(*report);
}

void report_line_show(const CheckLine &line)
{
    report_line_print(line.file, line.check.c_str(), report_status_word(line.status), line.detail);
}

void report_lines_print(const CheckReport &report)
{
    // The lines stay in the report, so calling this again prints them again.
    for (const CheckLine &line : report.lines)
        report_line_show(line);
    std::fflush(stdout);
}

const char *report_status_name(CheckStatus status)
{
    return report_status_word(status);
}

CheckVerdict report_worse(CheckVerdict a, CheckVerdict b)
{
    // Relies on CheckVerdict listing its values from best to worst; a new one must be put in its
    // place by severity.
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

CheckExit report_exit_of(CheckVerdict worst)
{
    switch (worst) {
    case CheckVerdict::passed:
        return CheckExit::passed;
    case CheckVerdict::failed:
        return CheckExit::failed;
    case CheckVerdict::unreadable:
        break;
    }
    // Also takes a value outside the enum, so an unexpected verdict cannot end the run as passed.
    return CheckExit::unreadable;
}

std::string report_byte_count(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string report_hex(unsigned value, int digits)
{
    char text[16];
    // `digits` is a minimum width: 0x1234 with 2 digits still shows as 0x1234. The buffer holds up
    // to 13 digits after the 0x; a longer text would be cut.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string report_digest_hex(const unsigned char *bytes, std::size_t size)
{
    static const char hex_digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so 0xA5 becomes "a5".
        text.push_back(hex_digits[bytes[i] >> 4]);
        text.push_back(hex_digits[bytes[i] & 0xF]);
    }
    return text;
}

std::string report_printable(const std::string &text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                shown += report_escape(byte);
            else
                shown.push_back(text[i]);
            ++i;
            continue;
        }
        // A malformed byte uses up only itself and the scan resumes at the next one, so E3 41
        // shows as \xE3A and the letter is kept.
        const std::size_t length = report_utf8_length(text, i);
        if (length == 0) {
            // Not UTF-8: the byte alone, so a terminal or grep sees only text.
            shown += report_escape(byte);
            ++i;
        } else if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // C2 with 80 to 9F is a C1 control, well-formed but not printable: U+0085 shows as
            // \xC2\x85. The second byte exists, because the length found was 2.
            shown += report_escape(byte) + report_escape(static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    return shown;
}

std::string report_quoted(const std::string &raw)
{
    std::string text = "\"";
    for (char c : raw) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Escaping the backslash too keeps the result unambiguous: raw text \x41 shows as \x5Cx41,
        // never as if it were an escaped byte. The result is plain ASCII, which report_printable
        // leaves unchanged.
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\')
            text += report_escape(byte);
        else
            text.push_back(c);
    }
    return text + "\"";
}

std::string report_quoted_name(const std::string &name)
{
    std::string text = "\"";
    for (char c : name) {
        // Control and malformed bytes pass through here and are escaped when the line is printed;
        // A"B becomes "A\x22B".
        if (c == '"' || c == '\\')
            text += report_escape(static_cast<unsigned char>(c));
        else
            text.push_back(c);
    }
    return text + "\"";
}
