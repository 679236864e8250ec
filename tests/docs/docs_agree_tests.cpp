// The help, the manual page and the document of each program agree: every
// option and command the real program's --help (and each command's --help)
// lists has an entry in the manual page's lists and is named in its
// document, and every option the manual page lists is one the help lists.
// An option added to the program but not written up fails here, naming the
// option and the file it is missing from.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Program {
    const char *name;
    const char *binary;
    const char *man; // from the source folder
    const char *doc;
};

const Program programs[] = {
    {"quorvantil-cli", QUORVANTIL_CLI_BIN, "man/quorvantil-cli.1", "docs/cli.md"},
    {"quorvantil-check", QUORVANTIL_CHECK_BIN, "man/quorvantil-check.1", "docs/checker.md"},
    {"quorvantil-web", QUORVANTIL_WEB_BIN, "man/quorvantil-web.1", "docs/web.md"},
};

std::string source_file(const std::string &relative)
{
    std::ifstream in(std::string(QUORVANTIL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the program prints for `arguments` on standard output.
std::string run_output(const Program &program, const std::string &arguments)
{
    std::string output;
    const std::string command = "'" + std::string(program.binary) + "' " + arguments + " 2>/dev/null";
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

bool literal_value(const std::string &word)
{
    if (word.empty() || word[0] < 'a' || word[0] > 'z')
        return false;
    return word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
}

// The options an entry names: "-r, --recursive DIR" gives -r and
// --recursive; a literal value (lower case, unlike a placeholder such as N
// or PATH) is a form of its own too, "--port auto".
void entry_options(const std::string &entry, std::set<std::string> *options)
{
    std::string rest = entry;
    for (std::size_t comma; !rest.empty();) {
        comma = rest.find(", ");
        const std::vector<std::string> words = words_of(rest.substr(0, comma));
        if (!words.empty() && words[0].size() > 1 && words[0][0] == '-') {
            options->insert(words[0]);
            if (words.size() > 1 && literal_value(words[1]))
                options->insert(words[0] + " " + words[1]);
        }
        rest = comma == std::string::npos ? "" : rest.substr(comma + 2);
    }
}

std::size_t indent_of(const std::string &line)
{
    return line.find_first_not_of(' ');
}

// What one --help lists.  An entry is a line indented a little (a
// description's further lines are indented more); its name ends at the
// first two spaces.  Under a heading that starts with "Commands" an entry
// is a command, its words up to the first placeholder.
struct HelpLists {
    std::set<std::string> options;
    std::vector<std::string> commands;
};

HelpLists help_lists(const std::string &help)
{
    HelpLists lists;
    bool commands = false;
    for (const std::string &line : lines_of(help)) {
        const std::size_t indent = indent_of(line);
        if (indent == std::string::npos)
            continue;
        if (indent == 0) {
            commands = line.rfind("Commands", 0) == 0;
            continue;
        }
        if (indent < 2 || indent > 6)
            continue;
        const std::string entry = line.substr(indent, line.find("  ", indent) - indent);
        if (entry[0] == '-')
            entry_options(entry, &lists.options);
        else if (commands) {
            // "dat add" as one entry is that command of dat.
            std::string command;
            for (const std::string &word : words_of(entry)) {
                if (!literal_value(word))
                    break;
                command += (command.empty() ? "" : " ") + word;
            }
            if (!command.empty())
                lists.commands.push_back(command);
        }
    }
    return lists;
}

// Every option and command a program's help lists, its commands' and their
// commands' own help included; each with the help that lists it.
struct Listed {
    std::string item;
    std::string where; // "quorvantil-cli dump-rom --help"
};

std::vector<Listed> program_listed(const Program &program)
{
    std::vector<Listed> listed;
    std::vector<std::string> pending = {""};
    std::set<std::string> seen; // options and commands listed already
    for (std::size_t at = 0; at < pending.size(); ++at) {
        const std::string path = pending[at];
        const std::string where =
            std::string(program.name) + (path.empty() ? "" : " " + path) + " --help";
        const HelpLists lists = help_lists(run_output(program, path + (path.empty() ? "" : " ") + "--help"));
        for (const std::string &option : lists.options)
            if (seen.insert(option).second)
                listed.push_back({option, where});
        for (const std::string &command : lists.commands) {
            const std::string full = path.empty() ? command : path + " " + command;
            if (!seen.insert(full).second)
                continue;
            listed.push_back({full, where});
            pending.push_back(full);
        }
    }
    return listed;
}

// ---- the manual page ----

// A request line's text as it reads: the macro's arguments (joined with
// nothing for the alternating fonts .BI, .BR ..., with spaces for .B and
// .I) and the escapes that matter here undone.
std::string man_text(const std::string &line)
{
    std::string text;
    if (!line.empty() && line[0] == '.') {
        const std::size_t space = line.find(' ');
        const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        const bool alternating = macro.size() == 2;
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::vector<std::string> arguments;
        for (std::size_t i = 0; i < rest.size();) {
            if (rest[i] == ' ') {
                ++i;
            } else if (rest[i] == '"') {
                std::size_t end = rest.find('"', i + 1);
                arguments.push_back(rest.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
                i = end == std::string::npos ? rest.size() : end + 1;
            } else {
                std::size_t end = rest.find(' ', i);
                arguments.push_back(rest.substr(i, end == std::string::npos ? std::string::npos : end - i));
                i = end == std::string::npos ? rest.size() : end;
            }
        }
        for (const std::string &argument : arguments)
            text += (alternating || text.empty() ? "" : " ") + argument;
    } else {
        text = line;
    }
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char escape = text[++i];
        if (escape == 'f')
            ++i; // a font change: \fB, \fI, \fR, \fP
        else if (escape == '-')
            plain += '-';
        else if (escape == 'e')
            plain += '\\';
        else if (escape == ' ')
            plain += ' ';
        // \& and the like: nothing
    }
    return plain;
}

// The manual page's lists: the options of its tagged paragraphs (.TP) that
// start with one, and the words that start the others and its
// subsections, where the commands are.
struct ManLists {
    std::set<std::string> options;
    std::set<std::string> tags;
};

ManLists man_lists(const std::string &page)
{
    ManLists lists;
    const std::vector<std::string> lines = lines_of(page);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string tag;
        if (lines[i] == ".TP" && i + 1 < lines.size())
            tag = man_text(lines[i + 1]);
        else if (lines[i].rfind(".SS ", 0) == 0)
            tag = man_text(lines[i]);
        else
            continue;
        if (!tag.empty() && tag[0] == '-') {
            entry_options(tag, &lists.options);
            continue;
        }
        // "dat add DAT" names the command dat and the command dat add.
        std::string words;
        for (const std::string &word : words_of(tag)) {
            if (!literal_value(word))
                break;
            words += (words.empty() ? "" : " ") + word;
            lists.tags.insert(words);
        }
    }
    return lists;
}

// ---- the document ----

bool name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Whether the text names `item` as a word of its own: --port is not found
// in --port-speed, nor dump-rom in dump-roms.
bool names(const std::string &text, const std::string &item)
{
    for (std::size_t at = text.find(item); at != std::string::npos; at = text.find(item, at + 1)) {
        const std::size_t end = at + item.size();
        if ((at == 0 || !name_char(text[at - 1])) && (end == text.size() || !name_char(text[end])))
            return true;
    }
    return false;
}

TEST(DocsAgree, TheHelpIsReadWhole)
{
    // The lists below are only as good as what is read from the help.
    const std::vector<Listed> cli = program_listed(programs[0]);
    std::set<std::string> items;
    for (const Listed &listed : cli)
        items.insert(listed.item);
    for (const char *item : {"dump-rom", "write-ram", "list-ports", "--twice", "--device", "--port auto",
                             "--out", "--help"})
        EXPECT_TRUE(items.count(item) == 1) << item << " not read from quorvantil-cli's help";
    std::set<std::string> check_items;
    for (const Listed &listed : program_listed(programs[1]))
        check_items.insert(listed.item);
    EXPECT_TRUE(check_items.count("--dat") == 1);
    EXPECT_TRUE(check_items.count("--version") == 1);
}

TEST(DocsAgree, EveryOptionAndCommandTheHelpListsHasAnEntryInTheManualPage)
{
    for (const Program &program : programs) {
        const ManLists man = man_lists(source_file(program.man));
        for (const Listed &listed : program_listed(program)) {
            const bool option = listed.item[0] == '-';
            if (option ? man.options.count(listed.item) == 0 : man.tags.count(listed.item) == 0)
                ADD_FAILURE() << "'" << listed.where << "' lists " << listed.item << ", but "
                              << program.man << " has no entry for it (a .TP paragraph"
                              << (option ? " tagged with the option" : " or .SS starting with the command")
                              << ")";
        }
    }
}

TEST(DocsAgree, EveryOptionAndCommandTheHelpListsIsNamedInTheDocument)
{
    for (const Program &program : programs) {
        const std::string doc = source_file(program.doc);
        for (const Listed &listed : program_listed(program))
            if (!names(doc, listed.item))
                ADD_FAILURE() << "'" << listed.where << "' lists " << listed.item << ", but "
                              << program.doc << " never names it";
    }
}

TEST(DocsAgree, EveryOptionTheManualPageListsIsInTheHelp)
{
    for (const Program &program : programs) {
        std::set<std::string> helped;
        for (const Listed &listed : program_listed(program))
            helped.insert(listed.item);
        for (const std::string &option : man_lists(source_file(program.man)).options)
            if (helped.count(option) == 0)
                ADD_FAILURE() << program.man << " lists " << option << ", but no --help of "
                              << program.name << " lists it";
    }
}

} // namespace
