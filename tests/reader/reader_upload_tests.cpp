// The save upload on the fake port and clock: what it sends and what it
// reports when a write to the port fails inside a block.
#include "fake_interrupt.h"
#include "fake_port.h"
#include "reader_protocol.h"
#include "reader_upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CutUpload {
    const char *name;
    std::size_t whole_blocks; // sent before the failure
    std::size_t more_bytes;   // of the next block
};

class ReaderUploadCut : public ::testing::TestWithParam<CutUpload> {
protected:
    void SetUp() override
    {
        fake_reset();
        fake_interrupt_reset();
    }
};

TEST_P(ReaderUploadCut, CountsTheWholeBlocksAndTheBytesOfTheCutOne)
{
    const CutUpload &c = GetParam();
    const std::string command = "WRITERAM\n";
    std::vector<unsigned char> save(8192);
    for (std::size_t i = 0; i < save.size(); ++i)
        save[i] = static_cast<unsigned char>(i * 7);
    // The reader asks for a block at once and for each next one as soon as
    // the last went whole.
    fake_on_send([&](const std::string &sent) {
        if (sent.size() >= command.size() && (sent.size() - command.size()) % 64 == 0)
            fake_arrive_at(fake_now_ms() + 1, "R");
    });
    fake_arrive_at(reader_upload_first_wait_ms, "R");
    const std::size_t reaches = command.size() + 64 * c.whole_blocks + c.more_bytes;
    fake_sends_fail_after(reaches);
    const UploadResult result = reader_upload(0, command.c_str(), save.data(), save.size(), {});
    EXPECT_TRUE(result.write_failed);
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(result.blocks, static_cast<long long>(c.whole_blocks));
    EXPECT_EQ(result.cut_bytes, static_cast<int>(c.more_bytes));
    // What went is the save's first bytes, in order, and nothing after.
    const std::string sent = fake_sent();
    ASSERT_EQ(sent.size(), reaches);
    EXPECT_EQ(sent.substr(command.size()),
              std::string(save.begin(), save.begin() + static_cast<long>(reaches - command.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Unplugged, ReaderUploadCut,
    ::testing::Values(CutUpload{"FiveBytesIntoTheThirdBlock", 2, 5},
                      CutUpload{"AtTheStartOfTheThirdBlock", 2, 0},
                      CutUpload{"OneByteShortOfTheFirstBlock", 0, 63}),
    [](const ::testing::TestParamInfo<CutUpload> &info) { return std::string(info.param.name); });

// A reader whose requests come well after the 20 ms the upload waits
// before its poll (a busy machine, a slow board): every block still goes,
// and the upload ends at END, not at the first poll that finds nothing.
TEST(ReaderUpload, ALateRequestIsStillAnswered)
{
    fake_reset();
    fake_interrupt_reset();
    const std::string command = "WRITERAM\n";
    const std::vector<unsigned char> save(256, 0x5A);
    const std::size_t blocks = save.size() / 64;
    fake_on_send([&](const std::string &sent) {
        if (sent.size() <= command.size() || (sent.size() - command.size()) % 64 != 0)
            return;
        const std::size_t done = (sent.size() - command.size()) / 64;
        fake_arrive_at(fake_now_ms() + 300, done < blocks ? "R" : "END");
    });
    fake_arrive_at(reader_upload_first_wait_ms + 300, "R");
    const UploadResult result = reader_upload(0, command.c_str(), save.data(), save.size(), {});
    EXPECT_TRUE(result.end_seen);
    EXPECT_EQ(result.blocks, static_cast<long long>(blocks));
    EXPECT_EQ(fake_sent(), command + std::string(save.begin(), save.end()));
}

// A reader that stops asking is waited for half a second, not for ever.
TEST(ReaderUpload, AReaderThatStopsAskingEndsTheUploadAfterHalfASecond)
{
    fake_reset();
    fake_interrupt_reset();
    const std::string command = "WRITERAM\n";
    const std::vector<unsigned char> save(256, 0x5A);
    fake_arrive_at(reader_upload_first_wait_ms, "R");
    const UploadResult result = reader_upload(0, command.c_str(), save.data(), save.size(), {});
    EXPECT_FALSE(result.end_seen);
    EXPECT_EQ(result.blocks, 1);
    EXPECT_LT(fake_now_ms(), reader_upload_first_wait_ms + 64 * 2 + 20 + 600);
}

} // namespace
