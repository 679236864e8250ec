// The release packages as a user meets them.  The .deb is extracted with
// dpkg-deb -x into a root of the test's own and its programs and pages are
// run from there; the Windows zip is unpacked into a fresh folder and its
// programs run from it under Wine, the console against a reader played on a
// pty; `cmake --install` goes into a prefix with a space in it.
//
// test.sh makes the packages before it runs these (ctest -L package): the
// .deb in the build folder, the zip in the cross build's.  Where a package is
// missing its cases skip, or fail with QUORVANTIL_REQUIRE_PACKAGES=1.
#include "e2e_support.h"
#include "quorvantil_version.h"
#include "wine_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Program {
    const char *name;
    bool has_options; // --help and --version, and a page made by help2man
    bool on_windows;  // in the zip as NAME.exe
};

// Every program the packages ship.
const Program programs[] = {
    {"quorvantil", false, true},
    {"quorvantil-check", true, true},
    {"quorvantil-sim", true, false},
    {"quorvantil-cli", true, true},
    {"quorvantil-web", true, true},
};

constexpr const char package_deb[] = QUORVANTIL_PACKAGE_DEB;
constexpr const char package_zip[] = QUORVANTIL_PACKAGE_ZIP;
constexpr const char version[] = QUORVANTIL_VERSION;

// Wine starts slowly and CI machines are shared.
constexpr auto run_limit = 60s;
constexpr auto start_limit = 30s;

bool packages_required()
{
    const char *required = std::getenv("QUORVANTIL_REQUIRE_PACKAGES");
    return required != nullptr && std::strcmp(required, "1") == 0;
}

// Runs a program to its end with standard input closed.
Child command_run(const std::vector<std::string> &argv, const std::string &cwd,
                  const std::vector<std::string> &env = {})
{
    Child child = child_start(argv, cwd, env);
    child_close_stdin(child);
    child_wait_exit(child, run_limit);
    return child;
}

std::string tool_path(const char *name)
{
    std::string path = program_find(name);
    EXPECT_NE(path, "") << name << " is not on PATH";
    return path;
}

// Every file and link below `dir`, as paths relative to it, sorted.
std::vector<std::string> files_below(const std::string &dir)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory() || entry.is_symlink())
            files.push_back(entry.path().lexically_relative(dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The documents that go with the programs, as the source tree has them:
// the README, docs/, the simulator's README and the examples.
std::vector<std::string> documents()
{
    std::vector<std::string> files = {"README.md", "sim/README.md", "examples/box-backup.sh"};
    for (const std::string &file : files_below(QUORVANTIL_SOURCE_DIR "/docs"))
        files.push_back("docs/" + file);
    std::sort(files.begin(), files.end());
    return files;
}

// Each relative link of the Markdown files below `dir` ("FILE: TARGET")
// that leads to no file there.  Web links and a page's own anchors are not
// files; an anchor after a file's name is left out.
std::vector<std::string> links_broken(const std::string &dir)
{
    std::vector<std::string> broken;
    const std::regex link(R"(\]\(([^)\s]+)\))");
    for (const std::string &file : files_below(dir)) {
        if (file.size() < 3 || file.substr(file.size() - 3) != ".md")
            continue;
        const std::string text = file_read(dir + "/" + file);
        const std::string folder = std::filesystem::path(dir + "/" + file).parent_path().string();
        for (auto at = std::sregex_iterator(text.begin(), text.end(), link);
             at != std::sregex_iterator(); ++at) {
            std::string target = (*at)[1];
            if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0 ||
                target[0] == '#')
                continue;
            target = target.substr(0, target.find('#'));
            if (!file_exists(folder + "/" + target))
                broken.push_back(file + ": " + target);
        }
    }
    return broken;
}

// What an install puts below its prefix on POSIX, sorted.
std::vector<std::string> posix_layout(const std::string &prefix)
{
    std::vector<std::string> files = {prefix + "share/doc/quorvantil/changelog.gz",
                                      prefix + "share/doc/quorvantil/copyright"};
    for (const std::string &document : documents())
        files.push_back(prefix + "share/doc/quorvantil/" + document);
    for (const Program &program : programs) {
        files.push_back(prefix + "bin/" + program.name);
        files.push_back(prefix + "share/man/man1/" + program.name + ".1.gz");
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Each program with options, run from `bin_dir`, prints its usage for --help
// and "NAME VERSION" for --version.
void options_expect(const std::string &bin_dir, const std::string &cwd)
{
    for (const Program &program : programs) {
        if (!program.has_options)
            continue;
        SCOPED_TRACE(program.name);
        const std::string path = bin_dir + "/" + program.name;
        Child help = command_run({path, "--help"}, cwd);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find(std::string(program.name) + " "), std::string::npos) << help.out;
        Child shown = command_run({path, "--version"}, cwd);
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out, std::string(program.name) + " " + version + "\n");
    }
}

// The installed package that holds `path`, the file the loader takes for
// `library`: of the packages whose files bear that name, the one whose file
// is the same file (a 32-bit one, say, is not).
std::string library_package(const std::string &library, const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path loaded = fs::canonical(path, error);
    Child owners = command_run({tool_path("dpkg"), "-S", "*/" + library}, "/");
    // One line a file: "libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6".
    std::stringstream lines(owners.out);
    for (std::string line; std::getline(lines, line);) {
        std::size_t split = line.find(": ");
        if (split == std::string::npos)
            continue;
        const fs::path file = fs::canonical(line.substr(split + 2), error);
        if (!error && file == loaded)
            return line.substr(0, line.substr(0, split).find(':'));
    }
    return "(no package)";
}

class PackageTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        scratch = scratch_make(std::string(info->test_suite_name()) + "_" + info->name());
    }

    void TearDown() override { scratch_remove(scratch); }

    // Skips, or fails when packages are required, unless `package` exists.
    void package_need(const std::string &package, const std::string &made_by)
    {
        if (!package.empty() && file_exists(package))
            return;
        std::string why = (package.empty() ? std::string("no package path known")
                                           : package + " not found") +
                          " (make it with " + made_by + ")";
        if (packages_required())
            FAIL() << "QUORVANTIL_REQUIRE_PACKAGES=1 but " << why;
        GTEST_SKIP() << why;
    }

    std::string scratch;
};

class DebPackage : public PackageTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PackageTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(package_need(package_deb, "cpack -G DEB in the build folder"));
        if (IsSkipped())
            return;
        root = scratch + "/root";
        Child extract = command_run({tool_path("dpkg-deb"), "-x", package_deb, root}, scratch);
        ASSERT_EQ(extract.status, 0) << extract.err;
    }

    // The value of one control field of the package.
    std::string control_field(const char *name)
    {
        Child field = command_run({tool_path("dpkg-deb"), "-f", package_deb, name}, scratch);
        EXPECT_EQ(field.status, 0) << field.err;
        return field.out;
    }

    std::string root;
};

TEST_F(DebPackage, HoldsTheProgramsTheirPagesAndTheReadme)
{
    EXPECT_EQ(files_below(root), posix_layout("usr/"));
    for (const Program &program : programs)
        EXPECT_EQ(access((root + "/usr/bin/" + program.name).c_str(), X_OK), 0) << program.name;
    // Every document as in the source, but for the links to what is left
    // out (HACKING.md) or elsewhere (LICENSE, the copyright file).
    const std::string doc = root + "/usr/share/doc/quorvantil/";
    for (const std::string &document : documents()) {
        SCOPED_TRACE(document);
        std::stringstream installed(file_read(doc + document));
        std::stringstream source(file_read(QUORVANTIL_SOURCE_DIR "/" + document));
        std::string mine, theirs;
        while (std::getline(source, theirs)) {
            ASSERT_TRUE(std::getline(installed, mine)) << "ends before: " << theirs;
            if (theirs.find("HACKING.md") == std::string::npos &&
                theirs.find("](LICENSE)") == std::string::npos) {
                EXPECT_EQ(mine, theirs);
            }
        }
        EXPECT_FALSE(std::getline(installed, mine)) << "more than the source: " << mine;
    }
}

TEST_F(DebPackage, EveryRelativeLinkOfTheInstalledDocumentsLeadsToAFileInThePackage)
{
    const std::string doc = root + "/usr/share/doc/quorvantil";
    EXPECT_EQ(links_broken(doc), std::vector<std::string>());
    // The README's own, which a user follows first, found and checked.
    const std::string readme = file_read(doc + "/README.md");
    for (const char *link : {"](docs/cli.md)", "](sim/README.md)", "](copyright)"})
        EXPECT_NE(readme.find(link), std::string::npos) << link;
    EXPECT_EQ(readme.find("](HACKING.md"), std::string::npos);
}

TEST_F(DebPackage, ProgramsWithOptionsShowHelpAndTheVersion)
{
    options_expect(root + "/usr/bin", scratch);
}

TEST_F(DebPackage, ConsoleIgnoresItsCommandLine)
{
    // No reader: the console's own start, whatever the arguments say.
    Child console = command_run({root + "/usr/bin/quorvantil", "--version", "--help"}, scratch,
                                {"QUORVANTIL_COM1=" + scratch + "/no-reader"});
    EXPECT_EQ(console.status, 0);
    EXPECT_EQ(console.out, console_banner + console_opening(1) +
                               "unable to open comport\nCan not open comport\n");
}

// Version and Depends: every library a program loads comes from a package
// that Depends names.
TEST_F(DebPackage, ControlFieldsNameTheVersionAndEveryLinkedLibrary)
{
    EXPECT_EQ(control_field("Version"), std::string(version) + "\n");

    std::set<std::string> depends;
    std::stringstream depends_list(control_field("Depends"));
    for (std::string entry; std::getline(depends_list, entry, ',');) {
        entry.erase(0, entry.find_first_not_of(" \n"));
        depends.insert(entry.substr(0, entry.find_first_of(" (\n")));
    }

    for (const Program &program : programs) {
        SCOPED_TRACE(program.name);
        const std::string binary = root + "/usr/bin/" + program.name;
        std::set<std::string> needed;
        Child headers = command_run({tool_path("objdump"), "-p", binary}, scratch);
        ASSERT_EQ(headers.status, 0) << headers.err;
        std::stringstream header_lines(headers.out);
        for (std::string line; std::getline(header_lines, line);) {
            std::stringstream words(line);
            std::string tag, library;
            if (words >> tag >> library && tag == "NEEDED")
                needed.insert(library);
        }
        // Where the loader finds each: "\tlibc.so.6 => /lib/.../libc.so.6 (0x...)".
        Child loads = command_run({tool_path("ldd"), binary}, scratch);
        ASSERT_EQ(loads.status, 0) << loads.err;
        std::stringstream load_lines(loads.out);
        std::size_t resolved = 0;
        for (std::string line; std::getline(load_lines, line);) {
            std::stringstream words(line);
            std::string library, arrow, path;
            if (!(words >> library >> arrow >> path) || arrow != "=>" || needed.count(library) == 0)
                continue;
            ++resolved;
            EXPECT_NE(depends.count(library_package(library, path)), 0u)
                << library << " (" << path << ") comes from "
                << library_package(library, path) << ", which Depends lacks";
        }
        EXPECT_EQ(resolved, needed.size()) << loads.out;
    }
}

TEST_F(DebPackage, ControlNamesAMaintainerWithAnAddressAndEveryProgram)
{
    const std::string maintainer = control_field("Maintainer");
    EXPECT_TRUE(std::regex_match(maintainer, std::regex("[^<>\n]+ <[^<>@ \n]+@[^<>@ \n]+>\n")))
        << maintainer;
    const std::string description = control_field("Description");
    for (const Program &program : programs)
        EXPECT_TRUE(std::regex_search(description,
                                      std::regex(std::string("(^|[^-])\\b") + program.name +
                                                 "\\b([^-]|$)")))
            << program.name << " missing from\n" << description;
}

// Debian's own checker: no error; the warnings it leaves are printed, for
// whoever reads the test's output.
TEST_F(DebPackage, LintianFindsNoError)
{
    const std::string lintian = program_find("lintian");
    if (lintian.empty()) {
        if (packages_required())
            FAIL() << "QUORVANTIL_REQUIRE_PACKAGES=1 but lintian is not on PATH";
        GTEST_SKIP() << "lintian is not on PATH (Debian: apt-get install lintian)";
    }
    Child run = command_run({lintian, "--tag-display-limit", "0", "--display-info", package_deb},
                            scratch);
    ASSERT_NE(run.status, -1) << run.err;
    std::string errors, others;
    std::stringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        (line.rfind("E: ", 0) == 0 ? errors : others) += line + "\n";
    EXPECT_EQ(errors, "") << run.err;
    std::printf("lintian leaves %s", others.empty() ? "nothing\n" : ("\n" + others).c_str());
}

TEST_F(DebPackage, ManualPagesRender)
{
    for (const Program &program : programs) {
        SCOPED_TRACE(program.name);
        Child page = command_run({tool_path("man"), "--warnings", "-l",
                                  root + "/usr/share/man/man1/" + program.name + ".1.gz"},
                                 scratch, {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
        EXPECT_EQ(page.status, 0);
        EXPECT_EQ(page.err, "");
        EXPECT_NE(page.out.find("NAME\n       " + std::string(program.name) + " "),
                  std::string::npos)
            << page.out;
        EXPECT_NE(page.out.find(std::string(program.name) + " " + version), std::string::npos)
            << page.out;
    }
}

class ZipPackage : public PackageTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PackageTest::SetUp());
        if (std::strlen(package_zip) == 0) {
            const char why[] = "no cross build given (configure with -DQUORVANTIL_WIN_EXE=...)";
            if (wine_required())
                FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << why;
            GTEST_SKIP() << why;
        }
        ASSERT_NO_FATAL_FAILURE(package_need(package_zip, "cpack -G ZIP in the cross build"));
        if (IsSkipped())
            return;
        folder = scratch + "/unpacked";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        Child unpack = command_run({QUORVANTIL_CMAKE, "-E", "tar", "xf", package_zip}, folder);
        ASSERT_EQ(unpack.status, 0) << unpack.err;
    }

    void TearDown() override
    {
        child_kill(program);
        // Wine's server holds the port's terminal: it goes before the pty.
        if (!prefix.empty())
            wine_server_stop(prefix);
        pty_close(reader);
        PackageTest::TearDown();
    }

    void wine_prefix_need()
    {
        std::string missing = wine_missing_reason(path_quorvantil_exe());
        if (!missing.empty()) {
            if (wine_required())
                FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << missing;
            GTEST_SKIP() << missing;
        }
        prefix = scratch + "/wineprefix";
        ASSERT_EQ(mkdir(prefix.c_str(), 0755), 0);
        ASSERT_EQ(wine_prefix_make(prefix), "");
    }

    std::string folder;
    std::string prefix;
    Child program;
    Pty reader;
};

TEST_F(ZipPackage, HoldsTheProgramsAndWhatAUserOpensFirst)
{
    std::vector<std::string> expected = {"LICENSE.txt", "README.txt", "config.ini"};
    for (const std::string &document : documents())
        expected.push_back("doc/" + document);
    for (const Program &entry : programs)
        if (entry.on_windows)
            expected.push_back(std::string(entry.name) + ".exe");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(folder), expected);

    EXPECT_EQ(file_read(folder + "/config.ini"), "0\r\n");
    EXPECT_TRUE(file_read(folder + "/LICENSE.txt") ==
                text_lf_to_crlf(file_read(QUORVANTIL_SOURCE_DIR "/LICENSE")));
    const std::string readme = file_read(folder + "/README.txt");
    std::string readme_lf = readme;
    readme_lf.erase(std::remove(readme_lf.begin(), readme_lf.end(), '\r'), readme_lf.end());
    EXPECT_EQ(readme, text_lf_to_crlf(readme_lf)) << "README.txt has a line end other than CR LF";
    EXPECT_EQ(readme.rfind(std::string("quorvantil ") + version + " for Windows\r\n", 0), 0u);
    for (const std::string &file : expected) {
        if (file == "README.txt" || file.rfind("doc/", 0) == 0)
            continue;
        EXPECT_NE(readme.find(file), std::string::npos) << "README.txt does not name " << file;
    }
    EXPECT_NE(readme.find("doc\\README.md"), std::string::npos) << "README.txt does not name doc\\";
}

TEST_F(ZipPackage, CarriesTheDocumentsAsTextWithTheirLinksLeadingToFiles)
{
    for (const std::string &document : documents()) {
        SCOPED_TRACE(document);
        const std::string text = file_read(folder + "/doc/" + document);
        std::string lf = text;
        lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
        if (document.size() > 3 && document.substr(document.size() - 3) == ".md")
            EXPECT_EQ(text, text_lf_to_crlf(lf)) << "a line end other than CR LF";
        else
            EXPECT_TRUE(text == file_read(QUORVANTIL_SOURCE_DIR "/" + document));
    }
    EXPECT_EQ(links_broken(folder), std::vector<std::string>());
    EXPECT_NE(file_read(folder + "/doc/README.md").find("](../LICENSE.txt)"), std::string::npos);
}

// Unpacked and started in its folder, as a user does: the config.ini there
// picks COM1, where the reader answers the first header query.
TEST_F(ZipPackage, ConsoleStartsInItsFolderAndReadsTheHeader)
{
    ASSERT_NO_FATAL_FAILURE(wine_prefix_need());
    if (IsSkipped())
        return;
    reader = pty_open_raw();
    const std::string link = scratch + "/COM1";
    ASSERT_EQ(symlink(reader.slave_path.c_str(), link.c_str()), 0);
    ASSERT_EQ(wine_ports_map(prefix, {{1, link}}), "");
    program = child_start({program_find("wine"), folder + "/quorvantil.exe"}, folder,
                          wine_env(prefix));

    const std::string start = text_lf_to_crlf(console_banner + console_opening(1));
    ASSERT_TRUE(child_wait_output(program, start, start_limit)) << program.out;
    std::string seen;
    ASSERT_TRUE(fd_read_until(reader.master, &seen, "HEADER\n", start_limit)) << program.out;
    EXPECT_EQ(seen, "HEADER\n");
    fd_write_all(reader.master, header_reply("ZIPPED", 0, 0, 0));
    const std::string header = text_lf_to_crlf(
        std::string("\nGame title... ZIPPED\nMBC type... ROM ONLY\n"
                    "ROM size... 32KByte (no ROM banking)\nRAM size... None\n") +
        console_menu);
    ASSERT_TRUE(child_wait_output(program, header, start_limit)) << program.out;
    child_send(program, "4\n");
    EXPECT_EQ(child_wait_exit(program, start_limit), 0);
    EXPECT_EQ(program.out, start + header);
}

TEST_F(ZipPackage, ProgramsWithOptionsShowTheVersionUnderWine)
{
    ASSERT_NO_FATAL_FAILURE(wine_prefix_need());
    if (IsSkipped())
        return;
    for (const Program &entry : programs) {
        if (!entry.on_windows || !entry.has_options)
            continue;
        SCOPED_TRACE(entry.name);
        Child shown = command_run(
            {program_find("wine"), folder + "/" + entry.name + ".exe", "--version"}, folder,
            wine_env(prefix));
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out, text_lf_to_crlf(std::string(entry.name) + " " + version + "\n"));
    }
}

TEST_F(PackageTest, InstallPutsEverythingUnderAnyPrefix)
{
    if (!QUORVANTIL_MAN_PAGES)
        GTEST_SKIP() << "configured without help2man: no manual pages to install";
    const std::string prefix = scratch + "/opt/a prefix";
    Child install = command_run(
        {QUORVANTIL_CMAKE, "--install", QUORVANTIL_BUILD_DIR, "--prefix", prefix}, scratch);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_EQ(files_below(prefix), posix_layout(""));
    options_expect(prefix + "/bin", scratch);
}

} // namespace
