// Fuzzes the rule that turns a cartridge title into a transfer file name.
// The first input byte picks the extension and whether Windows' naming rules
// apply; the rest is the title.  Every name must be a plain file name of at
// most 24 characters in the working folder, whatever the reader sent.
#include "transfer_name.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t title_limit = 64; // longer than any title the client keeps

// Microsoft's file naming rules ("Naming Files, Paths, and Namespaces"):
// do not use CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, nor COM and LPT
// followed by a superscript 1, 2 or 3 (ISO/IEC 8859-1: the bytes 0xB9, 0xB2
// and 0xB3), as a name, nor any of these followed by an extension.
const char *const device_stems[] = {
    "CON",     "PRN",     "AUX",     "NUL",     "COM0",    "COM1",    "COM2",    "COM3",
    "COM4",    "COM5",    "COM6",    "COM7",    "COM8",    "COM9",    "COM\xB9", "COM\xB2",
    "COM\xB3", "LPT0",    "LPT1",    "LPT2",    "LPT3",    "LPT4",    "LPT5",    "LPT6",
    "LPT7",    "LPT8",    "LPT9",    "LPT\xB9", "LPT\xB2", "LPT\xB3",
    // CreateFile's documentation adds the console's own two names.
    "CONIN$",  "CONOUT$"};

bool name_is_device(const std::string &name)
{
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char &c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char *device : device_stems)
        if (stem == device)
            return true;
    return false;
}

bool name_has_barred_char(const std::string &name)
{
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool windows_rules = (data[0] & 1) != 0;
    const char *extension = (data[0] & 2) != 0 ? ".sav" : ".gb";
    std::size_t title_size = size - 1 < title_limit ? size - 1 : title_limit;
    char title[title_limit + 1];
    std::memcpy(title, data + 1, title_size);
    title[title_size] = '\0';

    char out[TRANSFER_NAME_MAX_LEN + 1 + 8];
    std::memset(out, 0x7F, sizeof out);
    transfer_name_make(title, extension, windows_rules, out);
    if (std::memchr(out, '\0', TRANSFER_NAME_MAX_LEN + 1) == nullptr)
        std::abort(); // unterminated, or longer than the name may be
    std::string name = out;

    // The cut is made at 20 characters of the title, less a colour flag in
    // the 16th, and the extension is whole.  A device name's leading mark
    // takes one place of the title.
    std::size_t title_length = std::strlen(title);
    std::size_t kept = title_length < TITLE_NAME_MAX ? title_length : TITLE_NAME_MAX;
    const unsigned char flag = title_length > 15 ? static_cast<unsigned char>(title[15]) : 0;
    if (flag == 0x80 || flag == 0xC0)
        --kept;
    std::size_t kept_marked = (kept < TITLE_NAME_MAX - 1 ? kept : TITLE_NAME_MAX - 1) + 1;
    std::size_t extension_length = std::strlen(extension);
    bool marked = windows_rules && name[0] == '_' && name.size() == kept_marked + extension_length;
    if ((!marked && name.size() != kept + extension_length) || name.size() > TRANSFER_NAME_MAX_LEN)
        std::abort();
    if (name.compare(name.size() - extension_length, extension_length, extension) != 0)
        std::abort();
    if (name_has_barred_char(name))
        std::abort();
    if (windows_rules && name_is_device(name))
        std::abort();
    return 0;
}
