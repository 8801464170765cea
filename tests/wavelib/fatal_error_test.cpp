// The library's exits and console writes, each run in a child process whose
// standard output the test reads.
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console.h"
#include "fatal_error.h"
#include "sjis.h"

namespace {

struct ChildResult {
    int exit_code = -1;
    int signal = 0;
    std::string out;
};

// Runs body in a forked child with standard output on a pipe. The body is
// expected to end the child itself; one that returns exits with 200.
ChildResult run_in_child(const std::function<void()>& body)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(nullptr); // nothing buffered by the test may reach the child's output
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(out[0]);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[1]);
        body();
        _exit(200);
    }
    ::close(out[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

TEST(FatalError, WritesTheMessageAndExitsWith1)
{
    ChildResult r = run_in_child([] { wave::fatal_error(); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, sjis_line("エラーが発生しました."));
    EXPECT_EQ(r.out.size(), 23u); // 21 bytes of message, then CR LF
}

TEST(FatalError, LinesWrittenBeforeItStayOut)
{
    ChildResult r = run_in_child([] {
        wave::write_text("first");
        wave::end_line();
        wave::write_text("open ");
        wave::fatal_error();
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "first\r\nopen " + sjis_line("エラーが発生しました."));
}

TEST(Console, WritesNumbersInDecimalWithoutPadding)
{
    ChildResult r = run_in_child([] {
        for (int32_t n : {-5, 0, 7, 2147483647, INT32_MIN}) {
            wave::write_number(n);
            wave::write_text("|");
        }
        wave::end_line();
        wave::exit_program(wave::exit_success);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "-5|0|7|2147483647|-2147483648|\r\n");
}

TEST(Console, WritesBytesAsTheyAreAndEndsWithTheCode)
{
    const std::string bytes("\0\x81\x40\xff\n", 5);
    ChildResult r = run_in_child([&bytes] {
        wave::write_text(bytes);
        wave::exit_program(37);
    });
    EXPECT_EQ(r.exit_code, 37);
    EXPECT_EQ(r.out, bytes);
}

TEST(Console, LongOutputArrivesWhole)
{
    ChildResult r = run_in_child([] {
        for (int i = 0; i < 20000; ++i) {
            wave::write_number(i);
            wave::end_line();
        }
        wave::exit_program(wave::exit_success);
    });
    std::string expected;
    for (int i = 0; i < 20000; ++i)
        expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
}

} // namespace
