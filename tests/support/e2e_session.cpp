/*
 * Runs a program end to end for one test, natively or under Wine, while the test plays the serial
 * devices at its ports. SetUp makes the scratch folder, and for Wine the prefix, that later steps
 * write into. Ports must be attached or mapped before a program starts, because program_launch
 * turns the mappings into environment entries or Wine settings at that moment. From then on the
 * test alternates between pty masters, where it reads commands and writes replies, and the
 * client's captured output, where console_seen marks how far it has read. TearDown ends the
 * programs before it closes the devices, and removes the scratch folder last.
 */
#include "e2e_session.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// The driver's port count: COM1 to COM16.
constexpr int session_com_ports = 16;

} // namespace

void E2eSession::SetUp()
{
    // This check comes before scratch exists, and GoogleTest still calls TearDown after a skip,
    // which is why TearDown tests prefix and scratch for being empty.
    if (target == E2eTarget::wine) {
        std::string missing = wine_missing_reason(program_exe);
        if (!missing.empty()) {
            if (wine_required())
                FAIL() << "QUORVANTIL_REQUIRE_WINE=1 but " << missing;
            GTEST_SKIP() << missing;
        }
    }
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    scratch = scratch_make(std::string(info->test_suite_name()) + "_" + info->name());
    work_dir = scratch + "/work";
    ASSERT_TRUE(std::filesystem::create_directory(work_dir));
    if (target == E2eTarget::wine) {
        prefix = scratch + "/wineprefix";
        ASSERT_TRUE(std::filesystem::create_directory(prefix));
        ASSERT_EQ(wine_prefix_make(prefix), "");
    }
}

void E2eSession::TearDown()
{
    // child_reap sets pid to -1, so for a program already waited for this only closes stdin and
    // drains the pipes.
    child_kill(client);
    for (Child &other : others)
        child_kill(other);
    // Wine's server holds the port's terminal as its controlling tty:
    // closing the device side first would hang it up mid-run and leave
    // Wine processes behind.  So Wine goes first, then the devices.
    if (!prefix.empty())
        wine_server_stop(prefix);
    if (simulator.child.pid > 0 && simulator.child.status == -1)
        sim_stop(simulator);
    for (SessionDevice &device : devices)
        pty_close(device.pty);
    if (!scratch.empty())
        scratch_remove(scratch);
}

// The returned descriptor stays owned by devices, which TearDown closes. The link outlives an
// unplug, so a second attach on the same COM number fails the expectation here.
int E2eSession::device_attach(int com_number)
{
    SessionDevice device{com_number, pty_open_raw(), scratch + "/COM" + std::to_string(com_number)};
    std::error_code error;
    std::filesystem::create_symlink(device.pty.slave_path, device.link, error);
    EXPECT_FALSE(error) << device.link << ": " << error.message();
    devices.push_back(device);
    mappings.push_back({com_number, device.link});
    return device.pty.master;
}

void E2eSession::device_unplug(int com_number)
{
    for (SessionDevice &device : devices) {
        if (device.com_number != com_number)
            continue;
        // Compared before pty_close, which sets the master to -1. A stale reader could later name
        // an unrelated descriptor that got the same number.
        if (device.pty.master == reader)
            reader = -1;
        pty_close(device.pty);
    }
}

void E2eSession::port_map(int com_number, const std::string &device_path)
{
    mappings.push_back({com_number, device_path});
}

void E2eSession::simulator_start(const std::vector<std::string> &args)
{
    const std::string link = scratch + "/COM1";
    std::vector<std::string> argv{"--link", link};
    argv.insert(argv.end(), args.begin(), args.end());
    // Its first line, the port's path, says the link is in place.
    simulator = sim_start(argv, work_dir);
    ASSERT_FALSE(simulator.port.empty());
    port_map(1, link);
}

namespace {

// Puts each "NAME=value" of `over` in *env in place of the entry of that name.
void env_overlay(std::vector<std::string> *env, const std::vector<std::string> &over)
{
    for (const std::string &entry : over) {
        // The name keeps its '=', so "QUORVANTIL_COM1=" does not match the entry for COM10. Each
        // entry of `over` needs an '='.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        env->erase(std::remove_if(env->begin(), env->end(),
                                  [&](const std::string &e) { return e.rfind(name, 0) == 0; }),
                   env->end());
        env->push_back(entry);
    }
}

} // namespace

Child E2eSession::program_launch()
{
    if (target == E2eTarget::native) {
        std::vector<std::string> env;
        for (int com = 1; com <= session_com_ports; ++com) {
            std::string path = scratch + "/no-such-port";
            // There is no break: when a COM number was mapped twice, the later mapping wins.
            for (const WinePortMapping &mapping : mappings)
                if (mapping.first == com)
                    path = mapping.second;
            env.push_back("QUORVANTIL_COM" + std::to_string(com) + "=" + path);
        }
        // Overlaid last, so program_env can replace even a COM entry made above.
        env_overlay(&env, program_env);
        std::vector<std::string> argv{program_native};
        argv.insert(argv.end(), program_lead_args.begin(), program_lead_args.end());
        argv.insert(argv.end(), program_args.begin(), program_args.end());
        return child_start(argv, work_dir, env);
    }
    if (!mappings.empty()) {
        EXPECT_EQ(wine_ports_map(prefix, mappings), "");
    }
    std::vector<std::string> argv{program_find("wine"), program_exe};
    argv.insert(argv.end(), program_lead_args.begin(), program_lead_args.end());
    argv.insert(argv.end(), program_args.begin(), program_args.end());
    std::vector<std::string> env = wine_env(prefix);
    env_overlay(&env, program_env);
    return child_start(argv, work_dir, env);
}

// A new client begins with empty output, so the mark returns to 0. An earlier client must have
// ended first, as its Child is overwritten here.
void E2eSession::program_start()
{
    client = program_launch();
    console_seen = 0;
}

Child &E2eSession::program_start_another()
{
    others.push_back(program_launch());
    return others.back();
}

void E2eSession::session_start(const std::string &reply)
{
    reader = device_attach(1);
    ASSERT_NO_FATAL_FAILURE(program_start());
    ASSERT_NO_FATAL_FAILURE(header_answer(reader, reply));
}

void E2eSession::header_answer(int master, const std::string &reply)
{
    ASSERT_NO_FATAL_FAILURE(device_expect(master, "HEADER\n", session_start_limit));
    fd_write_all(master, reply);
    ASSERT_NO_FATAL_FAILURE(menu_wait());
}

void E2eSession::device_expect(int master, const std::string &command,
                               std::chrono::milliseconds limit)
{
    std::string seen;
    ASSERT_TRUE(fd_read_until(master, &seen, command, limit))
        << "the reader got: " << seen << "\nconsole: " << client.out;
    // fd_read_until is content once the command appears anywhere; this comparison rejects extra
    // bytes, so "XHEADER\n" fails where "HEADER\n" is expected.
    EXPECT_EQ(seen, command);
}

std::string e2e_target_name(const testing::TestParamInfo<E2eTarget> &info)
{
    return info.param == E2eTarget::native ? "Native" : "Wine";
}

void expect_exe_imports_only(const std::string &exe, WindowsVersion oldest,
                             const std::vector<std::string> &dlls)
{
    const PeImage image = pe_image_read(exe);
    if (!image.error.empty() && !wine_required())
        GTEST_SKIP() << image.error;
    ASSERT_EQ(image.error, "");
    std::vector<std::string> names;
    for (const auto &dll : image.imports)
        names.push_back(dll.first);
    EXPECT_EQ(names, dlls);
    EXPECT_EQ(pe_imports_newer_than(image, oldest), std::vector<std::string>{})
        << "imports that Windows " << windows_version_name(oldest) << " lacks";
}

std::string E2eSession::console(const std::string &text) const
{
    return target == E2eTarget::wine ? text_lf_to_crlf(text) : text;
}

bool E2eSession::console_wait(const std::string &text, std::chrono::milliseconds limit)
{
    const std::string wanted = console(text);
    if (!child_wait_output(client, wanted, limit, console_seen))
        return false;
    // Stops at the end of the first match and leaves later text for the next wait: a 5-byte text
    // found at 14 moves the mark to 19.
    console_seen = client.out.find(wanted, console_seen) + wanted.size();
    return true;
}

std::string E2eSession::console_next(const std::string &until, std::chrono::milliseconds limit)
{
    const std::size_t from = console_seen;
    if (!console_wait(until, limit))
        return client.out.substr(from) + "<not seen: " + until + ">";
    return client.out.substr(from, console_seen - from);
}

// Output still pending when the line is sent is part of the result too, as console_next starts
// from the old mark.
std::string E2eSession::choose(const std::string &line, const std::string &until,
                               std::chrono::milliseconds limit)
{
    child_send(client, line);
    return console_next(until, limit);
}

void E2eSession::menu_wait()
{
    ASSERT_TRUE(console_wait(console_menu, session_reply_limit)) << "console: " << client.out;
}

void E2eSession::dump_play(int master, const std::string &choice, const std::string &command,
                           const std::string &image, std::string *transcript)
{
    const std::size_t from = console_seen;
    child_send(client, choice);
    // The image goes out only after the command has arrived alone; a failure here returns with
    // *transcript untouched.
    ASSERT_NO_FATAL_FAILURE(device_expect(master, command));
    fd_write_all(master, image);
    ASSERT_TRUE(console_wait(console_finished, session_dump_limit)) << "console: " << client.out;
    if (transcript != nullptr)
        *transcript = client.out.substr(from, console_seen - from);
}

void E2eSession::exit_choose()
{
    child_send(client, "4\n");
    // A timeout kills the program and gives -1, which fails here. The wait also drains the pipes,
    // so err is filled before it is compared.
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), 0) << client.out;
    EXPECT_EQ(client.err, "");
}
