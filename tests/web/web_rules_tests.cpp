// The rules quorvantil-web applies to every request, as units: where it may
// listen, which Host and Origin pass, the token's cookie, and which names
// of files it may serve.
#include "web_rules.h"

#include <gtest/gtest.h>

#include <string>

TEST(WebListen, TakesAddressAndPort)
{
    struct Case {
        const char *text;
        const char *address;
        int port;
    } cases[] = {{"127.0.0.1:5760", "127.0.0.1", 5760}, {"8080", "127.0.0.1", 8080},
                 {"[::1]:0", "::1", 0}, {"192.168.1.4:65535", "192.168.1.4", 65535},
                 {"localhost:81", "localhost", 81}};
    for (const Case &c : cases) {
        WebListen listen;
        std::string reason;
        ASSERT_TRUE(web_listen_parse(c.text, &listen, &reason)) << c.text << ": " << reason;
        EXPECT_EQ(listen.address, c.address) << c.text;
        EXPECT_EQ(listen.port, c.port) << c.text;
    }
    // 65536 is one past the last port, and "::1:80" without brackets does not show where the
    // address ends.
    for (const char *bad : {"", ":80", "127.0.0.1:", "127.0.0.1:65536", "::1:80", "[::1]80",
                            "host:8o", "127.0.0.1:123456"}) {
        WebListen listen;
        std::string reason;
        EXPECT_FALSE(web_listen_parse(bad, &listen, &reason)) << bad;
        EXPECT_FALSE(reason.empty()) << bad;
    }
}

TEST(WebListen, LoopbackOnlyByItself)
{
    for (const char *near : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LocalHost"})
        EXPECT_TRUE(web_address_loopback(near)) << near;
    for (const char *far : {"0.0.0.0", "::", "192.168.1.4", "10.0.0.1", "128.0.0.1",
                            "localhost.example", "1.127.0.0"})
        EXPECT_FALSE(web_address_loopback(far)) << far;
}

TEST(WebHost, OnlyThisServersNames)
{
    EXPECT_TRUE(web_host_allowed("127.0.0.1:5760", "127.0.0.1", 5760));
    EXPECT_TRUE(web_host_allowed("localhost:5760", "127.0.0.1", 5760));
    EXPECT_TRUE(web_host_allowed("LOCALHOST:5760", "127.0.0.1", 5760));
    EXPECT_TRUE(web_host_allowed("192.168.1.4:80", "192.168.1.4", 80));
    EXPECT_TRUE(web_host_allowed("[::1]:5760", "::1", 5760));
    // A name rebound to this machine is still another name.
    for (const char *host : {"evil.example:5760", "127.0.0.1", "127.0.0.1:5761", "localhost",
                             "127.0.0.2:5760", "", "127.0.0.1:5760.evil.example",
                             "x127.0.0.1:5760", "192.168.1.4:5760"})
        EXPECT_FALSE(web_host_allowed(host, "127.0.0.1", 5760)) << host;
}

TEST(WebOrigin, ThePagesOwnOrNone)
{
    // The flag tells a request without an Origin from one whose Origin is empty: the first passes
    // here, the second is refused below.
    EXPECT_TRUE(web_origin_allowed("", false, "127.0.0.1:5760"));
    EXPECT_TRUE(web_origin_allowed("http://127.0.0.1:5760", true, "127.0.0.1:5760"));
    EXPECT_TRUE(web_origin_allowed("http://localhost:5760", true, "localhost:5760"));
    // Scheme, host and port must all match the Host given, so even localhost is foreign to
    // 127.0.0.1. Browsers send "null" for an origin they will not name.
    for (const char *origin : {"", "null", "http://evil.example", "https://127.0.0.1:5760",
                               "http://127.0.0.1:5761", "http://localhost:5760",
                               "http://127.0.0.1:5760/", "http://127.0.0.1:5760.evil.example"})
        EXPECT_FALSE(web_origin_allowed(origin, true, "127.0.0.1:5760")) << origin;
}

TEST(WebToken, CookieAndQuery)
{
    EXPECT_EQ(web_cookie_value("quorvantil_token=abc", "quorvantil_token"), "abc");
    EXPECT_EQ(web_cookie_value("a=1; quorvantil_token=abc; b=2", "quorvantil_token"), "abc");
    // A name counts only when it matches whole: one more letter before or after it makes another
    // cookie.
    EXPECT_EQ(web_cookie_value("xquorvantil_token=abc", "quorvantil_token"), "");
    EXPECT_EQ(web_cookie_value("quorvantil_tokenx=abc", "quorvantil_token"), "");
    EXPECT_EQ(web_cookie_value("", "quorvantil_token"), "");
    // %63 is "c", so the value is decoded before it is returned.
    EXPECT_EQ(web_query_value("token=ab%63&x=1", "token"), "abc");
    EXPECT_EQ(web_query_value("x=1&token=abc", "token"), "abc");
    EXPECT_EQ(web_query_value("xtoken=abc", "token"), "");
    EXPECT_TRUE(web_token_equal("0123abcd", "0123abcd"));
    // Empty, one short, last character changed, one too long, first character changed.
    for (const char *wrong : {"", "0123abc", "0123abce", "0123abcd0", "1123abcd"})
        EXPECT_FALSE(web_token_equal(wrong, "0123abcd")) << wrong;
    // Equal strings, yet refused: otherwise an empty token would let in a request that brings
    // none.
    EXPECT_FALSE(web_token_equal("", ""));
}

TEST(WebPath, Decoded)
{
    std::string decoded;
    // %2F becomes a real slash, so a check on the name has to look at the decoded path.
    ASSERT_TRUE(web_path_decode("/files/a%20b%2Fc", &decoded));
    EXPECT_EQ(decoded, "/files/a b/c");
    // Escapes cut short, digits that are not hex, and %00, which would end a C string early.
    for (const char *bad : {"/files/%", "/files/%4", "/files/%zz", "/files/a%00b", "%0"})
        EXPECT_FALSE(web_path_decode(bad, &decoded)) << bad;
}

TEST(WebFileName, OnlyPlainNamesOfTheFolder)
{
    // All but the last must pass; "a..b" is expected to be refused. CONSOLE and com10 only begin
    // like device names.
    for (const char *good : {"QUORVANTIL DEMO.gb", "game.sav", "Pok\xC3\xA9mon.gbc",
                             "a.report.txt", "photo-01.png", "CONSOLE.gb", "com10.sav", "a..b"})
        EXPECT_EQ(web_file_name_safe(good), std::string(good) != "a..b") << good;
    // Windows reserves device names in any case and with any extension, and drops a dot or space
    // at the end of a name.
    for (const char *bad : {"", "..", "../x.gb", "a/b.gb", "a\\b.gb", ".hidden.gb", "x.gb.",
                            "x.gb ", "c:x.gb", "CON", "con.gb", "NUL.sav", "nul .gb", "COM1.sav",
                            "lpt9", "AUX.txt", "PRN", "a\nb.gb", "a\x01.gb", "a*.gb", "a?.gb",
                            "a|b.gb", "a\"b.gb", "a<b.gb", "conin$.gb"})
        EXPECT_FALSE(web_file_name_safe(bad)) << bad;
    // The length is given because a plain literal would stop at the NUL and leave just "a".
    std::string nul("a\0b.gb", 6);
    EXPECT_FALSE(web_file_name_safe(nul));
    EXPECT_FALSE(web_file_name_safe(std::string(256, 'a')));
}

TEST(WebFileName, TheKindsListed)
{
    for (const char *listed : {"a.gb", "a.GBC", "a.sav", "a.report.txt", "photo.png"})
        EXPECT_TRUE(web_file_name_listed_kind(listed)) << listed;
    // "a.report.txt" is listed but "a.txt" is not, so .txt alone is not enough; "gb" has no dot,
    // and in "a.gb.bak" the last ending decides.
    for (const char *other : {"a.txt", "a.gba", "a.gb.bak", "a.zip", "gb", "a.savx"})
        EXPECT_FALSE(web_file_name_listed_kind(other)) << other;
}
