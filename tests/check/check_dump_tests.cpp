// The whole path a user takes: the real client dumps the simulator's demo
// cartridge over a pseudo-terminal into a scratch folder, and the checker
// passes both dumps on every check.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

// Start-up (2 s), two dumps each ended by 2.45 s of silence, and room for a
// slow shared machine.
constexpr seconds dump_time_limit{60};
constexpr seconds sim_start_limit{10};
constexpr seconds check_time_limit{30};

std::string dump_find(const std::string &dir, const std::string &extension)
{
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == extension)
            return entry.path().filename().string();
    return "";
}

void sim_stop(Child &sim)
{
    if (sim.pid > 0)
        kill(sim.pid, SIGTERM);
    if (child_wait_exit(sim, seconds(10)) < 0)
        child_kill(sim);
}

std::string line_after(const std::string &out, const std::string &prefix)
{
    const std::size_t at = out.find(prefix);
    if (at == std::string::npos)
        return "";
    return out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
}

TEST(CheckDump, DemoCartridgeDumpedByTheClientPassesEveryCheck)
{
    const std::string dir = scratch_make("CheckDumpDemo");
    Child sim = child_start({path_quorvantil_sim(), "--fast"}, dir);
    ASSERT_TRUE(child_wait_output(sim, "\n", sim_start_limit)) << sim.err;
    const std::string port = sim.out.substr(0, sim.out.find('\n'));

    Child client = child_start({path_quorvantil()}, dir, {"QUORVANTIL_COM1=" + port});
    child_send(client, "1\n2\n4\n");
    const int client_status = child_wait_exit(client, dump_time_limit);
    sim_stop(sim);
    ASSERT_EQ(client_status, 0) << client.out;

    const std::string rom = dump_find(dir, ".gb");
    const std::string save = dump_find(dir, ".sav");
    ASSERT_NE(rom, "") << client.out;
    ASSERT_NE(save, "") << client.out;

    Child check = child_start({path_quorvantil_check(), rom, save}, dir);
    EXPECT_EQ(child_wait_exit(check, check_time_limit), 0) << check.out;
    EXPECT_EQ(check.out.find(": BAD "), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find(": SKIP "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(rom + ": header-checksum: OK "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(rom + ": global-checksum: OK "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(rom + ": size: OK exact "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(save + ": size: OK exact "), std::string::npos) << check.out;

    // The dump's digests are those of the simulator's own image, as a user
    // compares a dump with a published entry.
    Child demo = child_start({path_quorvantil_sim(), "--write-demo", "demo-image.gb"}, dir);
    ASSERT_EQ(child_wait_exit(demo, check_time_limit), 0) << demo.err;
    Child reference = child_start({path_quorvantil_check(), "demo-image.gb"}, dir);
    EXPECT_EQ(child_wait_exit(reference, check_time_limit), 0) << reference.out;
    for (const char *digest : {": crc32: INFO ", ": sha1: INFO "}) {
        const std::string expected = line_after(reference.out, std::string("demo-image.gb") + digest);
        EXPECT_NE(expected, "");
        EXPECT_EQ(line_after(check.out, rom + digest), expected) << digest;
    }
    scratch_remove(dir);
}

} // namespace
