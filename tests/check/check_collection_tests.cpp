// quorvantil-check on a made collection: folders walked with -r, members of
// .zip archives checked in memory (stored and deflated, a save beside its
// ROM image), a damaged archive and zip bombs each reported as their own
// file, links and other kinds left out and counted, and the output the
// same byte for byte for one job and for eight.  The real program, natively
// and (when the build was given one) as quorvantil-check.exe under Wine.
#include "check_images.h"
#include "e2e_support.h"
#include "wine_support.h"
#include "zip_images.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char check_exe[] = QUORVANTIL_CHECK_EXE;
constexpr std::chrono::seconds collection_time_limit{120};

struct CollectionRun {
    int status;
    std::string out;
    std::string err;
};

enum class Target { native, wine };

// A scratch folder whose work/ the checker runs in; under Wine a prefix of
// its own beside it.
struct Collection {
    std::string dir;
    std::string work;
    std::string prefix;
    Target target;
};

void collection_begin(const std::string &name, Target target, Collection *collection)
{
    collection->target = target;
    collection->dir = scratch_make(name);
    collection->work = collection->dir + "/work";
    ASSERT_EQ(mkdir(collection->work.c_str(), 0755), 0);
    if (target == Target::wine) {
        collection->prefix = collection->dir + "/wineprefix";
        ASSERT_EQ(mkdir(collection->prefix.c_str(), 0755), 0);
        ASSERT_EQ(wine_prefix_make(collection->prefix), "");
    }
}

void collection_end(Collection *collection)
{
    if (!collection->prefix.empty())
        wine_server_stop(collection->prefix);
    scratch_remove(collection->dir);
}

void collection_file(const Collection &collection, const std::string &name, const std::string &bytes)
{
    const std::string path = collection.work + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    file_write(path, bytes);
}

CollectionRun collection_check(const Collection &collection, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {path_quorvantil_check()};
    std::vector<std::string> env = {"XDG_DATA_HOME=" + collection.dir + "/data"};
    if (collection.target == Target::wine) {
        argv = {program_find("wine"), check_exe};
        env = wine_env(collection.prefix);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    Child child = child_start(argv, collection.work, env);
    child_close_stdin(child);
    CollectionRun run{child_wait_exit(child, collection_time_limit), child.out, child.err};
    run.out.erase(std::remove(run.out.begin(), run.out.end(), '\r'), run.out.end());
    return run;
}

std::vector<std::string> collection_lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The files of each result line, in the order they come.
std::vector<std::string> collection_results(const std::string &out)
{
    std::vector<std::string> files;
    for (const std::string &line : collection_lines(out)) {
        const std::size_t at = line.find(": result: ");
        if (at != std::string::npos)
            files.push_back(line.substr(0, at));
    }
    return files;
}

// Every file under `dir`, for a look at what a run left behind.
std::vector<std::string> collection_tree(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool contains_text(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

bool collection_has(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string collection_wine_missing()
{
    if (*check_exe == 0)
        return "no quorvantil-check.exe given (configure with -DQUORVANTIL_WIN_CHECK_EXE=...)";
    return wine_missing_reason(check_exe);
}

// The images of the collection: four cartridges, each its own.
struct CollectionImages {
    std::string loose = test_image_text(test_rom_build("LOOSE", 0x00, 0x00, 0x00, 0x8000));
    std::string game = test_image_text(test_rom_build("GAME", 0x03, 0x01, 0x02, 0x10000));
    std::string save = std::string(8192, '\x5A');
    std::string stored = test_image_text(test_rom_build("STORED", 0x01, 0x00, 0x00, 0x8000));
    std::string after = test_image_text(test_rom_build("AFTER", 0x01, 0x00, 0x00, 0x8000));
};

TEST(CheckCollection, WalksFoldersAndChecksZipMembersInMemory)
{
    Collection c;
    ASSERT_NO_FATAL_FAILURE(collection_begin("CheckCollectionWalk", Target::native, &c));
    const CollectionImages images;
    collection_file(c, "coll/loose.gb", images.loose);
    collection_file(c, "coll/readme.txt", "not an image");
    ASSERT_EQ(symlink("loose.gb", (c.work + "/coll/link.gb").c_str()), 0);
    ASSERT_EQ(symlink("/", (c.work + "/coll/root").c_str()), 0);
    ASSERT_EQ(mkfifo((c.work + "/coll/fifo.gb").c_str(), 0644), 0);
    collection_file(c, "coll/sub/game.zip",
                    test_zip_bytes({{"extras/", ""}, {"Game.gb", images.game}, {"Game.sav", images.save}}));
    collection_file(c, "coll/sub/stored.zip", test_zip_bytes({{"Stored.gb", images.stored, false}}));
    const std::string whole = test_zip_bytes({{"Cut.gb", images.loose}});
    collection_file(c, "coll/damaged.zip", whole.substr(0, whole.size() / 2));
    // 100 MiB of zeros, honest about its size: refused by the size alone.
    collection_file(c, "coll/bomb.zip", test_zip_bytes({{"bomb.gb", std::string(100u << 20, '\0')}}));
    TestZipMember ratio{"ratio.gb", std::string(4096, '\0')};
    ratio.declared_size = 60ll << 20;
    TestZipMember longer{"longer.gb", images.loose};
    longer.declared_size = 1000;
    TestZipMember crc{"crc.gb", images.loose};
    crc.crc_wrong = true;
    TestZipMember secret{"secret.gb", images.loose};
    secret.flags = 1;
    collection_file(c, "coll/lies.zip",
                    test_zip_bytes({ratio, longer, crc, secret, {"after.gb", images.after}}));
    const std::vector<std::string> before = collection_tree(c.work);

    const CollectionRun run = collection_check(c, {"--no-dat", "-r", "coll", "--jobs", "1"});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = collection_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "coll: walk: INFO 6 files to check; left out: 2 links, 1 file of another "
                             "name, 1 other kind of file");
    EXPECT_EQ(collection_results(run.out),
              (std::vector<std::string>{"coll/bomb.zip:bomb.gb", "coll/damaged.zip",
                                        "coll/lies.zip:ratio.gb", "coll/lies.zip:longer.gb",
                                        "coll/lies.zip:crc.gb", "coll/lies.zip:secret.gb",
                                        "coll/lies.zip:after.gb", "coll/loose.gb",
                                        "coll/sub/game.zip:Game.gb", "coll/sub/game.zip:Game.sav",
                                        "coll/sub/stored.zip:Stored.gb", "summary"}));
    EXPECT_EQ(lines.back(), "summary: result: ERROR 11 files checked: 5 OK, 0 BAD, 6 could not be checked");
    const std::vector<std::string> errors = {
        "coll/bomb.zip:bomb.gb: zip: ERROR declares 104857600 bytes, more than the 67108864 an "
        "image may hold: refused unread",
        "coll/damaged.zip: zip: ERROR no zip end record: not a zip archive, or cut short",
        "coll/lies.zip:longer.gb: zip: ERROR inflates to more than the 1000 bytes it declares: refused",
        "coll/lies.zip:crc.gb: zip: ERROR damaged: its CRC32 is " + test_digest_hex("crc", images.loose) +
            ", the directory's " + [&] {
                std::string hex = test_digest_hex("crc", images.loose);
                const char last = hex.back();
                const int digit = last <= '9' ? last - '0' : last - 'a' + 10;
                hex.back() = "0123456789abcdef"[digit ^ 1];
                return hex;
            }(),
        "coll/lies.zip:secret.gb: zip: ERROR encrypted, which the checker cannot read",
    };
    for (const std::string &line : errors)
        EXPECT_TRUE(collection_has(lines, line)) << "missing: " << line << "\nin:\n" << run.out;
    bool ratio_refused = false;
    for (const std::string &line : lines)
        ratio_refused = ratio_refused ||
                        (line.rfind("coll/lies.zip:ratio.gb: zip: ERROR declares 62914560 bytes from ", 0) == 0 &&
                         line.find(" deflated, more than deflate can reach: a zip bomb, refused unread") !=
                             std::string::npos);
    EXPECT_TRUE(ratio_refused) << run.out;

    // The members checked are the images themselves: every digest, and
    // every check passed; the save's size from its ROM image's header in
    // the same archive.
    const std::vector<std::pair<std::string, const std::string *>> good = {
        {"coll/loose.gb", &images.loose},
        {"coll/lies.zip:after.gb", &images.after},
        {"coll/sub/game.zip:Game.gb", &images.game},
        {"coll/sub/game.zip:Game.sav", &images.save},
        {"coll/sub/stored.zip:Stored.gb", &images.stored}};
    for (const auto &file : good) {
        for (const char *kind : {"crc", "md5", "sha1", "sha256"})
            EXPECT_TRUE(collection_has(lines, file.first + ": " +
                                                  (std::string(kind) == "crc" ? "crc32" : kind) +
                                                  ": INFO " + test_digest_hex(kind, *file.second)))
                << file.first << " " << kind << "\n" << run.out;
        EXPECT_TRUE(collection_has(lines, file.first + ": result: OK every check passed")) << run.out;
    }
    EXPECT_TRUE(collection_has(lines, "coll/sub/game.zip:Game.sav: size: OK exact 8192 bytes, "
                                      "expected 8192 (RAM size code 0x02 of coll/sub/game.zip:Game.gb)"))
        << run.out;
    // Nothing was extracted or left behind.
    EXPECT_EQ(collection_tree(c.work), before);

    // The same bytes for every number of jobs.
    for (const char *jobs : {"2", "8"}) {
        const CollectionRun parallel = collection_check(c, {"--no-dat", "-r", "coll", "-j", jobs});
        EXPECT_EQ(parallel.status, run.status);
        EXPECT_EQ(parallel.out, run.out) << "--jobs " << jobs;
    }
    collection_end(&c);
}

// What a collection manager says, against a DAT of each form: the counts
// per DAT, the missing entry by name, the file no DAT knows, the duplicate,
// a fixdat that this checker's own DAT reader reads back, and the summary
// last, the same for one job and for eight.
TEST(CheckCollection, SummarySaysWhatIsThereWhatIsMissingAndWritesAFixdat)
{
    Collection c;
    ASSERT_NO_FATAL_FAILURE(collection_begin("CheckCollectionSummary", Target::native, &c));
    const CollectionImages images;
    const std::string unknown = test_image_text(test_rom_build("HOMEBREW", 0x00, 0x00, 0x00, 0x8000));
    const std::string wrong = test_image_text(test_rom_build("WRONG", 0x00, 0x00, 0x00, 0x8000));
    const std::string missing = test_image_text(test_rom_build("MISSING", 0x00, 0x00, 0x00, 0x8000));
    TestDatRom altered{"Wrong Game (World)", wrong};
    altered.altered = "sha1";
    collection_file(c, "xml.dat", test_dat_text("Test XML", {{"Loose Game (World)", images.loose},
                                                              altered,
                                                              {"Missing Game (World)", missing}}));
    collection_file(c, "text.dat", test_dat_cmpro_text("Test Text", {{"Zipped Game (Japan)", images.game}}));
    collection_file(c, "coll/a.gb", images.loose);
    collection_file(c, "coll/sub/a-copy.gb", images.loose);
    collection_file(c, "coll/u.gb", unknown);
    collection_file(c, "coll/w.gb", wrong);
    collection_file(c, "coll/b.zip", test_zip_bytes({{"B.gb", images.game}, {"B.sav", images.save}}));
    collection_file(c, "coll/bad.zip", "PK\x03\x04 not a whole zip");
    collection_file(c, "coll/bomb.zip", test_zip_bytes({{"bomb.gb", std::string(65u << 20, '\0')}}));

    const std::vector<std::string> args = {"--dat", "xml.dat", "--dat", "text.dat", "-r", "coll",
                                           "--missing", "--fixdat", "missing.dat"};
    std::vector<std::string> one_job = args;
    one_job.insert(one_job.end(), {"-j", "1"});
    const CollectionRun run = collection_check(c, one_job);
    EXPECT_EQ(run.status, 2) << run.out;
    const std::vector<std::string> lines = collection_lines(run.out);
    const std::vector<std::string> summary = {
        "summary: dat: INFO Test XML: 3 entries: 2 present (1 verified, 1 with a wrong digest), 1 missing",
        "summary: dat: INFO Test Text: 1 entry: 1 present (1 verified, 0 with a wrong digest), 0 missing",
        "summary: missing: INFO \"Missing Game (World)\" (Test XML)",
        "summary: unknown: INFO coll/u.gb",
        "summary: duplicate: INFO coll/a.gb, coll/sub/a-copy.gb",
        "summary: fixdat: INFO 1 missing entry written to missing.dat",
        "summary: result: ERROR 8 files checked: 5 OK, 1 BAD, 2 could not be checked",
    };
    ASSERT_GE(lines.size(), summary.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(summary.size()), lines.end()),
              summary)
        << run.out;
    EXPECT_TRUE(collection_has(lines, "coll/b.zip:B.gb: dat: OK \"Zipped Game (Japan)\" (Test Text)"))
        << run.out;

    std::vector<std::string> eight_jobs = args;
    eight_jobs.insert(eight_jobs.end(), {"-j", "8"});
    const CollectionRun parallel = collection_check(c, eight_jobs);
    EXPECT_EQ(parallel.out, run.out);

    // The fixdat lists the missing entry as the DAT did, and our own reader
    // takes it: the missing image, once found, is the fixdat's entry.
    const std::string fixdat = file_read(c.work + "/missing.dat");
    EXPECT_NE(fixdat.find("<game name=\"Missing Game (World)\">"), std::string::npos) << fixdat;
    EXPECT_NE(fixdat.find("<rom name=\"Missing Game (World).gb\" size=\"32768\" crc=\"" +
                          test_digest_hex("crc", missing) + "\" md5=\"" +
                          test_digest_hex("md5", missing) + "\" sha1=\"" +
                          test_digest_hex("sha1", missing) + "\" sha256=\"" +
                          test_digest_hex("sha256", missing) + "\"/>"),
              std::string::npos)
        << fixdat;
    EXPECT_EQ(fixdat.find("Loose Game"), std::string::npos) << fixdat;
    collection_file(c, "found.gb", missing);
    const CollectionRun found = collection_check(c, {"--dat", "missing.dat", "found.gb"});
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_TRUE(collection_has(collection_lines(found.out),
                               "found.gb: dat: OK \"Missing Game (World)\" (fix_Test XML, Test Text)"))
        << found.out;

    // Without --missing, no missing: lines; every file OK is exit 0.
    const CollectionRun clean = collection_check(c, {"--dat", "xml.dat", "-r", "coll/sub"});
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_FALSE(contains_text(clean.out, "summary: missing: ")) << clean.out;
    EXPECT_EQ(collection_lines(clean.out).back(), "summary: result: OK 1 file checked, every one OK");
    collection_end(&c);
}

// Without -r a folder is a file that cannot be checked, as it always was.
TEST(CheckCollection, FolderWithoutRIsAnError)
{
    Collection c;
    ASSERT_NO_FATAL_FAILURE(collection_begin("CheckCollectionNoR", Target::native, &c));
    collection_file(c, "coll/loose.gb", CollectionImages().loose);
    const CollectionRun run = collection_check(c, {"--no-dat", "coll"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "coll: read: ERROR not a regular file (a folder)\n"
                       "coll: result: ERROR cannot be checked\n");
    collection_end(&c);
}

class CheckCollectionBoth : public testing::TestWithParam<Target> {};

// Skips a Wine case where Wine or the .exe is missing, or fails it when
// Wine is required.
void collection_wine_ready(Target target)
{
    if (target != Target::wine)
        return;
    const std::string missing = collection_wine_missing();
    if (missing.empty())
        return;
    if (wine_required())
        FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << missing;
    GTEST_SKIP() << missing;
}

// A folder run natively and under Wine, where the walk joins with '\'.
TEST_P(CheckCollectionBoth, FolderRunIsTheSameForEveryJobCount)
{
    ASSERT_NO_FATAL_FAILURE(collection_wine_ready(GetParam()));
    if (IsSkipped())
        return;
    Collection c;
    ASSERT_NO_FATAL_FAILURE(collection_begin("CheckCollectionBoth", GetParam(), &c));
    const CollectionImages images;
    const std::string sep = GetParam() == Target::wine ? "\\" : "/";
    // The save before its ROM image: the image is read first for its header.
    collection_file(c, "coll/b/game.zip", test_zip_bytes({{"Game.sav", images.save}, {"Game.gb", images.game}}));
    collection_file(c, "coll/a.gb", images.loose);
    collection_file(c, "coll/c.gbc", images.stored);
    const CollectionRun one = collection_check(c, {"--no-dat", "-r", "coll", "-j", "1"});
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(collection_results(one.out),
              (std::vector<std::string>{"coll" + sep + "a.gb", "coll" + sep + "b" + sep + "game.zip:Game.sav",
                                        "coll" + sep + "b" + sep + "game.zip:Game.gb",
                                        "coll" + sep + "c.gbc", "summary"}));
    const std::string zip = "coll" + sep + "b" + sep + "game.zip";
    EXPECT_TRUE(collection_has(collection_lines(one.out),
                               zip + ":Game.sav: size: OK exact 8192 bytes, expected 8192 (RAM size "
                                     "code 0x02 of " + zip + ":Game.gb)"))
        << one.out;
    EXPECT_TRUE(collection_has(collection_lines(one.out), "coll" + sep + "b" + sep +
                                                             "game.zip:Game.gb: sha1: INFO " +
                                                             test_digest_hex("sha1", images.game)))
        << one.out;
    const CollectionRun four = collection_check(c, {"--no-dat", "-r", "coll", "-j", "4"});
    EXPECT_EQ(four.out, one.out);
    collection_end(&c);
}

// Names outside ASCII for the folders walked, an archive and its members,
// and the fixdat: each reached as named (under Wine, through the wide
// calls), a member checked as the same image loose (an empty save deflated
// beside a ROM image with no save RAM, as Python's zipfile writes one), and
// the same output for one job and four.
TEST_P(CheckCollectionBoth, NonAsciiFoldersArchivesAndFixdatAreTheOnesNamed)
{
    ASSERT_NO_FATAL_FAILURE(collection_wine_ready(GetParam()));
    if (IsSkipped())
        return;
    Collection c;
    ASSERT_NO_FATAL_FAILURE(collection_begin("CheckCollectionNames", GetParam(), &c));
    const CollectionImages images;
    const std::string sep = GetParam() == Target::wine ? "\\" : "/";
    const std::string folder = "Kryszta\xC5\x82", sub = "sub\xE2\x82\xAC";
    const std::string archive = "\xC5\x81\xC3\xB3" "d\xC5\xBA";
    collection_file(c, folder + "/" + sub + "/" + archive + ".zip",
                    test_zip_bytes({{archive + ".sav", ""}, {archive + ".gb", images.loose}}));
    collection_file(c, folder + "/" + sub + "/" + archive + ".gb", images.loose);
    collection_file(c, folder + "/" + sub + "/" + archive + ".sav", "");
    collection_file(c, "names.dat", test_dat_text("Names", {{"Loose Game (World)", images.loose},
                                                            {"Missing Game (World)", images.game}}));
    const std::string fixdat = "Brakuj\xC4\x85" "ce\xE2\x82\xAC.dat";
    const CollectionRun one =
        collection_check(c, {"--dat", "names.dat", "-r", folder, "--fixdat", fixdat, "-j", "1"});
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_NE(file_read(c.work + "/" + fixdat).find("Missing Game (World)"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(c.work + "/Brakujace\xE2\x82\xAC.dat"));
    EXPECT_EQ(collection_results(one.out).size(), 5u) << one.out;
    // A member's lines are those of the same file loose, apart from the
    // name (which a pipe under Wine shows in the code page).
    std::vector<std::string> loose, member;
    bool member_save_ok = false;
    for (const std::string &line : collection_lines(one.out)) {
        std::size_t name_end = line.find(".gb: ");
        name_end = name_end != std::string::npos ? name_end + 3 : line.find(".sav: ");
        if (line.rfind("summary", 0) == 0 || name_end == std::string::npos)
            continue;
        const bool in_zip = line.find(".zip:") < name_end;
        std::string text = line.substr(line.find(": ", name_end));
        // "of F.zip:M.gb", the companion, as "of F.gb".
        for (std::size_t at; (at = text.find(".zip:")) != std::string::npos;)
            text.erase(at, text.find('.', at + 5) - at);
        (in_zip ? member : loose).push_back(text);
        member_save_ok = member_save_ok || (in_zip && text == ": result: OK every check passed" &&
                                            line.find(".sav: ") == name_end);
    }
    EXPECT_FALSE(loose.empty()) << one.out;
    // The archive's directory puts the save first; the walk, the ROM image.
    std::sort(loose.begin(), loose.end());
    std::sort(member.begin(), member.end());
    EXPECT_EQ(member, loose) << one.out;
    EXPECT_TRUE(member_save_ok) << one.out;
    const CollectionRun four =
        collection_check(c, {"--dat", "names.dat", "-r", folder, "--fixdat", fixdat, "-j", "4"});
    EXPECT_EQ(four.out, one.out);
    collection_end(&c);
}

// A fixdat named as a file the run reads, a DAT in use or a file checked
// (spelt another way, or found by the walk), would put the missing list in
// its place: refused before anything is checked, the file left as it was.
TEST_P(CheckCollectionBoth, AFixdatOverAFileTheRunReadsIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(collection_wine_ready(GetParam()));
    if (IsSkipped())
        return;
    Collection c;
    ASSERT_NO_FATAL_FAILURE(collection_begin("CheckCollectionFixdatOver", GetParam(), &c));
    const CollectionImages images;
    const std::string dat = test_dat_text("Over", {{"Loose Game (World)", images.loose},
                                                   {"Missing Game (World)", images.game}});
    collection_file(c, "over.dat", dat);
    collection_file(c, "coll/a.gb", images.loose);
    collection_file(c, "saves/a.sav", images.save);
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string over;
    } cases[] = {
        {"the DAT in use", {"--dat", "over.dat", "--fixdat", "./over.dat", "coll/a.gb"}, "over.dat"},
        {"a file checked", {"--dat", "over.dat", "--fixdat", "saves/a.sav", "coll/a.gb", "saves/a.sav"},
         "saves/a.sav"},
        {"a file the walk finds", {"--dat", "over.dat", "--fixdat", "coll/a.gb", "-r", "coll"}, "coll/a.gb"},
    };
    for (const auto &each : cases) {
        const std::string before = file_read(c.work + "/" + each.over);
        const CollectionRun run = collection_check(c, each.args);
        EXPECT_EQ(run.status, 2) << each.name << "\n" << run.out << run.err;
        EXPECT_TRUE(contains_text(run.err, "name another file")) << each.name << "\n" << run.err;
        EXPECT_FALSE(contains_text(run.out, ": result: ")) << each.name << "\n" << run.out;
        EXPECT_TRUE(file_read(c.work + "/" + each.over) == before) << each.name << ": replaced";
    }
    // A fixdat of its own name is written as before.
    const CollectionRun own = collection_check(c, {"--dat", "over.dat", "--fixdat", "own.dat", "-r", "coll"});
    EXPECT_EQ(own.status, 0) << own.out << own.err;
    EXPECT_NE(file_read(c.work + "/own.dat").find("Missing Game (World)"), std::string::npos);
    // And over an earlier fixdat, which this run does not read.
    const CollectionRun again = collection_check(c, {"--dat", "over.dat", "--fixdat", "own.dat", "-r", "coll"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    // One that cannot be written: its ERROR line, and a result that is no OK.
    const CollectionRun unwritten =
        collection_check(c, {"--dat", "over.dat", "--fixdat", "none/own.dat", "-r", "coll"});
    EXPECT_EQ(unwritten.status, 2) << unwritten.out;
    EXPECT_TRUE(contains_text(unwritten.out, "summary: fixdat: ERROR ")) << unwritten.out;
    EXPECT_TRUE(contains_text(unwritten.out, "summary: result: ERROR ")) << unwritten.out;
    collection_end(&c);
}

INSTANTIATE_TEST_SUITE_P(Targets, CheckCollectionBoth, testing::Values(Target::native, Target::wine),
                         [](const testing::TestParamInfo<Target> &info) {
                             return info.param == Target::wine ? "Wine" : "Native";
                         });

} // namespace
