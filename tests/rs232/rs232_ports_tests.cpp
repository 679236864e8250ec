// The serial ports a system lists, without opening any, and what a failed
// open's system error means.
#include "e2e_support.h"
#include "rs232_ports.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A port as one line: its path, its COM numbers and its other names, tab
// separated, so that a case reads as the list would.
std::string port_shown(const Rs232Port &port)
{
    std::string numbers;
    for (int number : port.com_numbers)
        numbers += (numbers.empty() ? "" : ",") + std::to_string(number);
    std::string line = port.path + "\t" + numbers;
    for (const std::string &name : port.names)
        line += "\t" + name;
    return line;
}

class Rs232PortsScan : public testing::Test {
protected:
    std::string dir;
    Rs232PortRoots roots;
    void SetUp() override
    {
        dir = scratch_make("Rs232PortsScan");
        roots.dev = dir + "/dev";
        roots.by_id = dir + "/dev/serial/by-id";
        ASSERT_EQ(mkdir(roots.dev.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((roots.dev + "/serial").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(roots.by_id.c_str(), 0755), 0);
        for (int n = 1; n <= 16; ++n)
            unsetenv(("QUORVANTIL_COM" + std::to_string(n)).c_str());
    }
    void TearDown() override
    {
        for (int n = 1; n <= 16; ++n)
            unsetenv(("QUORVANTIL_COM" + std::to_string(n)).c_str());
        scratch_remove(dir);
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> result;
        for (const Rs232Port &port : rs232_ports_scan(roots))
            result.push_back(port_shown(port));
        return result;
    }
};

#if defined(__linux__)
TEST_F(Rs232PortsScan, UsbAndAcmDevicesWithTheirNumbersAndByIdNames)
{
    for (const char *name : {"ttyUSB0", "ttyUSB9", "ttyACM2", "ttyS0", "tty1", "console"})
        file_write(roots.dev + "/" + name, "");
    ASSERT_EQ(symlink("../../ttyUSB0", (roots.by_id + "/usb-FTDI_FT232R-if00-port0").c_str()), 0);
    ASSERT_EQ(symlink("../../ttyACM2", (roots.by_id + "/usb-Arduino_Uno-if00").c_str()), 0);
    ASSERT_EQ(symlink("../../gone", (roots.by_id + "/usb-Unplugged-if00").c_str()), 0);
    const std::vector<std::string> expected = {
        roots.dev + "/ttyACM2\t11\t" + roots.by_id + "/usb-Arduino_Uno-if00",
        roots.dev + "/ttyUSB0\t1\t" + roots.by_id + "/usb-FTDI_FT232R-if00-port0",
        // Past the table's eight: reachable with --device only.
        roots.dev + "/ttyUSB9\t",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(Rs232PortsScan, AVariableMovesItsNumberToTheDeviceItNames)
{
    file_write(roots.dev + "/ttyUSB0", "");
    file_write(roots.dev + "/ttyUSB1", "");
    file_write(dir + "/reader", "");
    setenv("QUORVANTIL_COM1", (dir + "/reader").c_str(), 1);
    setenv("QUORVANTIL_COM16", (dir + "/absent").c_str(), 1);
    const std::vector<std::string> expected = {
        // COM1 opens the reader now, not the table's ttyUSB0.
        roots.dev + "/ttyUSB0\t",
        roots.dev + "/ttyUSB1\t2",
        dir + "/reader\t1\tQUORVANTIL_COM1",
        dir + "/absent\t16\tQUORVANTIL_COM16\tmissing",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(Rs232PortsScan, ASearchAsksTheUsbDevicesFirstThenTheNamedOnesButNoneMissing)
{
    file_write(roots.dev + "/ttyUSB0", "");
    file_write(roots.dev + "/ttyACM1", "");
    file_write(dir + "/reader", "");
    // Named first in the variables, still asked after the USB devices.
    setenv("QUORVANTIL_COM1", (dir + "/reader").c_str(), 1);
    setenv("QUORVANTIL_COM2", (dir + "/absent").c_str(), 1);
    setenv("QUORVANTIL_COM3", (roots.dev + "/ttyACM1").c_str(), 1);
    const std::vector<std::string> expected = {roots.dev + "/ttyACM1", roots.dev + "/ttyUSB0",
                                               dir + "/reader"};
    EXPECT_EQ(rs232_ports_candidates(rs232_ports_scan(roots)), expected);
    // With no port named only the USB ones count: one is used, two are asked about.
    const std::vector<std::string> usb = {roots.dev + "/ttyACM1", roots.dev + "/ttyUSB0"};
    EXPECT_EQ(rs232_ports_usb(rs232_ports_scan(roots)), usb);
    unlink((roots.dev + "/ttyUSB0").c_str());
    EXPECT_EQ(rs232_ports_usb(rs232_ports_scan(roots)), std::vector<std::string>{roots.dev + "/ttyACM1"});
}
#endif


TEST(Rs232Trouble, EachSystemErrorTheTroubleAUserCanActOnAndItsHint)
{
    struct Case {
        int error;
        Rs232Trouble trouble;
        const char *hint_has;
    } cases[] = {
        {EACCES, Rs232Trouble::denied, "you may not use /dev/x"},
        {EPERM, Rs232Trouble::denied, "you may not use /dev/x"},
        {EBUSY, Rs232Trouble::busy, "'fuser /dev/x' shows which"},
        {EWOULDBLOCK, Rs232Trouble::busy, "'fuser /dev/x' shows which"},
        {ENOENT, Rs232Trouble::missing, "no such port"},
        {ENXIO, Rs232Trouble::missing, "no such port"},
        {ENOTTY, Rs232Trouble::not_serial, "/dev/x is not a serial port"},
        {EIO, Rs232Trouble::other, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(rs232_trouble_of(c.error), c.trouble);
        const std::string hint = rs232_trouble_hint(c.trouble, "/dev/x", "");
        if (*c.hint_has == '\0')
            EXPECT_EQ(hint, "");
        else
            EXPECT_NE(hint.find(c.hint_has), std::string::npos) << hint;
    }
    // The lock's own words tell a user nothing; the system's are kept apart.
    EXPECT_EQ(rs232_system_reason(EWOULDBLOCK), "another program has locked it");
    EXPECT_EQ(rs232_system_reason(ENOTTY), "not a serial port");
    // A group that may read and write it is named; root is no fix.
    EXPECT_NE(rs232_trouble_hint(Rs232Trouble::denied, "/dev/x", "dialout").find("usermod -aG dialout"),
              std::string::npos);
    EXPECT_EQ(rs232_trouble_hint(Rs232Trouble::denied, "/dev/x", "root").find("usermod"),
              std::string::npos);
}

} // namespace
