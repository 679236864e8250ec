// What front ends put between a job and their sinks: the tee's order and
// the members it skips, the pace of progress shown, and the report's end
// on a real file in a scratch folder.
#include "backup_sinks.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A member of the tee that writes "NAME:EVENT" into a shared log.
struct Member {
    std::string name;
    // Not owned: members share one log so that the order between them can be seen, and the log has
    // to outlive them.
    std::vector<std::string> *log = nullptr;
};

// The context has to be the Member that member_events stored, since the cast cannot check it.
void member_say(void *context, const std::string &what)
{
    Member *member = static_cast<Member *>(context);
    member->log->push_back(member->name + ":" + what);
}

// The lambdas capture nothing and find their member through the context, so the Member must stay
// in place for as long as the events are in use.
BackupEvents member_events(Member *member)
{
    BackupEvents events;
    events.context = member;
    events.progress = [](void *context, const BackupProgress &progress) {
        member_say(context, "progress " + std::to_string(progress.done));
    };
    events.header = [](void *context, const ReaderHeader &header) {
        member_say(context, "header " + header.title);
    };
    events.line = [](void *context, const CheckLine &line) { member_say(context, "line " + line.check); };
    events.message = [](void *context, const BackupMessage &message) {
        member_say(context, "message " + message.text);
    };
    events.file = [](void *context, const BackupFile &file) { member_say(context, "file " + file.path); };
    events.end = [](void *context, const BackupEnd &end) { member_say(context, "end " + end.verdict); };
    return events;
}

TEST(BackupEventsTee, EveryEventGoesToEachMemberInTheMembersOrder)
{
    std::vector<std::string> log;
    Member first{"first", &log}, second{"second", &log};
    BackupEventsTee tee;
    tee.members = {member_events(&first), member_events(&second)};
    BackupJob job;
    // The tee is passed by address and has its members already; it lives until the test ends,
    // longer than any event is sent.
    job.events = backup_events_tee(&tee);

    BackupProgress progress;
    progress.done = 7;
    backup_progress(job, progress);
    ReaderHeader header;
    header.title = "TITLE";
    backup_header(job, header);
    CheckLine line;
    line.check = "crc32";
    backup_line(job, line);
    backup_note(job, "a note");
    backup_file(job, BackupFileRole::image, "game.gb");
    backup_end(job, BackupExit::failed);
    // Both members hear an event before the next one is sent, so the entries alternate. Two full
    // runs, one after the other, would fail. The failed exit reaches them as the verdict BAD.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "first:progress 7", "second:progress 7", "first:header TITLE",
                       "second:header TITLE", "first:line crc32", "second:line crc32",
                       "first:message a note", "second:message a note", "first:file game.gb",
                       "second:file game.gb", "first:end BAD", "second:end BAD"}));
}

TEST(BackupEventsTee, AMembersNullEventIsSkippedTheOthersStillHearIt)
{
    std::vector<std::string> log;
    Member deaf{"deaf", &log}, heard{"heard", &log};
    // A copy with two events taken out; its context and its other events still work, which is why
    // "deaf" is heard once, for the error.
    BackupEvents partial = member_events(&deaf);
    partial.progress = nullptr;
    partial.end = nullptr;
    BackupEventsTee tee;
    // The middle member has no event set at all, and the one behind it must still be reached.
    tee.members = {partial, BackupEvents(), member_events(&heard)};
    BackupJob job;
    job.events = backup_events_tee(&tee);
    BackupProgress progress;
    progress.done = 3;
    backup_progress(job, progress);
    backup_error(job, "an error");
    backup_end(job, BackupExit::done);
    EXPECT_EQ(log, (std::vector<std::string>{"heard:progress 3", "deaf:message an error",
                                             "heard:message an error", "heard:end OK"}));
}

// The read number defaults to 0, for phases that are not counted in reads.
BackupProgress progress_at(BackupPhase phase, BackupProgress::Step state, double seconds, int read = 0)
{
    BackupProgress progress;
    progress.phase = phase;
    progress.state = state;
    progress.seconds = seconds;
    progress.read = read;
    return progress;
}

TEST(BackupPace, AStepEvery100MsOfAPhaseBeginAndEndAlways)
{
    using P = BackupProgress;
    // The rows are one sequence, not separate cases: whether a row passes depends on those above
    // it, so adding or moving one can change the results below.
    struct Case {
        BackupPhase phase;
        P::Step state;
        double seconds;
        int read;
        bool passes;
    } const cases[] = {
        {BackupPhase::rom, P::begin, 0.0, 1, true},
        {BackupPhase::rom, P::step, 0.01, 1, true},   // the first step
        {BackupPhase::rom, P::step, 0.05, 1, false},  // 40 ms later
        {BackupPhase::rom, P::step, 0.109, 1, false}, // 99 ms after the one shown
        {BackupPhase::rom, P::step, 0.11, 1, true},   // 100 ms
        {BackupPhase::rom, P::step, 0.12, 1, false},
        {BackupPhase::rom, P::end, 0.13, 1, true},    // an end always
        {BackupPhase::rom, P::begin, 0.0, 2, true},   // the next read
        {BackupPhase::rom, P::step, 0.02, 2, true},   // its own count
        {BackupPhase::rom, P::step, 0.03, 2, false},
        {BackupPhase::drain, P::step, 0.031, 0, true}, // another phase, no begin heard
        {BackupPhase::drain, P::step, 0.04, 0, false},
        {BackupPhase::ram, P::step, 0.05, 0, true},
    };
    // One pace for all rows, as it has to remember the last step shown. The step at 0.12 is held
    // back because 0.11 was shown 10 ms before, while the ram step at 0.05 passes 19 ms after the
    // drain's 0.031, as a new phase starts afresh.
    BackupPace pace;
    for (const Case &c : cases)
        EXPECT_EQ(backup_pace_pass(&pace, progress_at(c.phase, c.state, c.seconds, c.read)), c.passes)
            << backup_phase_name(c.phase) << " read " << c.read << " at " << c.seconds;
}

class BackupReportFinish : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch_make(testing::UnitTest::GetInstance()->current_test_info()->name());
        BackupReportSetup setup;
        setup.program = "quorvantil-cli 9.8.7";
        // game.gb itself is not created: its name just places the report beside it, at
        // game.report.txt.
        setup.file = (dir / "game.gb").string();
        setup.fallback = (dir / "fallback.report.txt").string();
        backup_report_begin(&report, setup, 1798706412);
        // The output points at heard, and heard at log. All three are members of the fixture,
        // which GoogleTest builds anew for each test, so the log starts empty.
        output = member_events(&heard);
    }
    void TearDown() override { scratch_remove(dir); }
    std::filesystem::path dir;
    BackupReport report;
    std::vector<std::string> log;
    Member heard{"output", &log};
    BackupEvents output;
};

TEST_F(BackupReportFinish, WritesTheReportWithTheVerdictThenNamesItToTheOutput)
{
    const std::string path = (dir / "game.report.txt").string();
    // The report takes the exit status here, writes itself and hands the status back, as the write
    // succeeded.
    EXPECT_EQ(backup_report_finish(&report, output, BackupExit::failed), BackupExit::failed);
    // The output hears of the report's file and nothing else: no end is passed on to it.
    EXPECT_EQ(log, (std::vector<std::string>{"output:file " + path}));
    const std::string text = file_read(path);
    // The verdict line is 22 characters with its line feed and has to be the last. A text shorter
    // than that would make substr throw.
    EXPECT_EQ(text.substr(text.size() - 22), "verdict: BAD (exit 1)\n") << text;
    // The finishing time comes from the run itself, so the label alone is checked.
    EXPECT_NE(text.find("\nended: "), std::string::npos) << text;
}

TEST_F(BackupReportFinish, AReportThatCannotBeWrittenIsAnErrorAndADoneRunAFileError)
{
    // A folder at the report's own name makes the write fail.
    std::filesystem::create_directory(dir / "game.report.txt");
    const std::string path = (dir / "game.report.txt").string();
    // A done run may not pass for a success when its report is missing, so the status changes to
    // file.
    EXPECT_EQ(backup_report_finish(&report, output, BackupExit::done), BackupExit::file);
    // An ASSERT, because log[0] is read next.
    ASSERT_EQ(log.size(), 1u);
    // rfind from position 0 tests for a prefix. What follows the colon is the reason, which
    // differs between systems.
    EXPECT_EQ(log[0].rfind("output:message can not write the report " + path + ": ", 0), 0u) << log[0];
    // A run that failed already keeps its own status.
    log.clear();
    // The error is still told, once, but interrupted is not overridden by the lesser trouble with
    // the report.
    EXPECT_EQ(backup_report_finish(&report, output, BackupExit::interrupted), BackupExit::interrupted);
    EXPECT_EQ(log.size(), 1u);
}

} // namespace
