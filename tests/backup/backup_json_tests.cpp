// The events' JSON: every kind read back with nlohmann-json, field by field,
// and the bytes a job may hand on that a JSON line must not carry raw.
#include "backup_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// Parses strictly (invalid UTF-8 is an error), and insists on one line.
Json json_read(const std::string &line)
{
    // A raw line break would cut the object in two for a reader that goes line by line. An escaped
    // one is a backslash and a letter, and passes.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    // Throws on malformed input, which gtest reports as a failure of the running test.
    return Json::parse(line);
}

// Needs ordered_json, which keeps the order of the text; the plain Json type sorts its keys and
// would hide a change of order.
std::vector<std::string> json_keys(const std::string &line)
{
    // In the order written: `type` first, where a reader of the line looks.
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

TEST(BackupJson, ProgressCarriesEveryFieldWithItsStateAndPhase)
{
    BackupProgress progress;
    progress.phase = BackupPhase::rom;
    progress.state = BackupProgress::step;
    progress.done = 40960;
    progress.expected = 65536;
    progress.read = 2;
    progress.reads = 5;
    // More decimals than the object carries: 7.1234567 must come out as 7.123, rounded to
    // milliseconds.
    progress.seconds = 7.1234567;
    const std::string line = backup_json(progress);
    Json object = json_read(line);
    EXPECT_EQ(object["type"], "progress");
    EXPECT_EQ(object["phase"], "ROM");
    EXPECT_EQ(object["state"], "step");
    EXPECT_EQ(object["done"], 40960);
    EXPECT_EQ(object["expected"], 65536);
    EXPECT_EQ(object["read"], 2);
    EXPECT_EQ(object["reads"], 5);
    EXPECT_DOUBLE_EQ(object["seconds"].get<double>(), 7.123);
    // The whole list in order, so a key added, dropped or moved fails here. The reads_at_most
    // field of BackupProgress has no key of its own.
    EXPECT_EQ(json_keys(line), (std::vector<std::string>{"type", "phase", "state", "done",
                                                          "expected", "read", "reads",
                                                          "seconds"}));

    // Each state and phase by its own word.
    const struct {
        BackupProgress::Step state;
        BackupPhase phase;
        const char *state_word;
        const char *phase_word;
    } cases[] = {{BackupProgress::begin, BackupPhase::ram, "begin", "RAM"},
                 {BackupProgress::end, BackupPhase::write, "end", "write"},
                 {BackupProgress::step, BackupPhase::drain, "step", "drain"},
                 {BackupProgress::begin, BackupPhase::settle, "begin", "settle"}};
    // The progress from above is used again with just these two fields changed.
    for (const auto &c : cases) {
        progress.state = c.state;
        progress.phase = c.phase;
        Json again = json_read(backup_json(progress));
        EXPECT_EQ(again["state"], c.state_word);
        EXPECT_EQ(again["phase"], c.phase_word);
    }
}

TEST(BackupJson, HeaderGivesTheCodesTheirNamesAndSizes)
{
    ReaderHeader header;
    header.lines = 4;
    header.title = "QUORVANTIL DEMO";
    // Three different codes, so that two fields swapped in the object would show.
    header.type_code = 3;
    header.rom_code = 1;
    header.ram_code = 2;
    const std::string line = backup_json(header);
    Json object = json_read(line);
    EXPECT_EQ(object["type"], "header");
    EXPECT_EQ(object["title"], "QUORVANTIL DEMO");
    EXPECT_EQ(object["cartridge_type"], 3);
    EXPECT_EQ(object["cartridge_type_name"], "MBC1+RAM+BATTERY");
    EXPECT_EQ(object["rom_code"], 1);
    // ROM code 1 doubles the smallest size once: 32768 * 2 = 65536 bytes. RAM code 2 stands for 8
    // KiB.
    EXPECT_EQ(object["rom_bytes"], 65536);
    EXPECT_EQ(object["ram_code"], 2);
    EXPECT_EQ(object["ram_bytes"], 8192);
    EXPECT_EQ(json_keys(line).front(), "type");
    // The eight keys looked up above and no more. Looking up a missing key on a non-const Json
    // adds it as null, so such a key fails at its own comparison and not by this count.
    EXPECT_EQ(object.size(), 8u);

    // Codes no table holds: sizes 0, as unknown.
    header.rom_code = 0x77;
    header.ram_code = 0x77;
    Json unknown = json_read(backup_json(header));
    EXPECT_EQ(unknown["rom_bytes"], 0);
    EXPECT_EQ(unknown["ram_bytes"], 0);
    // The unknown code itself is still handed on, so a reader of the line can tell which one it
    // was.
    EXPECT_EQ(unknown["rom_code"], 0x77);
}

TEST(BackupJson, LineMessageFileAndEndRoundTrip)
{
    // Filled by position: file, check, status, detail.
    CheckLine check{"game.gb", "global", CheckStatus::warn, "0x1234, expected 0x4321"};
    Json line = json_read(backup_json(check));
    // Compares whole objects, so an extra key fails as well; the order of keys does not matter to
    // this type.
    EXPECT_EQ(line, Json::parse(R"({"type":"line","file":"game.gb","check":"global",
                                   "status":"WARN","detail":"0x1234, expected 0x4321"})"));

    // The statuses other than WARN, which the object above has covered.
    const struct {
        CheckStatus status;
        const char *word;
    } statuses[] = {{CheckStatus::ok, "OK"},     {CheckStatus::bad, "BAD"},
                    {CheckStatus::info, "INFO"}, {CheckStatus::skip, "SKIP"},
                    {CheckStatus::error, "ERROR"}};
    for (const auto &s : statuses) {
        check.status = s.status;
        EXPECT_EQ(json_read(backup_json(check))["status"], s.word);
    }

    const struct {
        BackupMessageKind kind;
        const char *word;
    } kinds[] = {{BackupMessageKind::note, "note"},
                 {BackupMessageKind::error, "error"},
                 {BackupMessageKind::hint, "hint"}};
    // A braced list of pairs that each begin with a string becomes a JSON object, which is how the
    // expected values here and below are written.
    for (const auto &k : kinds) {
        BackupMessage message;
        message.kind = k.kind;
        message.text = "the reader did not answer";
        EXPECT_EQ(json_read(backup_json(message)),
                  Json({{"type", "message"}, {"kind", k.word}, {"text", message.text}}));
    }

    // The role's word is "short", not the enumerator's name. With detail left empty the object has
    // no such key, which the comparison of the whole object proves.
    BackupFile file;
    file.role = BackupFileRole::short_dump;
    file.path = "dir/game.short.gb";
    EXPECT_EQ(json_read(backup_json(file)),
              Json({{"type", "file"}, {"role", "short"}, {"path", "dir/game.short.gb"}}));
    file.role = BackupFileRole::report;
    EXPECT_EQ(json_read(backup_json(file))["role"], "report");
    // What a file holds, where its role does not say it.
    file.role = BackupFileRole::photo;
    file.path = "out/photo-01.png";
    // Once the detail holds text, the key appears after the path.
    file.detail = "photo 1 of the album, from slot 3";
    EXPECT_EQ(json_read(backup_json(file)),
              Json({{"type", "file"}, {"role", "photo"}, {"path", "out/photo-01.png"},
                    {"detail", "photo 1 of the album, from slot 3"}}));

    // These numbers are a program's exit statuses; 130 is the shell's 128 plus 2, the number of
    // SIGINT.
    const struct {
        BackupExit exit;
        int status;
        const char *verdict;
    } ends[] = {{BackupExit::done, 0, "OK"},
                {BackupExit::failed, 1, "BAD"},
                {BackupExit::file, 2, "error"},
                {BackupExit::interrupted, 130, "interrupted"}};
    for (const auto &e : ends) {
        BackupEnd end;
        end.exit = e.exit;
        // Taken from backup_verdict_word and not from the table, so each row checks that function
        // along with the JSON.
        end.verdict = backup_verdict_word(e.exit);
        EXPECT_EQ(json_read(backup_json(end)),
                  Json({{"type", "end"}, {"exit", e.status}, {"verdict", e.verdict}}));
    }
}

TEST(BackupJson, ControlBytesAndBytesThatAreNotUtf8AreShownAsTheTextSinksShowThem)
{
    // A title from the reader and a name from a folder may hold any byte.
    ReaderHeader header;
    // The length 5 covers A, the line feed, B, 0x01 and 0x7F. After them come 0xFF, which UTF-8
    // never uses, and 0xC3 followed by a bracket instead of a continuation byte; both must be
    // escaped. The closing pair 0xC3 0xA9 is a valid character and must pass unchanged.
    header.title = std::string("A\nB\x01\x7F", 5) + "\xFF\xC3(" + "\xC3\xA9";
    const std::string line = backup_json(header);
    // Strict parsing: any raw byte that is not UTF-8 would throw.
    Json object = json_read(line);
    // The escapes are visible text, a backslash with x and two hex digits, so they are still there
    // after the JSON has been parsed.
    EXPECT_EQ(object["title"], "A\\x0AB\\x01\\x7F\\xFF\\xC3(\xC3\xA9");

    BackupMessage message;
    message.kind = BackupMessageKind::error;
    // The length must be given, as the text holds a zero byte that would end a plain C string
    // after the x. The 20 bytes run up to and include the final backslash.
    message.text = std::string("can not open \"x\0y\"\t\\", 20);
    Json text = json_read(backup_json(message));
    EXPECT_EQ(text["text"], "can not open \"x\\x00y\"\\x09\\");

    // The file name is the first two bytes of a three-byte character, so both are escaped. In the
    // detail just the escape byte is replaced, which leaves a terminal sequence as harmless text.
    CheckLine check{"\xE2\x82", "dat", CheckStatus::info, "\x1B[2J"};
    Json checked = json_read(backup_json(check));
    EXPECT_EQ(checked["file"], "\\xE2\\x82");
    EXPECT_EQ(checked["detail"], "\\x1B[2J");
}

// Two lists filled side by side, so the same index in both belongs to one event.
struct Collected {
    std::vector<std::string> types;
    std::vector<std::string> objects;
};

// Both arguments are copied into strings, so neither has to live on after the call.
void collect(void *context, const char *type, const std::string &json)
{
    Collected *collected = static_cast<Collected *>(context);
    collected->types.push_back(type);
    collected->objects.push_back(json);
}

TEST(BackupJson, SinkHandsOnEveryEventAsItsObjectInOrder)
{
    Collected collected;
    // The events are made from the sink's address, and the sink points at collected, so both have
    // to stay in scope until the last event is sent.
    BackupJsonSink sink;
    sink.context = &collected;
    sink.object = collect;
    BackupJob job;
    job.events = backup_json_events(&sink);

    BackupProgress progress;
    progress.state = BackupProgress::begin;
    progress.expected = 32768;
    // From here the events go through the helpers a job uses, one of each kind, in the order
    // expected below.
    backup_progress(job, progress);
    ReaderHeader header;
    header.title = "T";
    backup_header(job, header);
    backup_line(job, CheckLine{"f.gb", "size", CheckStatus::ok, "32768 bytes"});
    // Formatted as printf does; the fourth object must hold the finished text.
    backup_note(job, "Dumping %d bytes", 32768);
    backup_file(job, BackupFileRole::image, "f.gb");
    backup_end(job, BackupExit::failed);

    EXPECT_EQ(collected.types, (std::vector<std::string>{"progress", "header", "line", "message",
                                                          "file", "end"}));
    // Fatal, because the fixed indexes 3 and 5 below would otherwise read past the end.
    ASSERT_EQ(collected.objects.size(), 6u);
    for (std::size_t i = 0; i < collected.objects.size(); ++i)
        EXPECT_EQ(json_read(collected.objects[i])["type"], collected.types[i]);
    EXPECT_EQ(collected.objects[3], backup_json(BackupMessage{BackupMessageKind::note,
                                                              "Dumping 32768 bytes"}));
    EXPECT_EQ(json_read(collected.objects[5])["exit"], 1);
}

TEST(BackupJson, PortAndDatObjectsOfTheCommandsThatAreNoJobs)
{
    Rs232Port port;
    port.path = "/dev/ttyUSB\xff";
    // Two COM numbers for one port. Each config_index is its number less one, so 5 and 7 give 4
    // and 6, in the same order.
    port.com_numbers = {5, 7};
    port.names = {"/dev/serial/by-id/usb-x", "no permission (group dialout)"};
    port.usb = true;
    // An empty probe text leaves the probe key out; the call below, with a text, has it.
    EXPECT_EQ(json_keys(backup_json_port(port, "")),
              (std::vector<std::string>{"type", "path", "usb", "com", "config_index", "names"}));
    Json object = json_read(backup_json_port(port, "the reader (TITLE\x01)"));
    EXPECT_EQ(object["type"], "port");
    EXPECT_EQ(object["path"], "/dev/ttyUSB\\xFF");
    EXPECT_EQ(object["usb"], true);
    EXPECT_EQ(object["com"], Json::array({5, 7}));
    EXPECT_EQ(object["config_index"], Json::array({4, 6}));
    EXPECT_EQ(object["names"][1], "no permission (group dialout)");
    EXPECT_EQ(object["probe"], "the reader (TITLE\\x01)");

    DatFolderItem item;
    // Just the last part of the path goes into the object, spaces and all.
    item.path = "/home/u/dats/Nintendo - Game Boy.dat";
    item.header.name = "Nintendo - Game Boy";
    item.header.version = "20240101";
    item.entries = 3;
    object = json_read(backup_json_dat("listed", item));
    EXPECT_EQ(object, Json::parse(R"({"type":"dat","action":"listed","file":"Nintendo - Game Boy.dat",)"
                                  R"("name":"Nintendo - Game Boy","version":"20240101","entries":3})"));
    // The item keeps its name, version and entries from above, yet once an error is set the object
    // carries the error in their place. The path has backslashes, and the file name is still cut
    // out of it.
    item.path = "C:\\dats\\broken.dat";
    item.error = "not a DAT";
    object = json_read(backup_json_dat("added", item));
    EXPECT_EQ(object, Json::parse(R"({"type":"dat","action":"added","file":"broken.dat","error":"not a DAT"})"));
    // A removed DAT is given by its name alone, and the control byte in it is escaped as
    // elsewhere. The doubled backslash in the expected text is JSON's own escape for one.
    object = json_read(backup_json_dat_removed("old\x02.dat"));
    EXPECT_EQ(object, Json::parse(R"({"type":"dat","action":"removed","file":"old\\x02.dat"})"));
}

} // namespace
