// The house drawn from the code: every `#include "..."` line of every folder
// of sources, held against the "uses" column of HACKING.md's layout table.
// The table is the one statement of which room may build on which; these
// cases keep it true and keep the house a house:
//   - a folder includes a header of another folder only when its row names
//     that folder among its uses, and every folder a row names is one it
//     really includes;
//   - no folder includes a header of a front end's room (the programs'
//     folders below), whatever the table says;
//   - the folders include each other in no circle, and the table's uses make
//     none either;
//   - inside the rooms named below no two files include each other's headers
//     (a circle of files, such as a.cpp including b.h while b.cpp includes
//     a.h).
// A failure names the edge: the file, its line and the header it includes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The rooms of the programs, which nothing else builds on: the console, the
// command line, the web server, the simulator and the bench's device.
const std::set<std::string> front_ends = {"client", "cli", "web", "sim", "bench"};

// The rooms whose files include each other in no circle: all but reader/,
// check/, rs232/ and web/, which have such circles still.
const std::vector<std::string> rooms_without_file_circle = {"backup", "bench", "camera", "cart",
                                                          "cli",    "client", "platform", "sim"};

// The folders the house has today; a scan that misses one of them read the
// wrong tree, and every other case would pass on nothing.
const std::vector<std::string> rooms_known = {"rs232",  "cart",  "platform", "reader", "backup",
                                              "camera", "check", "client",   "cli",    "sim"};

// One `#include "..."` line.
struct Include {
    std::string file;   // relative to the source folder, "cli/main.cpp"
    int line = 0;
    std::string header; // as written, "camera_album.h"
};

std::string include_shown(const Include &include)
{
    return include.file + ":" + std::to_string(include.line) + " includes " + include.header;
}

bool code_file(const fs::path &path)
{
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".c";
}

// A build folder made inside the source folder holds generated code, not the
// house's.
bool build_folder(const fs::path &path)
{
    return fs::exists(path / "CMakeCache.txt");
}

// The code files under `folder`, its subfolders too, in name order.
std::vector<fs::path> code_files_of(const fs::path &folder)
{
    std::vector<fs::path> files;
    for (auto walk = fs::recursive_directory_iterator(folder); walk != fs::recursive_directory_iterator();
         ++walk) {
        if (walk->is_directory() && build_folder(walk->path())) {
            walk.disable_recursion_pending();
            continue;
        }
        if (walk->is_regular_file() && code_file(walk->path()))
            files.push_back(walk->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Include> includes_of(const fs::path &file, const std::string &shown)
{
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> includes;
    std::ifstream in(file, std::ios::binary);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch match;
        if (std::regex_search(line, match, include_line))
            includes.push_back({shown, number, match[1].str()});
    }
    return includes;
}

struct Room {
    std::vector<std::string> files;        // relative, "backup/backup_dump.cpp"
    std::set<std::string> headers;         // the file names of its headers
    std::vector<Include> includes;         // every include line of its files
};

// The tree as the compiler sees it: each folder of sources with its files,
// and which folder each header name belongs to.
struct Tree {
    std::map<std::string, Room> rooms;
    std::map<std::string, std::string> owner;          // header name -> folder
    std::map<std::string, std::set<std::string>> clash; // header name -> its folders
};

Tree tree_read()
{
    Tree tree;
    const fs::path source(QUORVANTIL_SOURCE_DIR);
    for (const auto &entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || name.empty() || name[0] == '.' || build_folder(entry.path()))
            continue;
        const std::vector<fs::path> files = code_files_of(entry.path());
        // tests/ is the suites, not a room; its headers are still known, so
        // that a source including one is seen.
        const bool room = !files.empty() && name != "tests";
        Room scanned;
        for (const fs::path &file : files) {
            const std::string shown = fs::relative(file, source).generic_string();
            const std::string header = file.filename().string();
            if (file.extension() == ".h" || file.extension() == ".hpp") {
                scanned.headers.insert(header);
                auto known = tree.owner.find(header);
                if (known != tree.owner.end() && known->second != name)
                    tree.clash[header].insert({known->second, name});
                tree.owner[header] = name;
            }
            if (room) {
                scanned.files.push_back(shown);
                for (const Include &include : includes_of(file, shown))
                    scanned.includes.push_back(include);
            }
        }
        if (room)
            tree.rooms[name] = scanned;
    }
    return tree;
}

const Tree &tree()
{
    static const Tree read = tree_read();
    return read;
}

// The folder an include reaches: the including folder's own header first, as
// the compiler looks there first, else the folder that has the header; ""
// for a header no folder has (one the build makes, or a library's).
std::string include_room(const std::string &room, const Include &include)
{
    const std::string name = fs::path(include.header).filename().string();
    const auto own = tree().rooms.find(room);
    if (own != tree().rooms.end() && own->second.headers.count(name))
        return room;
    const auto found = tree().owner.find(name);
    return found == tree().owner.end() ? "" : found->second;
}

// One row of the layout table: the folder and the folders its uses name.
struct Row {
    int line = 0;
    std::set<std::string> uses;
};

struct Table {
    std::map<std::string, Row> rows;
    std::vector<std::string> trouble; // rows that could not be read
};

std::vector<std::string> cells_of(const std::string &line)
{
    std::vector<std::string> cells;
    std::string cell;
    for (char c : line) {
        if (c == '|') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.push_back(cell);
    return cells;
}

Table table_read()
{
    Table table;
    std::ifstream in(std::string(QUORVANTIL_SOURCE_DIR) + "/HACKING.md", std::ios::binary);
    static const std::regex folder_cell(R"(^\s*`([A-Za-z0-9_.-]+)/`\s*$)");
    static const std::regex folder_named("`([A-Za-z0-9_.-]+)/`");
    bool in_layout = false;
    bool in_table = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("## ", 0) == 0) {
            in_layout = line == "## Layout";
            in_table = false;
            continue;
        }
        if (!in_layout)
            continue;
        if (line.rfind("|", 0) != 0) {
            if (in_table)
                break; // the table ends at its first line that is not a row
            continue;
        }
        in_table = true;
        const std::vector<std::string> cells = cells_of(line);
        std::smatch match;
        if (cells.size() < 2 || !std::regex_match(cells[1], match, folder_cell))
            continue; // the heading and its rule
        const std::string folder = match[1].str();
        // "| folder | what | uses |" splits into five, the outer two empty.
        if (cells.size() != 5) {
            table.trouble.push_back("HACKING.md:" + std::to_string(number) + ": the row of " + folder +
                                    "/ has " + std::to_string(cells.size() - 2) +
                                    " cells, not three (a '|' inside a cell?)");
            continue;
        }
        Row row;
        row.line = number;
        const std::string &uses = cells[3];
        for (auto at = std::sregex_iterator(uses.begin(), uses.end(), folder_named);
             at != std::sregex_iterator(); ++at)
            row.uses.insert((*at)[1].str());
        if (table.rows.count(folder))
            table.trouble.push_back("HACKING.md:" + std::to_string(number) + ": a second row of " +
                                    folder + "/");
        table.rows[folder] = row;
    }
    return table;
}

const Table &table()
{
    static const Table read = table_read();
    return read;
}

// A graph of folders (or files), each edge with the include that makes it.
using Graph = std::map<std::string, std::map<std::string, std::string>>;

// A circle through `start` inside `members`, as its nodes in order, or
// empty.  Depth first, so the circle found is a real path of edges.
std::vector<std::string> circle_through(const Graph &graph, const std::string &start,
                                        const std::set<std::string> &members)
{
    std::vector<std::string> path{start};
    std::set<std::string> seen{start};
    std::function<bool(const std::string &)> walk = [&](const std::string &node) {
        const auto edges = graph.find(node);
        if (edges == graph.end())
            return false;
        for (const auto &edge : edges->second) {
            if (edge.first == start)
                return true;
            if (!members.count(edge.first) || seen.count(edge.first))
                continue;
            seen.insert(edge.first);
            path.push_back(edge.first);
            if (walk(edge.first))
                return true;
            path.pop_back();
        }
        return false;
    };
    return walk(start) ? path : std::vector<std::string>{};
}

// One circle for each set of nodes that reach each other (Tarjan's strongly
// connected components of more than one node).
std::vector<std::vector<std::string>> circles_of(const Graph &graph)
{
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> on_stack;
    std::vector<std::vector<std::string>> circles;
    int next = 0;
    std::function<void(const std::string &)> connect = [&](const std::string &node) {
        index[node] = low[node] = next++;
        stack.push_back(node);
        on_stack.insert(node);
        const auto edges = graph.find(node);
        if (edges != graph.end()) {
            for (const auto &edge : edges->second) {
                if (!index.count(edge.first)) {
                    connect(edge.first);
                    low[node] = std::min(low[node], low[edge.first]);
                } else if (on_stack.count(edge.first)) {
                    low[node] = std::min(low[node], index[edge.first]);
                }
            }
        }
        if (low[node] != index[node])
            return;
        std::set<std::string> members;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            on_stack.erase(member);
            members.insert(member);
        } while (member != node);
        if (members.size() > 1)
            circles.push_back(circle_through(graph, *members.begin(), members));
    };
    for (const auto &node : graph)
        if (!index.count(node.first))
            connect(node.first);
    return circles;
}

std::string circle_shown(const Graph &graph, const std::vector<std::string> &circle,
                         const std::string &suffix)
{
    std::ostringstream shown;
    for (std::size_t i = 0; i < circle.size(); ++i) {
        const std::string &from = circle[i];
        const std::string &to = circle[(i + 1) % circle.size()];
        shown << "\n  " << from << suffix << " -> " << to << suffix << ": "
              << graph.at(from).at(to);
    }
    return shown.str();
}

// The folders as the includes draw them: an edge from a folder to each other
// folder one of its files includes a header of, shown by the first such line.
Graph rooms_drawn()
{
    Graph graph;
    for (const auto &room : tree().rooms) {
        graph[room.first];
        for (const Include &include : room.second.includes) {
            const std::string to = include_room(room.first, include);
            if (!to.empty() && to != room.first)
                graph[room.first].emplace(to, include_shown(include));
        }
    }
    return graph;
}

TEST(Layout, ScanFindsTheHouseAndTheTable)
{
    for (const std::string &room : rooms_known) {
        EXPECT_TRUE(tree().rooms.count(room)) << room << "/ was not found among the folders of code";
        EXPECT_TRUE(table().rows.count(room)) << room << "/ has no row in HACKING.md's layout table";
    }
    for (const std::string &trouble : table().trouble)
        ADD_FAILURE() << trouble;
}

TEST(Layout, EveryFolderOfCodeHasARowInTheTable)
{
    for (const auto &room : tree().rooms)
        EXPECT_TRUE(table().rows.count(room.first))
            << room.first << "/ holds code (" << room.second.files.front()
            << ") but has no row in HACKING.md's layout table";
}

TEST(Layout, EveryHeaderNameBelongsToOneFolder)
{
    // The include folders are searched in order, so a name two folders use
    // is whichever comes first.
    for (const auto &clash : tree().clash) {
        std::string folders;
        for (const std::string &folder : clash.second)
            folders += " " + folder + "/";
        ADD_FAILURE() << clash.first << " is a header of several folders:" << folders;
    }
}

TEST(Layout, EveryIncludeOfAnotherFolderIsAUseItsRowNames)
{
    for (const auto &room : tree().rooms) {
        const auto row = table().rows.find(room.first);
        if (row == table().rows.end())
            continue; // its own case says so
        for (const Include &include : room.second.includes) {
            const std::string to = include_room(room.first, include);
            if (to.empty() || to == room.first || row->second.uses.count(to))
                continue;
            ADD_FAILURE() << include_shown(include) << " of " << to << "/, but the row of "
                          << room.first << "/ (HACKING.md:" << row->second.line
                          << ") does not name " << to << "/ among its uses";
        }
    }
}

TEST(Layout, EveryFolderARowNamesIsOneItIncludes)
{
    const Graph drawn = rooms_drawn();
    for (const auto &row : table().rows) {
        const auto room = drawn.find(row.first);
        if (room == drawn.end())
            continue; // a folder without code: packaging/, scripts/, tests/
        for (const std::string &use : row.second.uses) {
            if (!tree().rooms.count(use)) {
                ADD_FAILURE() << "the row of " << row.first << "/ (HACKING.md:" << row.second.line
                              << ") names " << use << "/, which holds no code";
                continue;
            }
            EXPECT_TRUE(room->second.count(use))
                << "the row of " << row.first << "/ (HACKING.md:" << row.second.line << ") names "
                << use << "/ among its uses, but no file of " << row.first
                << "/ includes a header of it";
        }
    }
}

TEST(Layout, NoFolderIncludesAFrontEndsHeader)
{
    for (const auto &room : tree().rooms) {
        for (const Include &include : room.second.includes) {
            const std::string to = include_room(room.first, include);
            if (to != room.first && front_ends.count(to))
                ADD_FAILURE() << include_shown(include) << " of the front end " << to
                              << "/, which nothing outside it builds on";
        }
    }
}

TEST(Layout, FoldersIncludeEachOtherInNoCircle)
{
    const Graph drawn = rooms_drawn();
    for (const auto &circle : circles_of(drawn))
        ADD_FAILURE() << "the folders' includes make a circle:" << circle_shown(drawn, circle, "/");
}

TEST(Layout, TheTablesUsesMakeNoCircle)
{
    Graph uses;
    for (const auto &row : table().rows) {
        uses[row.first];
        for (const std::string &use : row.second.uses)
            uses[row.first][use] = "HACKING.md:" + std::to_string(row.second.line);
    }
    for (const auto &circle : circles_of(uses))
        ADD_FAILURE() << "the layout table's uses make a circle:" << circle_shown(uses, circle, "/");
}

// The reader's transfers and the files a dump's bytes are written to: a
// front end built on the core hears of them through the job's events only.
const std::set<std::string> transfer_headers = {"reader_dump.h", "reader_upload.h", "dump_file.h",
                                                "dump_beside.h", "save_file.h"};
// The driver's calls that move bytes, and the header's own fetch.
const std::vector<std::string> transfer_calls = {"RS232_PollComport", "RS232_SendByte",
                                                 "RS232_SendBuf", "RS232_cputs",
                                                 "reader_header_fetch"};

// A line of code without its `//` comment, so that a comment may name a call.
std::string code_of(const std::string &line)
{
    const std::size_t comment = line.find("//");
    return comment == std::string::npos ? line : line.substr(0, comment);
}

TEST(Layout, ADumpsBytesGoFromThePortToTheFileBelowTheFrontEndsOfTheCore)
{
    std::vector<std::pair<std::string, std::regex>> calls;
    for (const std::string &call : transfer_calls)
        calls.emplace_back(call, std::regex("\\b" + call + "\\s*\\("));
    bool any = false;
    for (const auto &row : table().rows) {
        const auto room = tree().rooms.find(row.first);
        if (!front_ends.count(row.first) || !row.second.uses.count("backup") ||
            room == tree().rooms.end())
            continue; // the console keeps its own loops
        any = true;
        for (const Include &include : room->second.includes)
            EXPECT_FALSE(transfer_headers.count(fs::path(include.header).filename().string()))
                << include_shown(include) << ": " << row.first
                << "/ runs the core's jobs, which move a dump's bytes for it";
        for (const std::string &file : room->second.files) {
            std::ifstream in(fs::path(QUORVANTIL_SOURCE_DIR) / file, std::ios::binary);
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                const std::string code = code_of(line);
                for (const auto &call : calls) {
                    EXPECT_FALSE(std::regex_search(code, call.second))
                        << file << ":" << number << " calls " << call.first << ": " << row.first
                        << "/ runs the core's jobs, which move a dump's bytes for it";
                }
            }
        }
    }
    EXPECT_TRUE(any) << "no front end's row names backup/ among its uses";
}

TEST(Layout, FilesOfARoomIncludeEachOtherInNoCircle)
{
    for (const std::string &name : rooms_without_file_circle) {
        const auto room = tree().rooms.find(name);
        ASSERT_NE(room, tree().rooms.end()) << name << "/";
        // A file's node is its stem: a.h and a.cpp are one.
        Graph files;
        for (const Include &include : room->second.includes) {
            const std::string from = fs::path(include.file).stem().string();
            files[from];
            const std::string header = fs::path(include.header).filename().string();
            if (!room->second.headers.count(header))
                continue;
            const std::string to = fs::path(header).stem().string();
            if (to != from)
                files[from].emplace(to, include_shown(include));
        }
        for (const auto &circle : circles_of(files))
            ADD_FAILURE() << "the files of " << name << "/ include each other in a circle:"
                          << circle_shown(files, circle, "");
    }
}

} // namespace
