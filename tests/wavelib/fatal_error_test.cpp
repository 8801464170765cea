// The library's exits and console writes, each run in a child process whose
// standard output the test reads; a body that returns exits with 200.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "fatal_error.h"
#include "run_program.h"
#include "sjis.h"

namespace {

// Each body ends in return 200, so exit code 1 shows that fatal_error itself ended the process
// instead of coming back.
TEST(FatalError, WritesTheMessageAndExitsWith1)
{
    RunResult r = run_in_child([] {
        wave::fatal_error();
        return 200;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, sjis_line("エラーが発生しました."));
    EXPECT_EQ(r.out.size(), 23u); // 21 bytes of message, then CR LF
}

// No end_line follows "open ", so the message continues that unfinished line. Both the finished
// and the unfinished text must be out, in order, before the process ends.
TEST(FatalError, LinesWrittenBeforeItStayOut)
{
    RunResult r = run_in_child([] {
        wave::write_text("first");
        wave::end_line();
        wave::write_text("open ");
        wave::fatal_error();
        return 200;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "first\r\nopen " + sjis_line("エラーが発生しました."));
}

// INT32_MIN has no positive counterpart in 32 bits, so a conversion that merely negates the number
// would fail on it.
TEST(Console, WritesNumbersInDecimalWithoutPadding)
{
    RunResult r = run_in_child([] {
        for (int32_t n : {-5, 0, 7, 2147483647, INT32_MIN}) {
            wave::write_number(n);
            wave::write_text("|");
        }
        wave::end_line();
        wave::exit_program(wave::exit_success);
        return 200;
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "-5|0|7|2147483647|-2147483648|\r\n");
}

// The explicit length 5 keeps the leading NUL, at which a plain literal would end. The LF must
// arrive alone, without a CR put before it.
TEST(Console, WritesBytesAsTheyAreAndEndsWithTheCode)
{
    const std::string bytes("\0\x81\x40\xff\n", 5);
    RunResult r = run_in_child([&bytes] {
        wave::write_text(bytes);
        wave::exit_program(37);
        return 200;
    });
    EXPECT_EQ(r.exit_code, 37);
    EXPECT_EQ(r.out, bytes);
}

// The lines come to 128890 bytes, 88890 digits and 20000 CR LF pairs, so exit_program must not
// lose output that is still held back.
TEST(Console, LongOutputArrivesWhole)
{
    RunResult r = run_in_child([] {
        for (int i = 0; i < 20000; ++i) {
            wave::write_number(i);
            wave::end_line();
        }
        wave::exit_program(wave::exit_success);
        return 200;
    });
    std::string expected;
    for (int i = 0; i < 20000; ++i)
        expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
}

} // namespace
