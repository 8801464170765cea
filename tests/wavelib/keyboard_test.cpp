#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console.h"
#include "keyboard.h"
#include "system/posix/internal.h"
#include "pty_session.h"
#include "run_program.h"
#include "sjis.h"

namespace {

// Runs body in a child process whose standard input is a pipe holding input
// (closed behind it, unless a signal is to come) and whose standard output
// is collected. With break_after, standard input stays open and the child
// gets SIGINT once its output ends with those bytes.
RunResult run_with_piped_input(const std::function<int()>& body, const std::string& input,
                               const std::string& break_after = "")
{
    RunOptions options;
    options.stdin_data = input;
    options.keep_stdin_open = !break_after.empty();
    options.signal_after_output = break_after;
    options.timeout_seconds = 10;
    return run_in_child(body, options);
}

// Reads count keys and writes each as a number and a blank.
int print_keys(int count)
{
    wave::catch_keyboard_break();
    for (int i = 0; i < count; ++i) {
        wave::write_number(wave::read_key());
        wave::write_text(" ");
    }
    wave::exit_program(0);
}

// Reads one line and writes it between brackets behind its echo.
int print_line()
{
    wave::catch_keyboard_break();
    std::string line = wave::read_line();
    wave::write_text("[" + line + "]");
    wave::exit_program(0);
}

} // namespace

TEST(ScanCodes, EscapeSequencesOfCursorAndFunctionKeys)
{
    struct Case {
        const char* sequence;
        int code;
    };
    const Case cases[] = {
        {"[A", 72},   {"OA", 72},   {"[B", 80},   {"OB", 80},   {"[C", 77},   {"OC", 77},  {"[D", 75},
        {"OD", 75},   {"[H", 71},   {"OH", 71},   {"[1~", 71},  {"[7~", 71},  {"[F", 79},  {"OF", 79},
        {"[4~", 79},  {"[8~", 79},  {"[3~", 83},  {"[2~", 82},  {"[5~", 73},  {"[6~", 81}, {"OP", 59},
        {"OS", 62},   {"[11~", 59}, {"[15~", 63}, {"[17~", 64}, {"[21~", 68}, {"[[A", 59}, {"[[E", 63},
        {"[23~", 133}, {"[24~", 134},
        // Shift, Alt and Ctrl change nothing.
        {"[1;5A", 72}, {"[1;2P", 59}, {"[3;5~", 83}, {"[15;2~", 63},
    };
    for (const Case& c : cases) {
        std::optional<uint8_t> code = wave::system::scan_code_of(c.sequence);
        ASSERT_TRUE(code.has_value()) << c.sequence;
        EXPECT_EQ(c.code, *code) << c.sequence;
    }
    for (const char* unknown : {"[99~", "[Z", "[?1A", "[2A", "[", "O", "[[Z", "Ox", "[16~"})
        EXPECT_FALSE(wave::system::scan_code_of(unknown).has_value()) << unknown;
}

TEST(ReadKey, TerminalKeysWithoutACharacterGiveZeroThenTheirCode)
{
    PtySession session([] { return print_keys(13); });
    ASSERT_TRUE(session.wait_until_raw());
    // Each key arrives in one burst, as a terminal sends it; a sequence that
    // is not known ("[99~") is passed over whole.
    session.type("a\x1b[A\x1bOP\x1b[21~\r\x1b[99~\x1b[3~");
    ASSERT_TRUE(session.wait_for("97 0 72 0 59 0 68 13 0 83 "));
    // ESC with nothing behind it is the Escape key; a byte behind it that
    // starts no sequence (Alt-x) is a key of its own.
    session.type("\x1b");
    ASSERT_TRUE(session.wait_for("0 83 27 "));
    session.type("\x1bx");
    ASSERT_TRUE(session.wait_for("27 27 120 "));
    session.finish();
    EXPECT_EQ(0, session.exit_code);
    EXPECT_EQ("97 0 72 0 59 0 68 13 0 83 27 27 120 ", session.screen());
}

TEST(ReadKey, RawModeKeepsCrAndSignalsAndIsRestoredAtTheEnd)
{
    PtySession session([] { return print_keys(2); });
    ASSERT_TRUE(session.wait_until_raw());
    struct termios raw = session.mode();
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    EXPECT_TRUE(raw.c_lflag & ISIG);
    // Ctrl-@ sends the byte 0, which would otherwise read as the 0 of a key
    // without a character: it is one, with the PC's code 3.
    session.type(std::string("\0", 1));
    ASSERT_TRUE(session.wait_for("0 3 "));
    session.finish();
    EXPECT_EQ(0, session.exit_code);
    EXPECT_TRUE(same_mode(session.initial_mode(), session.mode_at_end));
}

TEST(ReadKey, PipedBytesComeAsTheyAreWithLfAsEnterAndThenEnterForever)
{
    RunResult r = run_with_piped_input([] { return print_keys(11); }, std::string("a\nb\r\x1b[A\0H", 9));
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("97 13 98 13 27 91 65 0 72 13 13 ", r.out);
}

TEST(ReadLine, EditsAndEchoes)
{
    // Standard output is a pipe here, so the line is read as Shift_JIS.
    struct Case {
        const char* name;
        std::string typed;
        std::string echo;
        std::string line;
    };
    const std::string sjis_a = "\x82\xa0";       // あ in Shift_JIS: two columns
    const std::string sjis_half_a = "\xb1";      // ｱ in Shift_JIS: one byte, one column
    const std::string utf8_e = "\xc3\xa9";       // é in UTF-8, ﾃｩ in Shift_JIS
    const std::string two = "\b\b  \b\b", one = "\b \b";
    const Case cases[] = {
        {"plain", "22050\n", "22050\r\n", "22050"},
        {"cr ends it too", "8000\rrest", "8000\r\n", "8000"},
        {"backspace", "12\x7f" "3\x08" "4\n", "12" + one + "3" + one + "4\r\n", "14"},
        {"shift_jis double byte", "1" + sjis_a + "\x08\n", "1" + sjis_a + two + "\r\n", "1"},
        {"shift_jis single byte", "9" + sjis_half_a + "\x08\n", "9" + sjis_half_a + one + "\r\n", "9"},
        {"shift_jis trail in utf8 range", "\xe3\x81\x82\xa0\x08\n", "\xe3\x81\x82\xa0" + two + "\r\n", "\xe3\x81"},
        {"utf8 bytes are two half-width characters", "1" + utf8_e + "\x7f\n", "1" + utf8_e + one + "\r\n",
         "1\xc3"},
        {"backspace on empty line", "\x7f\x08x\n", "x\r\n", "x"},
        {"escape clears", "ab" + sjis_a + "\x1b" "d\n", "ab" + sjis_a + "\b\b\b\b    \b\b\b\bd\r\n", "d"},
        {"control bytes ignored", "a\x01\tb\x1a\n", "ab\r\n", "ab"},
        // A pipe gets a byte of no character as it was typed, and so does
        // the line; a lead byte that Enter cuts off stays in it.
        {"byte of no character", "1\x80" "2\xfd\n", "1\x80" "2\xfd\r\n", "1\x80" "2\xfd"},
        {"lead byte open at enter", "22050\x82\n", "22050\x82\r\n", "22050\x82"},
        {"lead byte open at the end of input", "1\x82", "1\x82\r\n", "1\x82"},
        {"lead byte taken back", "1\x82\x7f" "2\n", "12\r\n", "12"},
        {"end of input ends it", "12", "12\r\n", "12"},
        {"nothing at all", "", "\r\n", ""},
        {"at most 126 bytes", std::string(130, '7') + "\n", std::string(126, '7') + "\r\n", std::string(126, '7')},
    };
    for (const Case& c : cases) {
        RunResult r = run_with_piped_input(print_line, c.typed);
        EXPECT_EQ(0, r.exit_code) << c.name;
        EXPECT_EQ(c.echo + "[" + c.line + "]", r.out) << c.name;
    }
}

TEST(ReadLine, OnATerminalTheLineFollowsTheKeysEncoding)
{
    struct Case {
        const char* name;
        const char* locale;
        std::string typed;
        std::string echo;
        std::string line;
    };
    const std::string utf8_a = "\xe3\x81\x82";   // あ in UTF-8: two columns
    const std::string utf8_e = "\xc3\xa9";       // é in UTF-8: one column
    const std::string sjis_a = "\x82\xa0";
    const std::string two = "\b\b  \b\b", one = "\b \b";
    const Case cases[] = {
        {"utf8 wide", "C.UTF-8", "1" + utf8_a + "\x7f" "2\r", "1" + utf8_a + two + "2\r\n", "12"},
        {"utf8 narrow", "C.UTF-8", utf8_e + "\x7f\r", utf8_e + one + "\r\n", ""},
        // Bytes that form no UTF-8 character are a "?" each, one column.
        {"shift_jis bytes on a utf8 terminal", "C.UTF-8", "1" + sjis_a + "\x08\r", "1??" + one + "\r\n", "1?"},
        // A character is echoed once it is whole; one that breaks off is
        // dropped by Backspace unseen.
        {"an unfinished character", "C.UTF-8", "1\xe3\x81\x7f" "2\r", "12\r\n", "12"},
        // On a terminal such a byte shows as "?", a lead byte that Enter
        // cuts off as well, byte by byte, in both encodings.
        {"a byte of no character on a shift_jis terminal", "C", "1\x80" "2\r", "1?2\r\n", "1?2"},
        {"a lead byte open at enter on a shift_jis terminal", "C", "22050\x82\r", "22050?\r\n", "22050?"},
        {"a character open at enter on a utf8 terminal", "C.UTF-8", "1\xe3\x81\r", "1??\r\n", "1??"},
        {"escape clears a wide character", "C.UTF-8", "ab" + utf8_a + "\x1b" "d\r",
         "ab" + utf8_a + "\b\b\b\b    \b\b\b\bd\r\n", "d"},
        {"shift_jis locale", "C", "1" + utf8_e + "\x7f\r", "1" + utf8_e + one + "\r\n", "1\xc3"},
    };
    for (const Case& c : cases) {
        PtySession session(print_line, c.locale);
        ASSERT_TRUE(session.wait_until_raw()) << c.name;
        session.type(c.typed);
        session.finish();
        EXPECT_EQ(0, session.exit_code) << c.name;
        EXPECT_EQ(as_on_terminal(c.echo + "[" + c.line + "]"), session.screen()) << c.name;
    }
}

TEST(ReadLine, TerminalCursorKeysAndLoneEscape)
{
    PtySession session(print_line);
    ASSERT_TRUE(session.wait_until_raw());
    session.type("80\x1b[D\x1b[H");
    session.type("999");
    ASSERT_TRUE(session.wait_for("80999"));
    session.type("\x1b");
    ASSERT_TRUE(session.wait_for("80999\b\b\b\b\b     \b\b\b\b\b"));
    session.type("8000\r");
    session.finish();
    EXPECT_EQ(0, session.exit_code);
    EXPECT_EQ(as_on_terminal("80999\b\b\b\b\b     \b\b\b\b\b8000\r\n[8000]"), session.screen());
}

TEST(KeyboardBreak, ActedOnAtTheNextWriteOrEnd)
{
    struct Case {
        const char* name;
        std::function<int()> body;
        std::string out;
    };
    const Case cases[] = {
        {"next write",
         [] {
             wave::catch_keyboard_break();
             wave::write_text("before ");
             std::raise(SIGINT);
             wave::write_text("after");
             return 0;
         },
         "before ^C\r\n"},
        {"program end",
         []() -> int {
             wave::catch_keyboard_break();
             std::raise(SIGINT);
             wave::exit_program(0);
         },
         "^C\r\n"},
        {"key wait",
         [] {
             wave::catch_keyboard_break();
             std::raise(SIGINT);
             wave::flush_console();
             wave::read_key();
             wave::write_text("key read");
             return 0;
         },
         "^C\r\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_with_piped_input(c.body, "y");
        EXPECT_EQ(255, r.exit_code) << c.name;
        EXPECT_EQ(c.out, r.out) << c.name;
    }
}

TEST(KeyboardBreak, CutsAWaitOnAPipeShort)
{
    // The pipe stays open and empty: only the break ends the wait.
    RunResult r = run_with_piped_input(
        [] {
            wave::catch_keyboard_break();
            wave::write_text("waiting ");
            wave::read_line();
            return 0;
        },
        "", "waiting ");
    EXPECT_EQ(255, r.exit_code);
    EXPECT_EQ("waiting ^C\r\n", r.out);
}

TEST(KeyboardBreak, DropsKeysTypedAheadOnATerminal)
{
    PtySession session([] {
        wave::catch_keyboard_break();
        wave::write_number(wave::read_key());
        wave::flush_console();
        // Waits, without reading, until more has been typed, then breaks.
        struct pollfd p {STDIN_FILENO, POLLIN, 0};
        ::poll(&p, 1, 10000);
        std::raise(SIGINT);
        wave::write_text("not shown");
        return 0;
    });
    ASSERT_TRUE(session.wait_until_raw());
    session.type("a");
    ASSERT_TRUE(session.wait_for("97"));
    session.type("bcd");
    session.finish();
    EXPECT_EQ(255, session.exit_code);
    EXPECT_EQ(as_on_terminal("97^C\r\n"), session.screen());
    EXPECT_TRUE(same_mode(session.initial_mode(), session.mode_at_end));
    EXPECT_EQ("", session.unread_input());
}

TEST(ReadKey, FailedWriteAfterRawModeStillRestoresTheTerminal)
{
    PtySession session([]() -> int {
        wave::catch_keyboard_break();
        wave::read_key();
        ::close(STDOUT_FILENO);
        wave::write_text("lost");
        wave::exit_program(0);
    });
    ASSERT_TRUE(session.wait_until_raw());
    session.type("a");
    session.finish();
    EXPECT_EQ(EBADF, session.exit_code);
    EXPECT_TRUE(same_mode(session.initial_mode(), session.mode_at_end));
}
