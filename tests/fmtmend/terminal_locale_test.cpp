// FMTMEND's texts on a terminal, in the encoding of its locale: UTF-8 under
// a UTF-8 locale, Shift_JIS under any other; a pipe gets Shift_JIS whatever
// the locale says. The rate line's Backspace reads the line the same way.
#include <gtest/gtest.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "expected_screens.h"
#include "fault_line.h"
#include "pty_session.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

struct TerminalLocale {
    const char* lc_all;
    Encoding encoding;
};

const TerminalLocale terminal_locales[] = {{"C.UTF-8", utf8}, {"C", sjis}};

// The screens of the repair dialogue of a 44100 Hz 16-bit stereo file.
struct Dialogue {
    explicit Dialogue(Encoding e)
        : intro(lines_in(e, {"このファイルは不正です.", ""}) + e("更新しますか？ (y/else): ")),
          rate_question(e("周波数は？(現在") + "44100" + e("Hz) : ")),
          width_question(lines_in(e, {"8bitに変更しますか？(現在16bit) : (Y/else)"})),
          channel_question(lines_in(e, {"モノラルデータに変更しますか？(現在ステレオ) : (Y/else)"}))
    {
    }
    std::string intro, rate_question, width_question, channel_question;
};

class FmtmendLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeaderFields source = consistent_header(44100, 16, 2, 2000);
        source.riff_size = 0;
        bytes = wav_file(source, 2000, 11);
        write_file(dir.file("X.WAV"), bytes);
    }

    // Runs the repair on a terminal up to the rate line, types the line and
    // answers no to both questions after it.
    std::unique_ptr<PtySession> repair_with_rate_line(const TerminalLocale& locale, const std::string& typed)
    {
        Dialogue d(locale.encoding);
        auto session = std::make_unique<PtySession>(program_path("fmtmend"), std::vector<std::string>{"X.WAV"},
                                                    dir.path(), locale.lc_all);
        EXPECT_TRUE(session->wait_for(as_on_terminal(d.intro)));
        EXPECT_TRUE(session->wait_until_raw());
        session->type("y");
        EXPECT_TRUE(session->wait_for(d.rate_question));
        session->type(typed + "\r");
        EXPECT_TRUE(session->wait_for(as_on_terminal(d.width_question)));
        session->type("n");
        EXPECT_TRUE(session->wait_for(as_on_terminal(d.channel_question)));
        session->type("n");
        session->finish();
        return session;
    }

    TempDir dir;
    std::string bytes;
};

} // namespace

TEST_F(FmtmendLocale, TheWholeDialogueInTheEncodingOfTheTerminal)
{
    for (const TerminalLocale& locale : terminal_locales) {
        SCOPED_TRACE(locale.lc_all);
        Dialogue d(locale.encoding);
        PtySession session(program_path("fmtmend"), {"X.WAV"}, dir.path(), locale.lc_all);
        ASSERT_TRUE(session.wait_for(as_on_terminal(d.intro)));
        ASSERT_TRUE(session.wait_until_raw());
        session.type("y");
        ASSERT_TRUE(session.wait_for(d.rate_question));
        session.type("22050\r");
        ASSERT_TRUE(session.wait_for(as_on_terminal(d.width_question)));
        session.type("n");
        ASSERT_TRUE(session.wait_for(as_on_terminal(d.channel_question)));
        session.type("y");
        session.finish();

        EXPECT_EQ(0, session.exit_code);
        EXPECT_EQ(as_on_terminal(d.intro + "\r\n" + d.rate_question + "22050\r\n" + d.width_question +
                                 d.channel_question),
                  session.screen());
        std::string copy = read_file(dir.file("X.WA_"));
        HeaderFields h = parse_header_bytes(copy);
        EXPECT_EQ(22050u, h.sample_rate);
        EXPECT_EQ(16, h.bits_per_sample);
        EXPECT_EQ(1, h.channels);
        EXPECT_EQ(bytes.substr(44), copy.substr(44));
        std::remove(dir.file("X.WA_").c_str());
    }
}

TEST_F(FmtmendLocale, TheOtherScreensInTheEncodingOfTheTerminal)
{
    write_file(dir.file("GOOD.WAV"), wav_file(consistent_header(22050, 8, 1, 500), 500));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<std::string(Encoding)> screen;
        int exit_code;
    };
    const Case cases[] = {
        {"usage screen", {}, [](Encoding e) { return fmtmend_usage_screen(e); }, 1},
        {"sound file", {"GOOD.WAV"}, [](Encoding e) { return lines_in(e, {"このファイルは正常です."}); }, 0},
        // The line on standard error reaches the terminal too, in its encoding.
        {"missing file", {"GONE.WAV"},
         [](Encoding e) {
             return lines_in(e, {"エラーが発生しました.", "GONE.WAV: " + reason_cannot_open(ENOENT)});
         },
         1},
    };
    for (const TerminalLocale& locale : terminal_locales) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale.lc_all) + ", " + c.name);
            PtySession session(program_path("fmtmend"), c.args, dir.path(), locale.lc_all);
            session.finish();
            EXPECT_EQ(c.exit_code, session.exit_code);
            EXPECT_EQ(as_on_terminal(c.screen(locale.encoding)), session.screen());
        }
    }
}

TEST_F(FmtmendLocale, APipeGetsShiftJisUnderAUtf8Locale)
{
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "y22050\nny";
    options.locale = "C.UTF-8";
    RunResult r = run_program(program_path("fmtmend"), {"X.WAV"}, options);
    Dialogue d(sjis);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(d.intro + "\r\n" + d.rate_question + "22050\r\n" + d.width_question + d.channel_question, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(22050u, parse_header_bytes(read_file(dir.file("X.WA_"))).sample_rate);
}

TEST_F(FmtmendLocale, BackspaceInTheRateLineTakesOneCharacterOfTheTerminalsEncoding)
{
    struct Case {
        const char* lc_all;
        const char* name;
        std::string typed;
        std::string echo;
        uint32_t rate;
    };
    const std::string kanji = sjis("あ");          // lead and trail byte
    const std::string katakana = sjis("ｱ");        // one byte, A1h to DFh
    const std::string e_acute = "é";              // C3h A9h: ﾃｩ in Shift_JIS
    const std::string wide = "で";                // three bytes, two columns
    const std::string one = "\b \b", two = "\b\b  \b\b";
    const Case cases[] = {
        {"C", "a double-byte character", "22050" + kanji + "\x7f", "22050" + kanji + two, 22050},
        {"C", "a half-width katakana", "22050" + katakana + "\x7f", "22050" + katakana + one, 22050},
        {"C", "a UTF-8 sequence, byte by byte", "22050" + e_acute + "\x7f\x7f", "22050" + e_acute + one + one, 22050},
        {"C.UTF-8", "a UTF-8 sequence", "22050" + e_acute + "\x7f\x7f", "22050" + e_acute + one + one, 2205},
        {"C.UTF-8", "a wide UTF-8 sequence", "22050" + wide + "\b", "22050" + wide + two, 22050},
        {"C.UTF-8", "a double-byte character", "22050" + kanji + "\x7f", "22050" + kanji + two, 22050},
        {"C.UTF-8", "a half-width katakana", "22050" + katakana + "\x7f", "22050" + katakana + one, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all) + ", " + c.name);
        TerminalLocale locale{c.lc_all, std::string(c.lc_all) == "C" ? sjis : utf8};
        auto session = repair_with_rate_line(locale, c.typed);
        EXPECT_EQ(0, session->exit_code);
        Dialogue d(locale.encoding);
        EXPECT_NE(std::string::npos, session->screen().find(as_on_terminal(d.rate_question + c.echo + "\r\n")));
        EXPECT_EQ(c.rate, parse_header_bytes(read_file(dir.file("X.WA_"))).sample_rate);
        std::remove(dir.file("X.WA_").c_str());
    }
}
