// The rules every request to quorvantil-web must pass, apart from the
// connection that carries it: which address it may listen on, which Host
// and Origin a request may name, the token, and which names of files a
// request may ask for.  Pure functions: they neither print nor touch a file.
//
// The server sits on the user's own machine, and a web page in the same
// browser can make the browser send it requests.  So every request carries
// the token (a cookie the first visit sets, or a header for scripts), names
// this server in its Host (a DNS name rebound to 127.0.0.1 does not), and
// one that changes something names this server's page as its Origin.
#ifndef QUORVANTIL_WEB_RULES_H
#define QUORVANTIL_WEB_RULES_H

#include <string>

// The address given with --listen: "ADDR:PORT", "[V6]:PORT" or "PORT".
struct WebListen {
    std::string address = "127.0.0.1";
    int port = 5760; // 0: one the system picks
};
bool web_listen_parse(const std::string &text, WebListen *listen, std::string *reason);

// 127.0.0.0/8, ::1 and "localhost": only this machine reaches them.
bool web_address_loopback(const std::string &address);

// "ADDR:PORT" as a Host header names it ("[::1]:5760" for IPv6).
std::string web_host_of(const std::string &address, int port);

// The Host header of a request to the server listening on `address`:`port`:
// the listen address, localhost or 127.0.0.1, each with the port.
bool web_host_allowed(const std::string &host, const std::string &address, int port);

// A POST's Origin: absent (a script), or this server's own page, named by
// the (allowed) Host of the request.
bool web_origin_allowed(const std::string &origin, bool origin_given, const std::string &host);

// The value of the cookie `name` in a Cookie header, "" when absent.
std::string web_cookie_value(const std::string &header, const std::string &name);
// The value of `key` in a query string (percent-decoded), "" when absent.
std::string web_query_value(const std::string &query, const std::string &key);

// Compares in a time that does not depend on where they differ.
bool web_token_equal(const std::string &given, const std::string &token);

// A request target's path, percent-decoded; false for an escape that is not
// two hex digits or one that makes a NUL.
bool web_path_decode(const std::string &path, std::string *decoded);

// A file name the server may serve from its folder: no folder part (no
// slash, backslash, ".." or NUL), no leading dot, no control byte, not a
// Windows device name (CON, NUL, COM1, LPT1 ... with any extension), no
// trailing dot or blank, no colon (a Windows stream).
bool web_file_name_safe(const std::string &name);

// The kinds of file /api/files lists: .gb .gbc .sav .report.txt .png.
bool web_file_name_listed_kind(const std::string &name);

#endif
