// The write job's decisions on the fake port and clock, with a cartridge
// played by the test: the backup, the upload and the read-back, what each
// failure stops and says, and the files and events it leaves.
#include "backup_write.h"
#include "e2e_support.h"
#include "fake_interrupt.h"
#include "fake_cart.h"
#include "fake_port.h"
#include "job_events.h"
#include "reader_protocol.h"
#include "safety_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// The header's RAM code, the cartridge's RAM and the file SetUp writes have to agree on this size,
// or the size check refuses the file before anything is sent. It makes the 32 upload blocks that
// the unverified run reports, so a block is 64 bytes.
constexpr std::size_t ram_bytes = 2048; // RAM code 0x01

// The job gets this header as an argument and does not ask the port for it, so the commands a test
// finds in the cartridge's log are those of the backup, the upload and the read-back.
ReaderHeader cart_header()
{
    ReaderHeader header;
    header.lines = 4;
    header.title = "SAVEGAME";
    header.type_code = 0x03; // MBC1+RAM+BATTERY
    header.rom_code = 0x00;
    header.ram_code = 0x01; // 2 KiB
    return header;
}

std::string save_pattern(std::size_t size)
{
    std::string save(size, '\0');
    // The cast keeps the low byte: offsets 0, 1 and 2 give 7, 20 and 33, and offset 20 gives 267 -
    // 256 = 11. As 13 is odd the values repeat only after 256 bytes, so a byte lost or doubled in
    // the upload moves what follows out of place.
    for (std::size_t i = 0; i < size; ++i)
        save[i] = static_cast<char>(i * 13 + 7);
    return save;
}

// Several tests run the job more than once on one fixture. Between runs they replace events and,
// where the cartridge was written or given a fault, call cart_fresh(); options keep their values
// until the test changes them.
class BackupWrite : public testing::Test {
protected:
    std::string dir;
    std::string file;
    FakeCart cart;
    JobEvents events;
    BackupWriteOptions options;

    void SetUp() override
    {
        fake_interrupt_reset();
        cart_fresh();
        dir = scratch_make("backup_write");
        file = dir + "/game.sav";
        options.file = file;
        file_write(file, save_pattern(ram_bytes));
    }
    void TearDown() override { scratch_remove(dir); }

    // A cartridge holding a save of 'o's, heard from the start.
    void cart_fresh()
    {
        // Assigning over the member clears the command log, the received bytes and the planted
        // faults in one step, so a test sets flipped_at or answer_bytes after this call, not
        // before it.
        cart = FakeCart();
        cart.ram = std::string(ram_bytes, 'o');
        fake_cart_attach(&cart);
    }
    BackupExit run(const BackupJob &job) { return backup_write_ram(job, cart_header(), options); }
    BackupExit run() { return run(job_events_job(&events)); }

    std::string errors() const { return job_messages(events, BackupMessageKind::error); }
};

TEST_F(BackupWrite, BacksUpWritesAndReadsBackWithEveryPhaseAndTheBackupNamed)
{
    // Copied before the run, because the upload overwrites cart.ram and the backup has to be
    // compared with what was there before.
    const std::string old_save = cart.ram;
    EXPECT_EQ(run(), BackupExit::done) << errors();
    EXPECT_EQ(cart.commands, (std::vector<std::string>{"READRAM", "WRITERAM", "READRAM"}));
    EXPECT_EQ(cart.ram, save_pattern(ram_bytes));
    const std::vector<std::string> backup = job_files(events, BackupFileRole::backup);
    ASSERT_EQ(backup.size(), 1u);
    // rfind with position 0 matches only at the start, so this pins the folder and the beginning
    // of the name and leaves open what follows it.
    EXPECT_EQ(backup[0].rfind(dir + "/game.backup-", 0), 0u) << backup[0];
    EXPECT_EQ(file_read(backup[0]), old_save);
    EXPECT_EQ(job_lines(events),
              file + ": verify: OK the save read back is the 2048 bytes sent\n");
    for (BackupPhase phase : {BackupPhase::backup, BackupPhase::write, BackupPhase::verify})
        EXPECT_EQ(job_phase_states(events, phase), "begin step end") << backup_phase_name(phase);
    // The upload's meter counts the blocks sent, of the save's bytes.
    const BackupProgress &last = events.progress.back();
    EXPECT_EQ(last.phase, BackupPhase::verify);
    // Without this flag the loop would pass even if the write phase had sent no end event.
    bool write_ended = false;
    for (const BackupProgress &progress : events.progress)
        if (progress.phase == BackupPhase::write && progress.state == BackupProgress::end) {
            EXPECT_EQ(progress.done, static_cast<long long>(ram_bytes));
            EXPECT_EQ(progress.expected, static_cast<long long>(ram_bytes));
            write_ended = true;
        }
    EXPECT_TRUE(write_ended);
    EXPECT_EQ(errors(), "");
}

TEST_F(BackupWrite, ABackupShortOrMissingStopsTheJobBeforeAnythingIsWritten)
{
    struct Case {
        const char *name;
        long long answer;
        const char *error;
    };
    const Case cases[] = {
        {"short", 1000, "the backup holds 1000 bytes, the save RAM 2048: nothing was written\n"},
        {"silent", 0, "the backup holds 0 bytes, the save RAM 2048: nothing was written\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cart_fresh();
        // Limits the answer to READRAM to 1000 of the 2048 bytes, or to none. Either way the job
        // stops ahead of WRITERAM, as the single command and the untouched 'o's show.
        cart.answer_bytes = c.answer;
        events = JobEvents();
        EXPECT_EQ(run(), BackupExit::failed);
        EXPECT_EQ(cart.commands, std::vector<std::string>{"READRAM"});
        EXPECT_EQ(cart.ram, std::string(ram_bytes, 'o'));
        EXPECT_TRUE(job_files(events, BackupFileRole::backup).empty());
        EXPECT_EQ(errors(), c.error);
        // The folder holds the input alone, so a short backup leaves no partial file behind.
        EXPECT_EQ(dir_names(dir), std::vector<std::string>{"game.sav"});
    }
}

TEST_F(BackupWrite, ADifferenceReadBackIsExitOneWithItsOffsetCountAndTheBackup)
{
    // The run fails only at the comparison, after the backup was stored, so the message can name
    // that file. Both sizes are 2048; the report gives the first offset that differs and how many
    // bytes do.
    cart.flipped_at = 100;
    EXPECT_EQ(run(), BackupExit::failed);
    const std::vector<std::string> backup = job_files(events, BackupFileRole::backup);
    ASSERT_EQ(backup.size(), 1u);
    EXPECT_EQ(file_read(backup[0]), std::string(ram_bytes, 'o'));
    EXPECT_EQ(job_lines(events),
              file + ": verify: BAD the save read back (2048 bytes) differs from what was sent "
                     "(2048 bytes) from offset 100, 2 bytes differ\n");
    EXPECT_EQ(errors(), "the cartridge does not hold what was sent; the save as it was is in " +
                            backup[0] + "\n");
}

TEST_F(BackupWrite, TheCallersStopMidUploadEndsItAndNamesTheBackup)
{
    // The cartridge and the job share this flag by address: one raises it at block 5, the other
    // looks at it during the upload. It has to outlive the run.
    std::atomic<bool> stop{false};
    cart.stop_after_block = &stop;
    cart.stop_block = 5;
    BackupJob job = job_events_job(&events);
    job.stop = &stop;
    EXPECT_EQ(run(job), BackupExit::interrupted);
    const std::vector<std::string> backup = job_files(events, BackupFileRole::backup);
    ASSERT_EQ(backup.size(), 1u);
    // The block that brought the stop went whole; no later one, no read-back.
    EXPECT_EQ(cart.received.size(), 5 * reader_upload_block_size);
    EXPECT_EQ(cart.commands, (std::vector<std::string>{"READRAM", "WRITERAM"}));
    EXPECT_EQ(errors(), "interrupted after 5 blocks: the cartridge's save is only partly written; "
                        "the save as it was is in " +
                            backup[0] + "\n");
    // An interrupted phase still gets its end event, so whoever shows the progress is not left
    // with an open phase.
    EXPECT_EQ(job_phase_states(events, BackupPhase::write), "begin step end");
    EXPECT_EQ(job_lines(events), "");
}

TEST_F(BackupWrite, NoBackupAndNoVerifyLeaveOutTheirReads)
{
    options.no_backup = true;
    EXPECT_EQ(run(), BackupExit::done) << errors();
    EXPECT_EQ(cart.commands, (std::vector<std::string>{"WRITERAM", "READRAM"}));
    EXPECT_TRUE(job_files(events, BackupFileRole::backup).empty());
    EXPECT_EQ(job_phase_states(events, BackupPhase::backup), "");
    EXPECT_EQ(dir_names(dir), std::vector<std::string>{"game.sav"});

    // Nothing read back: a wrong byte goes unseen, as the line says.
    options.no_backup = false;
    options.no_verify = true;
    // The commands below are those of this run alone, so the cartridge is renewed; the wrong byte
    // is planted afterwards, or the renewal would erase it.
    cart_fresh();
    cart.flipped_at = 10;
    events = JobEvents();
    EXPECT_EQ(run(), BackupExit::done) << errors();
    EXPECT_EQ(cart.commands, (std::vector<std::string>{"READRAM", "WRITERAM"}));
    EXPECT_EQ(job_files(events, BackupFileRole::backup).size(), 1u);
    EXPECT_EQ(job_lines(events), file + ": write: OK 32 blocks sent, not read back\n");
    EXPECT_EQ(job_phase_states(events, BackupPhase::verify), "");

    // Neither: the upload alone, and a failure names no backup.
    options.no_backup = true;
    cart_fresh();
    cart.flipped_at = 10;
    // The read-back is on again so that the planted byte is found.
    options.no_verify = false;
    events = JobEvents();
    EXPECT_EQ(run(), BackupExit::failed);
    EXPECT_EQ(errors(), "the cartridge does not hold what was sent; no backup was made\n");
}

TEST_F(BackupWrite, TheConfirmationComesAfterTheChecksAndARefusalSendsNothing)
{
    struct Asked {
        int times = 0;
        std::string file;
        std::string title;
        bool answer = false;
    } asked;
    // The lambda captures nothing; what it needs comes through context, which is the address of
    // the local record set as confirm_context below.
    options.confirm = [](void *context, const ReaderHeader &header, const std::string &named) {
        Asked *asked = static_cast<Asked *>(context);
        ++asked->times;
        asked->file = named;
        asked->title = header.title;
        return asked->answer;
    };
    options.confirm_context = &asked;
    EXPECT_EQ(run(), BackupExit::failed);
    EXPECT_EQ(asked.times, 1);
    EXPECT_EQ(asked.file, file);
    EXPECT_EQ(asked.title, "SAVEGAME");
    // Not even the backup's READRAM has gone out: the question comes ahead of the job's traffic on
    // the port.
    EXPECT_EQ(fake_sent(), "");
    EXPECT_EQ(errors(), "aborted: nothing was written\n");

    // A file the cartridge cannot take is refused before the question.
    file_write(file, save_pattern(ram_bytes / 2));
    events = JobEvents();
    EXPECT_EQ(run(), BackupExit::file);
    EXPECT_EQ(asked.times, 1);
    EXPECT_EQ(errors(), file + " holds 1024 bytes, the cartridge's save RAM 2048; --force writes "
                               "it anyway\n");

    file_write(file, save_pattern(ram_bytes));
    asked.answer = true;
    events = JobEvents();
    EXPECT_EQ(run(), BackupExit::done) << errors();
    EXPECT_EQ(asked.times, 2);
    EXPECT_EQ(cart.ram, save_pattern(ram_bytes));
}

TEST_F(BackupWrite, AClockFooterIsLeftOutAndSaidAsALine)
{
    // MBC3+TIMER+RAM+BATTERY with 8 KiB: the RAM and a 48-byte footer.
    ReaderHeader header = cart_header();
    header.type_code = 0x10;
    header.ram_code = 0x02;
    // The RAM grows with the header's code 0x02 to 8192 bytes; the file written below is 8192 + 48
    // = 8240.
    cart.ram = std::string(8192, 'o');
    const std::string save = save_pattern(8192);
    file_write(file, save + std::string(48, 'c'));
    // run() would pass cart_header(), so this test calls the job itself with the changed header.
    EXPECT_EQ(backup_write_ram(job_events_job(&events), header, options), BackupExit::done)
        << errors();
    EXPECT_EQ(cart.ram, save);
    // The bytes sent are compared as well as the RAM, which shows that the footer did not go out
    // at all.
    EXPECT_EQ(cart.received, save);
    EXPECT_EQ(job_lines(events),
              file + ": clock: INFO the 48-byte clock footer is not written; the reader cannot "
                     "set the clock\n" +
                  file + ": verify: OK the save read back is the 8192 bytes sent\n");
}

} // namespace
