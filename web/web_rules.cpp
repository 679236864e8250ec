/*
 * Decides whether a listen address, a Host, an Origin, a token or a file name is acceptable, and
 * takes apart the strings they arrive in. The functions share no changing state, so connection
 * threads can call them at the same time without a lock. They build on each other:
 * web_host_allowed() compares with what web_host_of() makes, and web_query_value() decodes through
 * web_path_decode(). web_origin_allowed() takes its host as already checked, so web_host_allowed()
 * must have passed that Host first.
 */
#include "web_rules.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool digits_only(const std::string &text)
{
    // Five digits keep the number at 99999 or less, so atoi() cannot overflow and the caller's
    // test against 65535 does the rest.
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string lower(std::string text)
{
    // tolower() is undefined for a negative value, which a byte above 0x7F is where char is
    // signed; hence the cast.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ends_with(const std::string &text, const std::string &end)
{
    // The size test comes first, because the subtraction would wrap around for a text shorter than
    // the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names Windows keeps for devices in every folder, whatever follows a dot.
const char *const device_names[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
const char *const numbered_devices[] = {"com", "lpt"};

bool device_name(const std::string &name)
{
    // Only the part before the first dot counts, without its trailing blanks: "Con .tar.gz"
    // becomes "con " and then "con", which matches.
    std::string stem = lower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (const char *device : device_names)
        if (stem == device)
            return true;
    // Three letters and one digit exactly: "LPT1" matches once lowered, while "com10" has five
    // characters and does not.
    for (const char *device : numbered_devices)
        if (stem.size() == 4 && stem.compare(0, 3, device) == 0 && stem[3] >= '0' && stem[3] <= '9')
            return true;
    return false;
}

} // namespace

bool web_listen_parse(const std::string &text, WebListen *listen, std::string *reason)
{
    // A bare port keeps the address *listen came with. The results stay in locals until the end,
    // so a refused text leaves *listen unchanged.
    std::string address = listen->address;
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *reason = "--listen takes ADDR:PORT, [IPV6]:PORT or PORT, not '" + text + "'";
            return false;
        }
        // In "[::1]:5760" the bracket closes at index 4, so the address is the three characters
        // from 1, "::1", and the port starts at 6.
        address = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (text.find(':') != std::string::npos) {
        // The last colon splits off the port. "::1:5760" leaves "::1", and the colons still in it
        // give away an IPv6 address without brackets.
        std::size_t colon = text.rfind(':');
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (address.find(':') != std::string::npos) {
            *reason = "--listen: an IPv6 address goes in brackets, as [::1]:5760";
            return false;
        }
    }
    if (address.empty() || !digits_only(port) || std::atoi(port.c_str()) > 65535) {
        *reason = "--listen takes ADDR:PORT, [IPV6]:PORT or PORT (0 to 65535), not '" + text + "'";
        return false;
    }
    listen->address = address;
    listen->port = std::atoi(port.c_str());
    return true;
}

bool web_address_loopback(const std::string &address)
{
    const std::string name = lower(address);
    return name == "localhost" || name == "::1" || name.compare(0, 4, "127.") == 0;
}

std::string web_host_of(const std::string &address, int port)
{
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

bool web_host_allowed(const std::string &host, const std::string &address, int port)
{
    const std::string given = lower(host);
    // The whole text has to match, port included, so a bare "localhost" is refused.
    return given == lower(web_host_of(address, port)) || given == web_host_of("localhost", port) ||
           given == web_host_of("127.0.0.1", port);
}

bool web_origin_allowed(const std::string &origin, bool origin_given, const std::string &host)
{
    if (!origin_given)
        return true;
    // An Origin that is present but empty, or the "null" browsers send for a page with no origin
    // of its own, equals no Host and is refused.
    return lower(origin) == "http://" + lower(host);
}

std::string web_cookie_value(const std::string &header, const std::string &name)
{
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(at, end - at);
        // Browsers write "a=1; b=2", so each pair after the first starts with a blank to skip.
        std::size_t start = pair.find_first_not_of(' ');
        if (start != std::string::npos) {
            pair = pair.substr(start);
            std::size_t equals = pair.find('=');
            if (equals != std::string::npos && pair.compare(0, equals, name) == 0 &&
                equals == name.size()) {
                // Cut at the first equals sign, so a value may hold more of them.
                std::string value = pair.substr(equals + 1);
                while (!value.empty() && value.back() == ' ')
                    value.pop_back();
                return value;
            }
        }
        at = end + 1;
    }
    return "";
}

std::string web_query_value(const std::string &query, const std::string &key)
{
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(at, end - at);
        // The equals sign is compared along with the key, so "tokens=1" does not pass for "token".
        // Decoding comes after the split, which keeps an encoded "&" inside its value; a value
        // with a bad escape reads as absent.
        if (pair.compare(0, key.size() + 1, key + "=") == 0) {
            std::string decoded;
            return web_path_decode(pair.substr(key.size() + 1), &decoded) ? decoded : "";
        }
        at = end + 1;
    }
    return "";
}

bool web_token_equal(const std::string &given, const std::string &token)
{
    // An empty token matches nothing, so a server without one lets nobody in.
    if (given.size() != token.size() || token.empty())
        return false;
    unsigned char difference = 0;
    // Differing bits are gathered over all bytes and never cleared. Returning at the first
    // difference would let the time taken tell how many leading bytes were right.
    for (std::size_t at = 0; at < token.size(); ++at)
        difference |= static_cast<unsigned char>(given[at] ^ token[at]);
    return difference == 0;
}

bool web_path_decode(const std::string &path, std::string *decoded)
{
    std::string out;
    for (std::size_t at = 0; at < path.size(); ++at) {
        if (path[at] != '%') {
            out += path[at];
            continue;
        }
        if (at + 2 >= path.size())
            return false;
        const int high = hex_value(path[at + 1]);
        const int low = high < 0 ? -1 : hex_value(path[at + 2]);
        if (high < 0 || low < 0)
            return false;
        // For "%41" this is 4 * 16 + 1 = 65, an "A". The step of 2 below passes the digits and the
        // loop's own step passes the percent sign.
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0')
            return false;
        out += c;
        at += 2;
    }
    *decoded = out;
    return true;
}

bool web_file_name_safe(const std::string &name)
{
    if (name.empty() || name.size() > 255 || name[0] == '.' || name.back() == '.' ||
        name.back() == ' ')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
            c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    return name.find("..") == std::string::npos && !device_name(name);
}

bool web_file_name_listed_kind(const std::string &name)
{
    // Lowered first, so "GAME.GB" is listed as well. Of text files only those ending in
    // ".report.txt" count.
    const std::string name_lower = lower(name);
    for (const char *kind : {".gb", ".gbc", ".sav", ".report.txt", ".png"})
        if (ends_with(name_lower, kind))
            return true;
    return false;
}
