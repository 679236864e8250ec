/*
 * Converts names strictly between UTF-16 and UTF-8, and formats messages in full before they are
 * printed. Both converters clear their output, append one character at a time and return false at
 * the first malformed one, so after a failure the output holds only the part before it. The
 * formatter passes its finished string to platform_names_print, which each platform's own source
 * defines.
 */
#include "platform_names.h"

#include <cstdarg>

bool platform_names_utf8_of(const std::u16string &wide, std::string *utf8)
{
    utf8->clear();
    for (std::size_t at = 0; at < wide.size(); ++at) {
        char32_t code = wide[at];
        // A high surrogate counts only with a low one right after it; either half alone, even at
        // the very end, is refused below.
        if (code >= 0xD800 && code <= 0xDBFF && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 &&
            wide[at + 1] <= 0xDFFF) {
            // Each half carries ten bits of the code above 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[at + 1] - 0xDC00);
            ++at;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            return false;
        }
        if (code < 0x80) {
            *utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            *utf8 += static_cast<char>(0xC0 | (code >> 6));
            *utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *utf8 += static_cast<char>(0xE0 | (code >> 12));
            *utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *utf8 += static_cast<char>(0xF0 | (code >> 18));
            *utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

bool platform_names_utf16_of(const std::string &utf8, std::u16string *wide)
{
    wide->clear();
    for (std::size_t at = 0; at < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[at]);
        std::size_t length;
        char32_t code;
        char32_t least; // the smallest code of this length: no overlong form
        if (lead < 0x80) {
            length = 1, code = lead, least = 0;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            // C0 and C1 pass here, but the check against `least` refuses them: C0 AF decodes to
            // 0x2F, below 0x80.
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // Tested before the loop, so a sequence cut off by the end of the string is never read
        // past it.
        if (at + length > utf8.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[at + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // A lead of F4 can still exceed the range: F4 90 80 80 decodes to 0x110000.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            *wide += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *wide += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            *wide += static_cast<char16_t>(code);
        }
        at += length;
    }
    return true;
}

void platform_names_printf(std::FILE *stream, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The measuring pass uses up its argument list, so it gets a copy and the second pass reads
    // the original.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        // One byte more for the terminating null, which the assign leaves out.
        std::vector<char> buffer(text.size() + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        text.assign(buffer.data(), text.size());
    }
    va_end(arguments);
    platform_names_print(stream, text);
}
