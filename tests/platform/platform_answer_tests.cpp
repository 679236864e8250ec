// The user's answer on a real pipe: each case runs the reader in a child
// process whose standard input and output are pipes, with the real
// interrupt handler, so an interruption ends the child as it ends a program.
#include "e2e_support.h"
#include "platform_answer.h"
#include "platform_interrupt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using std::chrono::seconds;

constexpr char prompt[] = "?";
constexpr char interrupted[] = "stopped\n";

int report_fd = -1; // the child's report of each answer, and of a release

// Runs in the interrupt handler: write() only, to the descriptor the
// caller's context names.
void report_release(void *context)
{
    constexpr char text[] = "release;";
    ssize_t put = write(*static_cast<const int *>(context), text, sizeof text - 1);
    (void)put;
}

void report_answer(int answer)
{
    const std::string text = std::to_string(answer) + ";";
    fd_write_all(report_fd, text);
}

enum class Interruption { none, before_the_wait, during_the_wait, after_the_answer };

struct AnswerRun {
    std::string reported; // "121;" per answer, "release;" for a release
    std::string shown;    // the child's standard output
    int status = -1;      // its exit status
};

// Starts a child that prompts and reads `reads` answers from a pipe.  The
// input goes in only once the first prompt is out, so a prompt still held
// in stdout's buffer while the read waits shows as a missing prompt.
AnswerRun answers_of(const std::string &input, int reads,
                     Interruption interruption = Interruption::none)
{
    int in[2], out[2], report[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(report) != 0)
        return {};
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        close(report[0]);
        report_fd = report[1];
        if (interruption != Interruption::none)
            platform_interrupt_install();
        if (interruption == Interruption::before_the_wait)
            std::raise(SIGINT);
        for (int read = 0; read < reads; ++read) {
            std::fputs(prompt, stdout);
            report_answer(platform_answer_letter(report_release, &report_fd, interrupted));
        }
        if (interruption == Interruption::after_the_answer) {
            std::raise(SIGINT);
            if (platform_interrupt_requested())
                fd_write_all(report_fd, "flag;");
        }
        _exit(0);
    }
    close(in[0]);
    close(out[1]);
    close(report[1]);
    AnswerRun run;
    bool prompted = fd_read_until(out[0], &run.shown, prompt, seconds(10));
    if (prompted && interruption == Interruption::during_the_wait)
        kill(pid, SIGINT);
    if (interruption == Interruption::before_the_wait ||
        interruption == Interruption::during_the_wait) {
        // The child may have ended already: its input then goes nowhere.
        std::signal(SIGPIPE, SIG_IGN);
        ssize_t put = write(in[1], input.data(), input.size());
        (void)put;
    } else {
        fd_write_all(in[1], input);
    }
    close(in[1]);
    while (fd_read_some(report[0], &run.reported, 10000)) {
    }
    while (fd_read_some(out[0], &run.shown, 10000)) {
    }
    close(report[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!prompted)
        run.shown += "[no prompt before the read]";
    return run;
}

std::string reported_answers(const std::vector<int> &answers)
{
    std::string text;
    for (int answer : answers)
        text += std::to_string(answer) + ";";
    return text;
}

struct AnswerCase {
    const char *name;
    std::string input;
    std::vector<int> answers; // one read per answer
};

std::ostream &operator<<(std::ostream &out, const AnswerCase &answer_case)
{
    return out << answer_case.name;
}

class PlatformAnswer : public testing::TestWithParam<AnswerCase> {};

// Each answer is the first character of its line, the rest of the line is
// gone before the next read, and the release is not called.
TEST_P(PlatformAnswer, EachReadGivesTheFirstCharacterOfItsLine)
{
    const AnswerCase &answer_case = GetParam();
    AnswerRun run = answers_of(answer_case.input, static_cast<int>(answer_case.answers.size()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.reported, reported_answers(answer_case.answers));
    EXPECT_EQ(run.shown, std::string(answer_case.answers.size(), prompt[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PlatformAnswer,
    testing::Values(
        AnswerCase{"yes", "y\n", {'y'}},
        AnswerCase{"first_character_of_a_longer_line", "yes please\n", {'y'}},
        AnswerCase{"upper_case_as_typed", "Y\n", {'Y'}},
        AnswerCase{"empty_line_is_its_line_feed", "\n", {'\n'}},
        AnswerCase{"end_of_input_at_once_and_after", "", {EOF, EOF}},
        AnswerCase{"last_line_without_its_end", "n", {'n', EOF}},
        AnswerCase{"rest_of_the_first_line_dropped", "x\ny\n", {'x', 'y'}},
        AnswerCase{"carriage_return_dropped_with_its_line", "y\r\nn\n", {'y', 'n'}},
        AnswerCase{"long_line_dropped_whole", std::string(10000, 'q') + "\ny\n", {'q', 'y'}}),
    [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

std::ostream &operator<<(std::ostream &out, Interruption interruption)
{
    switch (interruption) {
    case Interruption::none:
        return out << "none";
    case Interruption::before_the_wait:
        return out << "before_the_wait";
    case Interruption::during_the_wait:
        return out << "during_the_wait";
    case Interruption::after_the_answer:
        break;
    }
    return out << "after_the_answer";
}

class PlatformAnswerInterrupted : public testing::TestWithParam<Interruption> {};

// An interruption before or during the wait releases, prints its text after
// the prompt and ends the program there: no answer is taken.
TEST_P(PlatformAnswerInterrupted, ReleasesPrintsAndEnds)
{
    AnswerRun run = answers_of("y\n", 1, GetParam());
    EXPECT_EQ(run.status, PLATFORM_INTERRUPT_STATUS);
    EXPECT_EQ(run.reported, "release;");
    EXPECT_EQ(run.shown, std::string(prompt) + interrupted);
}

INSTANTIATE_TEST_SUITE_P(Interruptions, PlatformAnswerInterrupted,
                         testing::Values(Interruption::before_the_wait,
                                         Interruption::during_the_wait),
                         testing::PrintToStringParamName());

// Once the answer is in, the wait is over: an interruption only raises the
// flag, for the loops to stop on and clean up.
TEST(PlatformAnswerInterruptedLater, OnlyRaisesTheFlag)
{
    AnswerRun run = answers_of("y\n", 1, Interruption::after_the_answer);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.reported, reported_answers({'y'}) + "flag;");
    EXPECT_EQ(run.shown, prompt);
}

} // namespace
