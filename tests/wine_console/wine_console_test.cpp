// FMTMEND.EXE on a console under wine. Wine gives a program started on a
// terminal a console of its own, with real key events, and re-draws the
// screen with escape sequences of its own: the tests compare the screen's
// text, never its bytes. Each run goes through CONPROBE.EXE, which shows the
// console's input mode before and after the program and its exit code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fmtmend/expected_screens.h"
#include "pty_session.h"
#include "screen_text.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// The screen's text without the lines wine itself writes to the terminal
// ("wine: Unhandled page fault ... starting debugger..." when one of its own
// service processes fails on a loaded machine): they are none of the
// program's output.
std::string without_wine_diagnostics(const std::string& text)
{
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 6, "wine: ") != 0)
            kept.append(text, at, next - at);
        at = next;
    }
    return kept;
}

std::string lines(std::initializer_list<std::string_view> list)
{
    std::string out;
    for (auto line : list)
        out += std::string(line) + "\n";
    return out;
}

// Lines ended with CR LF, as the screen's text shows them.
std::string screen_lines_of(std::string bytes)
{
    std::string out;
    for (char c : bytes)
        if (c != '\r')
            out.push_back(c);
    return out;
}

const std::string up_key = "\x1b[A";
const std::string f1_key = "\x1bOP";
const std::string backspace_key = "\x7f";
const std::string ctrl_c = "\x03";
const std::string escape_key = "\x1b";

class FmtmendConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeaderFields source = consistent_header(44100, 16, 2, 2000);
        source.riff_size = 0;
        write_file(dir.file("X.WAV"), wav_file(source, 2000, 11));
    }

    // FMTMEND.EXE through the probe, on a terminal of a UTF-8 locale.
    std::unique_ptr<PtySession> start(const std::vector<std::string>& args)
    {
        std::vector<std::string> line = {WAVE_PROBE, std::string(WAVE_EXE_DIR) + "/FMTMEND.EXE"};
        line.insert(line.end(), args.begin(), args.end());
        return std::make_unique<PtySession>(WAVE_WINE, line, dir.path(), "C.UTF-8");
    }

    // Waits until the screen's text holds text: the screen is read a second
    // at a time (for bytes that never come) and its text looked at. On
    // failure the message shows the whole screen, so that the log tells what
    // ended the session or what it showed instead.
    static ::testing::AssertionResult wait_text(PtySession& session, const std::string& text, int seconds = 30)
    {
        for (int i = 0; i < seconds; ++i) {
            if (screen_text(session.screen()).find(text) != std::string::npos)
                return ::testing::AssertionSuccess();
            if (session.finished)
                break;
            session.wait_for("\x01", 1);
        }
        if (screen_text(session.screen()).find(text) != std::string::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited for \"" << text << "\"" << screen_report(session);
    }

    // Waits until the screen's text no longer holds text, as wait_text waits
    // for it to come.
    static ::testing::AssertionResult wait_cleared(PtySession& session, const std::string& text, int seconds = 30)
    {
        for (int i = 0; i < seconds; ++i) {
            if (screen_text(session.screen()).find(text) == std::string::npos)
                return ::testing::AssertionSuccess();
            if (session.finished)
                break;
            session.wait_for("\x01", 1);
        }
        if (screen_text(session.screen()).find(text) == std::string::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited for \"" << text << "\" to go" << screen_report(session);
    }

    // Types keys once the console reads key by key. Wine keeps the terminal
    // cooked, echoing and with its own Ctrl-C, until the program's first key
    // wait, a few milliseconds after the prompt is drawn: a key typed before
    // then is echoed by the terminal or taken as a signal.
    static ::testing::AssertionResult type_keys(PtySession& session, const std::string& keys)
    {
        if (!session.wait_until_raw(30))
            return ::testing::AssertionFailure() << "the terminal never went raw" << screen_report(session);
        session.type(keys);
        return ::testing::AssertionSuccess();
    }

    static std::string screen_report(const PtySession& session)
    {
        std::string report = session.finished ? "; the session ended" : "; the session still ran";
        if (session.finished)
            report += " with exit code " + std::to_string(session.exit_code) + " (signal " +
                      std::to_string(session.signal) + ")";
        return report + "; its screen:\n" + screen_text(session.screen()) + "\n(bytes: " +
               ::testing::PrintToString(session.screen()) + ")";
    }

    // The probe's first line, the program's screen, the probe's last line.
    static void expect_run(PtySession& session, const std::string& program_screen, int exit_code)
    {
        session.finish(60);
        ASSERT_TRUE(session.finished) << screen_report(session);
        std::string text = without_wine_diagnostics(screen_text(session.screen()));
        std::size_t first_end = text.find('\n');
        ASSERT_NE(std::string::npos, first_end) << text;
        std::string before = text.substr(0, first_end);
        ASSERT_EQ(0u, before.rfind("mode ", 0)) << text;
        std::string after = before + " exit " + std::to_string(exit_code) + "\n";
        EXPECT_EQ(before + "\n" + program_screen + after, text);
    }

    TempDir dir;
    const std::string intro = lines({"このファイルは不正です.", ""}) + "更新しますか？ (y/else): ";
    const std::string width_question = "8bitに変更しますか？(現在16bit) : (Y/else)";
    const std::string channel_question = "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)";
};

} // namespace

TEST_F(FmtmendConsole, TheUsageScreenReadsRightThroughTheConsole)
{
    auto session = start({});
    expect_run(*session, screen_lines_of(fmtmend_usage_screen(utf8)), 1);
}

TEST_F(FmtmendConsole, RepairsWithKeysAKeyWithoutACharacterAndAnEditedRateLine)
{
    auto session = start({"X.WAV"});
    ASSERT_TRUE(wait_text(*session, "(y/else):"));
    ASSERT_TRUE(type_keys(*session, "y"));
    ASSERT_TRUE(wait_text(*session, "44100Hz) :"));
    // A full-width digit, a double-byte character of code page 932 that
    // Backspace takes back whole; "21", the 1 taken back; then "2050".
    ASSERT_TRUE(type_keys(*session, "２"));
    ASSERT_TRUE(wait_text(*session, "Hz) : ２"));
    ASSERT_TRUE(type_keys(*session, backspace_key));
    ASSERT_TRUE(type_keys(*session, "21"));
    ASSERT_TRUE(wait_text(*session, "Hz) : 21"));
    ASSERT_TRUE(type_keys(*session, backspace_key));
    ASSERT_TRUE(type_keys(*session, "2050"));
    ASSERT_TRUE(wait_text(*session, "Hz) : 22050"));
    ASSERT_TRUE(type_keys(*session, "\r"));
    ASSERT_TRUE(wait_text(*session, width_question));
    // Up: a key without a character, so not a yes.
    ASSERT_TRUE(type_keys(*session, up_key));
    ASSERT_TRUE(wait_text(*session, channel_question));
    ASSERT_TRUE(type_keys(*session, "y"));
    expect_run(*session,
               intro + "\n" + "周波数は？(現在44100Hz) : 22050\n" + lines({width_question, channel_question}), 0);

    HeaderFields h = parse_header_bytes(read_file(dir.file("X.WA_")));
    EXPECT_EQ(22050u, h.sample_rate);
    EXPECT_EQ(16, h.bits_per_sample);
    EXPECT_EQ(1, h.channels);
    EXPECT_EQ(44100u, h.byte_rate);
}

// Esc takes back the whole rate line typed so far; the console gives it as
// its virtual key without a character.
TEST_F(FmtmendConsole, EscClearsTheRateLine)
{
    auto session = start({"X.WAV"});
    ASSERT_TRUE(wait_text(*session, "(y/else):"));
    ASSERT_TRUE(type_keys(*session, "y"));
    ASSERT_TRUE(wait_text(*session, "44100Hz) :"));
    ASSERT_TRUE(type_keys(*session, "22050"));
    ASSERT_TRUE(wait_text(*session, "Hz) : 22050"));
    ASSERT_TRUE(type_keys(*session, escape_key));
    ASSERT_TRUE(wait_cleared(*session, "Hz) : 22050"));
    ASSERT_TRUE(type_keys(*session, "8000"));
    ASSERT_TRUE(wait_text(*session, "Hz) : 8000"));
    ASSERT_TRUE(type_keys(*session, "\r"));
    ASSERT_TRUE(wait_text(*session, width_question));
    ASSERT_TRUE(type_keys(*session, "n"));
    ASSERT_TRUE(wait_text(*session, channel_question));
    ASSERT_TRUE(type_keys(*session, "n"));
    expect_run(*session,
               intro + "\n" + "周波数は？(現在44100Hz) : 8000\n" + lines({width_question, channel_question}), 0);

    HeaderFields h = parse_header_bytes(read_file(dir.file("X.WA_")));
    EXPECT_EQ(8000u, h.sample_rate);
}

TEST_F(FmtmendConsole, FunctionKeyIsNoAndYesIsY)
{
    auto session = start({"X.WAV"});
    ASSERT_TRUE(wait_text(*session, "(y/else):"));
    ASSERT_TRUE(type_keys(*session, f1_key));
    expect_run(*session, intro + "\n", 0);
    EXPECT_FALSE(file_exists(dir.file("X.WA_")));
}

TEST_F(FmtmendConsole, CtrlCEndsTheRunAndTheConsoleModeComesBack)
{
    struct Case {
        const char* where;
        std::vector<std::string> keys;
        std::string screen;
    };
    const Case cases[] = {
        {"at the update question", {}, intro + "^C\n"},
        {"in the rate line", {"y", "220"}, intro + "\n" + "周波数は？(現在44100Hz) : 220^C\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto session = start({"X.WAV"});
        ASSERT_TRUE(wait_text(*session, "(y/else):"));
        for (const std::string& key : c.keys) {
            ASSERT_TRUE(type_keys(*session, key));
            ASSERT_TRUE(wait_text(*session, key == "y" ? "44100Hz) :" : "Hz) : " + key));
        }
        ASSERT_TRUE(type_keys(*session, ctrl_c));
        expect_run(*session, c.screen, 255);
        EXPECT_FALSE(file_exists(dir.file("X.WA_")));
    }
}

// Keys without an exact code page 932 form type nothing: ÿ and ý are no
// answer to a question (the next key answers it), and ² leaves the rate line
// as it was.
TEST_F(FmtmendConsole, KeysWithoutAnExactCodePage932FormTypeNothing)
{
    auto session = start({"X.WAV"});
    ASSERT_TRUE(wait_text(*session, "(y/else):"));
    ASSERT_TRUE(type_keys(*session, "ÿ"));
    ASSERT_TRUE(type_keys(*session, "y"));
    ASSERT_TRUE(wait_text(*session, "44100Hz) :"));
    ASSERT_TRUE(type_keys(*session, "²8000"));
    ASSERT_TRUE(wait_text(*session, "Hz) : 8000"));
    ASSERT_TRUE(type_keys(*session, "\r"));
    ASSERT_TRUE(wait_text(*session, width_question));
    ASSERT_TRUE(type_keys(*session, "ÿ" + f1_key));
    ASSERT_TRUE(wait_text(*session, channel_question));
    ASSERT_TRUE(type_keys(*session, "ý" + f1_key));
    expect_run(*session,
               intro + "\n" + "周波数は？(現在44100Hz) : 8000\n" + lines({width_question, channel_question}), 0);

    HeaderFields h = parse_header_bytes(read_file(dir.file("X.WA_")));
    EXPECT_EQ(8000u, h.sample_rate);
    EXPECT_EQ(16, h.bits_per_sample);
    EXPECT_EQ(2, h.channels);
}
