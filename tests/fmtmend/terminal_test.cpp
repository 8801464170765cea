// FMTMEND on a pseudo-terminal, for what only a terminal shows: single keys
// without Enter, cursor and function keys, line editing, the break, and the
// terminal's mode put back on every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "fault_line.h"
#include "pty_session.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// Each of these sequences starts with the same byte, 1Bh, that the Escape key sends alone, so the
// program can tell them apart only by what follows and how soon.
const std::string up_key = "\x1b[A";
const std::string left_key = "\x1b[D";
const std::string f1_key = "\x1bOP";

class FmtmendTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data size matches the 2000 sample bytes; only the riff size of 0 makes the file
        // corrupt, which is what brings up the update question.
        HeaderFields source = consistent_header(44100, 16, 2, 2000);
        source.riff_size = 0;
        bytes = wav_file(source, 2000, 11);
        write_file(dir.file("X.WAV"), bytes);
    }

    // Starts FMTMEND on name and waits at the update question, in raw mode.
    std::unique_ptr<PtySession> start(const std::string& name = "X.WAV")
    {
        // The checks here are EXPECT, since gtest's ASSERT macros cannot be used in a function
        // that returns a value; a failed wait is recorded and the test runs on.
        auto session = std::make_unique<PtySession>(program_path("fmtmend"), std::vector<std::string>{name},
                                                    dir.path());
        EXPECT_TRUE(session->wait_for(update_question));
        // The question can be on the screen before the mode has changed; a key typed that early
        // would be echoed by the terminal and held until Enter.
        EXPECT_TRUE(session->wait_until_raw());
        return session;
    }

    TempDir dir;
    std::string bytes;
    const std::string update_question = sjis("更新しますか？ (y/else): ");
    const std::string rate_question = sjis("周波数は？(現在44100Hz) : ");
    const std::string width_question = sjis_line("8bitに変更しますか？(現在16bit) : (Y/else)");
    const std::string channel_question = sjis_line("モノラルデータに変更しますか？(現在ステレオ) : (Y/else)");
    // Has to stay below update_question: members are initialised in the order of their
    // declaration.
    const std::string intro = sjis_lines({"このファイルは不正です.", ""}) + update_question;
};

} // namespace

TEST_F(FmtmendTerminal, RepairsWithSingleKeysAndAnEditedLine)
{
    auto session = start();
    struct termios raw = session->mode();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
    // With ICRNL off, Enter arrives as a carriage return, which is why the tests type \r and not
    // \n.
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    // ISIG stays on, so the terminal still turns Ctrl-C into SIGINT instead of passing on a byte
    // 03h.
    EXPECT_TRUE(raw.c_lflag & ISIG);

    session->type("y"); // no Enter
    ASSERT_TRUE(session->wait_for(rate_question));
    // Backspace takes the 9 and the 0 replaces it: 22059, 2205, 22050. The literal is split
    // because "\x7f0" would be read as one longer hex escape.
    session->type("22059\x7f" "0\r");
    ASSERT_TRUE(session->wait_for(as_on_terminal(width_question)));
    // A cursor key is a no, and none of its bytes is left for the next
    // question.
    session->type(up_key);
    ASSERT_TRUE(session->wait_for(as_on_terminal(channel_question)));
    session->type("y");
    session->finish();

    EXPECT_EQ(0, session->exit_code);
    // Backspace shows as "\b \b": back one column, a space over the 9, and back again.
    EXPECT_EQ(as_on_terminal(intro + "\r\n" + rate_question + "22059\b \b0\r\n" + width_question + channel_question),
              session->screen());
    EXPECT_TRUE(same_mode(session->initial_mode(), session->mode_at_end));
    std::string copy = read_file(dir.file("X.WA_"));
    HeaderFields h = parse_header_bytes(copy);
    EXPECT_EQ(22050u, h.sample_rate);
    // Still 16 bits because the cursor key declined the width change, while the y made the copy
    // mono.
    EXPECT_EQ(16, h.bits_per_sample);
    EXPECT_EQ(1, h.channels);
    EXPECT_EQ(bytes.substr(44), copy.substr(44));
    EXPECT_EQ(bytes, read_file(dir.file("X.WAV")));
}

TEST_F(FmtmendTerminal, EscapeClearsTheRateLineAndCursorKeysAreIgnoredThere)
{
    auto session = start();
    session->type("y");
    ASSERT_TRUE(session->wait_for(rate_question));
    session->type("999");
    ASSERT_TRUE(session->wait_for(rate_question + "999"));
    session->type("\x1b"); // alone: the Escape key once the short wait is over
    // Three steps back, three spaces over 999, three steps back. Waiting for this also makes sure
    // the Escape was taken as a key of its own before more bytes follow it.
    ASSERT_TRUE(session->wait_for("999\b\b\b   \b\b\b"));
    // The digits on both sides of the two ignored keys join to 8000. The first \r ends the rate
    // line, the other two answer the width and channel questions.
    session->type("80" + left_key + f1_key + "00\r\r\r");
    session->finish();
    EXPECT_EQ(0, session->exit_code);
    EXPECT_EQ(8000u, parse_header_bytes(read_file(dir.file("X.WA_"))).sample_rate);
}

TEST_F(FmtmendTerminal, FunctionKeyAtTheUpdateQuestionIsANo)
{
    auto session = start();
    session->type(f1_key);
    session->finish();
    EXPECT_EQ(0, session->exit_code);
    EXPECT_EQ(as_on_terminal(intro + "\r\n"), session->screen());
    EXPECT_FALSE(file_exists(dir.file("X.WA_")));
    EXPECT_TRUE(same_mode(session->initial_mode(), session->mode_at_end));
}

TEST_F(FmtmendTerminal, BreakEndsWithCaretCAnd255)
{
    struct Case {
        const char* name;
        std::string typed_before;
        std::string screen_before;
    };
    // In the last case the \r enters an empty rate line and the n answers the width question,
    // which leaves the run at the channel question.
    const Case cases[] = {
        {"at the update question", "", intro},
        {"in the rate line", "y12", intro + "\r\n" + rate_question + "12"},
        {"at the channel question", "y\rn", intro + "\r\n" + rate_question + "\r\n" + width_question +
                                                 channel_question},
    };
    for (const Case& c : cases) {
        auto session = start();
        session->type(c.typed_before);
        // The break must fall at the intended question, so the whole screen up to it has to be
        // there first.
        ASSERT_TRUE(session->wait_for(as_on_terminal(c.screen_before))) << c.name;
        session->type("\x03"); // Ctrl-C
        session->finish();
        // An exit code, not an end by signal: the program handles the break itself, unlike the
        // signals in the next test.
        EXPECT_EQ(255, session->exit_code) << c.name;
        EXPECT_EQ(as_on_terminal(c.screen_before + "^C\r\n"), session->screen()) << c.name;
        EXPECT_TRUE(same_mode(session->initial_mode(), session->mode_at_end)) << c.name;
        EXPECT_FALSE(file_exists(dir.file("X.WA_"))) << c.name;
    }
}

TEST_F(FmtmendTerminal, TerminatingSignalRestoresTheModeAndStillEndsTheProgram)
{
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
        auto session = start();
        ::kill(session->pid(), signal_number);
        session->finish();
        EXPECT_EQ(signal_number, session->signal) << signal_number;
        EXPECT_TRUE(same_mode(session->initial_mode(), session->mode_at_end)) << signal_number;
    }
}

TEST_F(FmtmendTerminal, RawModeComesBackWhenTheProgramIsContinued)
{
    auto session = start();
    // What a shell does while the program is stopped: its own mode back.
    session->set_mode(session->initial_mode());
    ::kill(session->pid(), SIGCONT);
    // The mode set above is not raw, so this wait can succeed only if the program itself sets raw
    // mode again on SIGCONT.
    ASSERT_TRUE(session->wait_until_raw());
    session->type("n");
    session->finish();
    EXPECT_EQ(0, session->exit_code);
    EXPECT_EQ(as_on_terminal(intro + "\r\n"), session->screen());
}

TEST_F(FmtmendTerminal, FatalErrorAfterTheDialogueRestoresTheMode)
{
    // The source already bears the name its copy would get, so the repair must fail, but only
    // after the yes.
    write_file(dir.file("X.WA_"), bytes);
    auto session = start("X.WA_");
    session->type("y");
    session->finish();
    EXPECT_EQ(1, session->exit_code);
    // The line on standard error reaches the same terminal.
    EXPECT_EQ(as_on_terminal(intro + "\r\n" + sjis_line("エラーが発生しました.") +
                             fault_line("X.WA_", reason_output_is_source)),
              session->screen());
    EXPECT_TRUE(same_mode(session->initial_mode(), session->mode_at_end));
    EXPECT_EQ(bytes, read_file(dir.file("X.WA_")));
}
