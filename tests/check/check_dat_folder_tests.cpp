// The DAT folder on the real programs: quorvantil-cli's dat add, list and
// remove in a data folder of the test's own, the checker and dump-rom using
// its DATs when no --dat is given, and --no-dat.  Natively and, when the
// build was given the .exe files, under Wine, where the folder is in the
// prefix's %APPDATA%.
#include "check_images.h"
#include "cli_support.h"
#include "sim_cart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr char check_exe[] = QUORVANTIL_CHECK_EXE;
const std::string demo_rom_name = "QUORVANTIL DEMO.gb";

// Runs quorvantil-cli or quorvantil-check, natively or under Wine, in one
// work folder and one data folder (or Wine prefix) for the whole test.
class DatFolder : public CliBoth {
protected:
    // The output with Wine's CR LF line ends as LF.
    static CliRun lf(CliRun run)
    {
        for (std::string *text : {&run.out, &run.err})
            text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
        return run;
    }
    CliRun dat(const std::vector<std::string> &args)
    {
        program_native = path_quorvantil_cli();
        program_exe = path_quorvantil_cli_exe();
        program_lead_args.clear();
        std::vector<std::string> all = {"dat"};
        all.insert(all.end(), args.begin(), args.end());
        return lf(program_run(all));
    }
    CliRun check(const std::vector<std::string> &args)
    {
        program_native = path_quorvantil_check();
        program_exe = check_exe;
        program_lead_args.clear();
        return lf(program_run(args));
    }
    // The DATs the folder holds, as dat list names them.
    std::vector<std::string> listed()
    {
        const CliRun run = dat({"list"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < run.out.size();) {
            const std::size_t end = run.out.find('\n', at);
            lines.push_back(run.out.substr(at, end - at));
            at = end == std::string::npos ? run.out.size() : end + 1;
        }
        return lines;
    }
};

TEST_P(DatFolder, AddListRemoveAndTheirUseByTheChecker)
{
    if (target == E2eTarget::wine && std::string(check_exe).empty())
        GTEST_SKIP() << "no quorvantil-check.exe given";
    const std::string good = test_image_text(test_rom_build("CHECK TEST", 0x03, 0x01, 0x02, 0x10000));
    const std::string other = test_image_text(test_rom_build("OTHER", 0x00, 0x00, 0x00, 0x8000));
    file_write(path("good.gb"), good);
    file_write(path("other.gb"), other);
    file_write(path("xml.dat"), test_dat_text("Test XML", {{"Good (World)", good}, {"Spare", good + "x"}}));
    file_write(path("text.dat"), test_dat_cmpro_text("Test Text", {{"Other (Japan)", other}}));
    file_write(path("broken.dat"), "<datafile><game name=\"x\">");

    EXPECT_EQ(listed(), std::vector<std::string>{});
    // Without a DAT in the folder, no dat: line, as before there was one.
    CliRun none = check({"good.gb"});
    EXPECT_EQ(none.status, 0) << none.out;
    EXPECT_FALSE(contains(none.out, ": dat: ")) << none.out;

    CliRun added = dat({"add", "xml.dat", "broken.dat", "text.dat"});
    EXPECT_EQ(added.status, 2) << added.err;
    EXPECT_EQ(added.out, "added xml.dat: Test XML, version 20240101, 2 entries\n"
                         "added text.dat: Test Text, version 20240101, 1 entry\n");
    EXPECT_TRUE(contains(added.err, "can not add the DAT broken.dat: cannot parse: line 1"))
        << added.err;
    EXPECT_EQ(listed(), (std::vector<std::string>{"text.dat: Test Text, version 20240101, 1 entry",
                                                  "xml.dat: Test XML, version 20240101, 2 entries"}));

    // Both folder DATs serve every file; --no-dat and --dat set them aside.
    CliRun found = check({"good.gb", "other.gb"});
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_TRUE(contains(found.out, "good.gb: dat: OK \"Good (World)\" (Test XML)\n")) << found.out;
    EXPECT_TRUE(contains(found.out, "other.gb: dat: OK \"Other (Japan)\" (Test Text)\n")) << found.out;
    CliRun aside = check({"--no-dat", "good.gb"});
    EXPECT_EQ(aside.status, 0);
    EXPECT_FALSE(contains(aside.out, ": dat: ")) << aside.out;
    CliRun given = check({"--dat", "text.dat", "good.gb"});
    EXPECT_TRUE(contains(given.out, "good.gb: dat: INFO not in Test Text\n")) << given.out;
    CliRun both = check({"--dat", "text.dat", "--no-dat", "good.gb"});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(contains(both.err, "--dat excludes --no-dat")) << both.err;

    // A newer version of a DAT replaces the older, whatever its file name.
    file_write(path("xml-2.dat"), test_dat_text("Test XML", {{"Good (World) (Rev 1)", good}}));
    CliRun newer = dat({"add", "xml-2.dat"});
    EXPECT_EQ(newer.status, 0) << newer.err;
    EXPECT_TRUE(contains(newer.err, "replaced xml.dat")) << newer.err;
    EXPECT_EQ(listed(), (std::vector<std::string>{"text.dat: Test Text, version 20240101, 1 entry",
                                                  "xml-2.dat: Test XML, version 20240101, 1 entry"}));
    EXPECT_TRUE(contains(check({"good.gb"}).out, "good.gb: dat: OK \"Good (World) (Rev 1)\" (Test XML)\n"));

    // Removed by the DAT's name or its file's.
    CliRun by_name = dat({"remove", "Test XML"});
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(by_name.out, "removed xml-2.dat\n");
    CliRun by_file = dat({"remove", "text.dat"});
    EXPECT_EQ(by_file.out, "removed text.dat\n");
    CliRun gone = dat({"remove", "Test XML"});
    EXPECT_EQ(gone.status, 2);
    EXPECT_TRUE(contains(gone.err, "no DAT named Test XML in ")) << gone.err;
    EXPECT_EQ(listed(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BothPlatforms, DatFolder,
                         testing::Values(E2eTarget::native, E2eTarget::wine), e2e_target_name);

class DatFolderWine : public DatFolder {};

// A %APPDATA% in the long-name form, or on a share (a redirected profile's
// roaming folder): the DAT folder is made below it, never the prefix's or
// the share's parts as folders.  Under Wine the variable is set through
// cmd, which Wine's own value would otherwise replace.
TEST_P(DatFolderWine, AddMakesTheFolderBelowALongNameAppdata)
{
    std::string work = "Z:" + dir;
    std::replace(work.begin(), work.end(), '/', '\\');
    std::string exe = "Z:" + path_quorvantil_cli_exe();
    std::replace(exe.begin(), exe.end(), '/', '\\');
    file_write(path("x.dat"), test_dat_text("Long Name", {{"Game", "bytes"}}));
    program_native = "cmd";
    program_exe = "cmd";
    program_lead_args.clear();
    const CliRun run = lf(program_run(
        {"/c", "set APPDATA=\\\\?\\" + work + "\\roaming&& " + exe + " dat add x.dat"}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "added x.dat: Long Name")) << run.out << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(path("roaming/quorvantil/dats/x.dat")));
}

INSTANTIATE_TEST_SUITE_P(Wine, DatFolderWine, testing::Values(E2eTarget::wine), e2e_target_name);

TEST(DatFolderUsage, DatTakesItsActionAndItsWords)
{
    const std::string scratch = scratch_make("DatFolderUsage");
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + scratch + "/data"};
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"dat"}, "ACTION is required"},
        {{"dat", "bogus"}, "dat takes add, list or remove, not 'bogus'"},
        {{"dat", "add"}, "dat add: name the DAT FILE to add"},
        {{"dat", "list", "x"}, "dat list takes nothing more, not 'x'"},
        {{"dat", "remove"}, "dat remove: name one DAT NAME to remove"},
        {{"dat", "remove", "a", "b"}, "dat remove: name one DAT NAME to remove"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {path_quorvantil_cli()};
        argv.insert(argv.end(), c.first.begin(), c.first.end());
        CliRun run = cli_run(argv, scratch, env);
        SCOPED_TRACE(c.second);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, c.second)) << run.err;
    }
    // No data folder at all.
    CliRun run = cli_run({path_quorvantil_cli(), "dat", "list"}, scratch,
                         {"XDG_DATA_HOME=", "HOME="});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "neither XDG_DATA_HOME nor HOME is set")) << run.err;
    scratch_remove(scratch);
}

// dump-rom against the simulator: the folder's DAT looks the dump up when
// no --dat is given, --no-dat leaves it out, and a DAT of the folder that
// cannot be read leaves the dump to the others.
class DatFolderDump : public CliSession {};

TEST_F(DatFolderDump, DumpRomUsesTheFolderUnlessToldNot)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string rom = bytes_text(simcart_demo_rom());
    const std::string folder = scratch + "/data/quorvantil/dats";
    std::filesystem::create_directories(folder);
    file_write(folder + "/demo.dat", test_dat_text("Demo", {{"Quorvantil Demo (World)", rom}}));
    file_write(folder + "/broken.dat", "<datafile>");

    CliRun found = cli({"dump-rom", "mine.gb"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_TRUE(contains(found.out, "mine.gb: dat: OK \"Quorvantil Demo (World)\" (Demo)\n"))
        << found.out;
    EXPECT_TRUE(contains(found.err, "broken.dat is left out: ")) << found.err;

    CliRun aside = cli({"dump-rom", "--no-dat", "plain.gb"});
    EXPECT_EQ(aside.status, 0) << aside.err;
    EXPECT_FALSE(contains(aside.out, ": dat: ")) << aside.out;

    // Without FILE, the folder's entry names the dump.
    CliRun named = cli({"dump-rom"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(file_read(path("Quorvantil Demo (World).gb")) == rom) << named.out;
    EXPECT_FALSE(file_exists(path(demo_rom_name)));
}

// A DAT of the demo cartridge whose one rom has the name given.
std::string demo_dat(const std::string &game, const std::string &rom_name,
                     const std::vector<std::string> &listed = {"crc", "md5", "sha1", "sha256"})
{
    const std::string rom = bytes_text(simcart_demo_rom());
    std::string text = "<?xml version=\"1.0\"?>\n<datafile>\n\t<header><name>Demo</name></header>\n"
                       "\t<game name=\"" + game + "\">\n\t\t<rom name=\"" + rom_name +
                       "\" size=\"" + std::to_string(rom.size()) + "\"";
    for (const std::string &kind : listed)
        text += " " + kind + "=\"" + test_digest_hex(kind, rom) + "\"";
    return text + "/>\n\t</game>\n</datafile>\n";
}

// Without FILE, a dump a DAT entry matches is named by the entry's ROM name,
// made safe for every system's names, on both; --name title keeps the
// title's name.
class DatNaming : public CliBoth {};

TEST_P(DatNaming, DumpTakesTheEntrysRomNameMadeSafe)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string rom = bytes_text(simcart_demo_rom());
    file_write(path("demo.dat"), demo_dat("Quorvantil Demo (World)", "Quorvantil Demo (World) (Rev 1).gb"));
    CliRun named = cli({"dump-rom", "--dat", "demo.dat"});
    EXPECT_EQ(named.status, 0) << named.err;
    const std::string file = "Quorvantil Demo (World) (Rev 1).gb";
    EXPECT_TRUE(file_read(path(file)) == rom) << named.out << named.err;
    EXPECT_FALSE(file_exists(path(demo_rom_name)));
    EXPECT_TRUE(contains(named.out, file + ": name: INFO after the DAT entry \"Quorvantil Demo "
                                           "(World)\" (Demo)")) << named.out;
    EXPECT_TRUE(contains(named.out, file + ": result: OK")) << named.out;
    EXPECT_TRUE(contains(named.err, "Naming the dump " + file + " after the DAT entry")) << named.err;

    // Every character a system bars, a device's name, trailing dots.
    file_write(path("odd.dat"), demo_dat("Odd", "con.Demo: A/B &quot;Q&quot; * &lt;1&gt;|?.gb. ."));
    CliRun odd = cli({"dump-rom", "--dat", "odd.dat"});
    EXPECT_EQ(odd.status, 0) << odd.err;
    const std::string safe = "_con.Demo_ A_B _Q_ _ _1___.gb";
    EXPECT_TRUE(file_read(path(safe)) == rom) << odd.out << odd.err;

    CliRun title = cli({"dump-rom", "--dat", "demo.dat", "--name", "title"});
    EXPECT_EQ(title.status, 0) << title.err;
    EXPECT_TRUE(file_read(path(demo_rom_name)) == rom);
    EXPECT_FALSE(contains(title.out, ": name: ")) << title.out;
}

INSTANTIATE_TEST_SUITE_P(BothPlatforms, DatNaming,
                         testing::Values(E2eTarget::native, E2eTarget::wine), e2e_target_name);

TEST_F(DatFolderDump, NamesAndWrongNamingChoicesAndAMatchOnAWeakDigestOnly)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    // A FILE given is the name, DAT or not.
    file_write(path("demo.dat"), demo_dat("Quorvantil Demo (World)", "Demo.gb"));
    CliRun given = cli({"dump-rom", "--dat", "demo.dat", "mine.gb"});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_TRUE(file_exists(path("mine.gb")));
    EXPECT_FALSE(file_exists(path("Demo.gb")));
    CliRun wrong = cli({"dump-rom", "--name", "rom"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(contains(wrong.err, "--name takes dat or title, not 'rom'")) << wrong.err;
}

// Without FILE, the DAT entry names the dump whichever way it is read.
TEST_F(DatFolderDump, EveryWayOfReadingIsNamedAfterTheDat)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string rom = bytes_text(simcart_demo_rom());
    file_write(path("demo.dat"), demo_dat("Quorvantil Demo (World)", "Demo.gb", {"crc", "sha1"}));
    const std::vector<std::string> ways[] = {
        {}, {"--twice"}, {"--retries", "1"}, {"--reads", "auto"}, {"--reads", "3"}};
    for (const std::vector<std::string> &way : ways) {
        SCOPED_TRACE(way.empty() ? "one read" : way[0] + " " + way.back());
        std::vector<std::string> args = {"dump-rom", "--dat", "demo.dat"};
        args.insert(args.end(), way.begin(), way.end());
        CliRun run = cli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(file_exists(path("Demo.gb")) && file_read(path("Demo.gb")) == rom)
            << run.out << run.err;
        EXPECT_FALSE(file_exists(path(demo_rom_name)));
        EXPECT_TRUE(contains(run.out, "Demo.gb: name: INFO after the DAT entry "
                                      "\"Quorvantil Demo (World)\" (Demo)\n")) << run.out;
        EXPECT_TRUE(contains(run.out, "Demo.gb: result: OK")) << run.out;
        std::filesystem::remove(path("Demo.gb"));
        std::filesystem::remove(path(demo_rom_name));
    }
}

// The DAT's name is known only after the read: one that cannot take the
// dump (a folder there) must not lose the read; the title's name, checked
// before it, takes it.
TEST_F(DatFolderDump, ADatNameThatCannotBeWrittenLeavesTheDumpItsTitlesName)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string rom = bytes_text(simcart_demo_rom());
    file_write(path("demo.dat"), demo_dat("Quorvantil Demo (World)", "Demo.gb", {"crc", "sha1"}));
    ASSERT_TRUE(std::filesystem::create_directory(path("Demo.gb")));
    for (const std::vector<std::string> &way :
         {std::vector<std::string>{"--twice"}, std::vector<std::string>{"--reads", "auto"}}) {
        SCOPED_TRACE(way[0]);
        std::vector<std::string> args = {"dump-rom", "--dat", "demo.dat"};
        args.insert(args.end(), way.begin(), way.end());
        CliRun run = cli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(file_exists(path(demo_rom_name)) && file_read(path(demo_rom_name)) == rom)
            << run.out << run.err;
        EXPECT_TRUE(contains(run.err, "Demo.gb")) << run.err;
        EXPECT_TRUE(contains(run.out, demo_rom_name + ": result: OK")) << run.out;
        std::filesystem::remove(path(demo_rom_name));
    }
}

// --twice on a cartridge a DAT entry proves (CRC32 and SHA-1) reads it
// once; on one no DAT knows, or one an entry of CRC32 and MD5 alone matches,
// twice.
TEST_F(DatFolderDump, TwiceReadsOnceWhenADatEntryProvesTheFirstRead)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    file_write(path("demo.dat"), demo_dat("Quorvantil Demo (World)", "Demo.gb", {"crc", "sha1"}));
    file_write(path("weak.dat"), demo_dat("Quorvantil Demo (World)", "Demo.gb", {"crc", "md5"}));
    file_write(path("other.dat"), test_dat_text("Other", {{"Some Game", bytes_pattern(4096, 3)}}));

    CliRun known = cli({"dump-rom", "--twice", "--dat", "demo.dat", "known.gb"});
    EXPECT_EQ(known.status, 0) << known.err;
    EXPECT_EQ(commands("READROM"), 1u);
    EXPECT_TRUE(contains(known.out, "known.gb: twice: OK not read again: the first read is "
                                    "\"Quorvantil Demo (World)\" (Demo) on every digest the DAT "
                                    "lists\n")) << known.out;
    EXPECT_TRUE(file_read(path("known.gb")) == bytes_text(simcart_demo_rom()));

    for (const char *dat : {"other.dat", "weak.dat"}) {
        SCOPED_TRACE(dat);
        const std::size_t before = commands("READROM");
        CliRun unknown = cli({"dump-rom", "--twice", "--dat", dat, "unknown.gb"});
        EXPECT_EQ(unknown.status, 0) << unknown.err;
        EXPECT_EQ(commands("READROM"), before + 2);
        EXPECT_TRUE(contains(unknown.out, "unknown.gb: twice: OK the second dump is the same")) << unknown.out;
    }
}

} // namespace
