// FMTMEND's texts on a terminal, in the encoding of its locale: UTF-8 under
// a UTF-8 locale, Shift_JIS under any other; a pipe gets Shift_JIS whatever
// the locale says. The rate line's Backspace reads the line the same way.
#include <gtest/gtest.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "expected_screens.h"
#include "fault_line.h"
#include "pty_session.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "terminal_screen.h"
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

namespace {

// A typed character and what the screen shows for it.
struct Unit {
    std::string typed;
    std::string shown;
};

// The rate the checker stores for a line as the screen shows it: Enter alone
// keeps 44100 Hz, decimal digits are the rate, anything else stores 0.
uint32_t rate_of_shown(const std::string& shown)
{
    if (shown.empty())
        return 44100;
    if (shown.size() > 9 || shown.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<uint32_t>(std::stoul(shown));
}

std::string joined(const std::vector<Unit>& units, std::size_t from, std::size_t to, bool typed)
{
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += typed ? units[i].typed : units[i].shown;
    return out;
}

} // namespace

TEST_F(FmtmendLocale, TheRateLineStoresWhatTheScreenShows)
{
    const std::string one = "\x7f";
    // The sequences of each terminal, a typed character at a time: ASCII,
    // full-width digits (which are not digits to the rate), half-width
    // katakana, a 4-byte UTF-8 character, and bytes that form no character
    // of the terminal's encoding, shown as "?" each (the Shift_JIS あ, 82h
    // A0h, on a UTF-8 terminal). A sequence that breaks off (E3h 81h, the
    // lead 81h) is taken back whole, as it was never shown, and is a "?" for
    // each byte once the next key shows it can never be whole.
    struct Sequence {
        const char* lc_all;
        ScreenEncoding screen;
        std::vector<Unit> units;
    };
    const Sequence sequences[] = {
        {"C.UTF-8", ScreenEncoding::utf8, {{"1", "1"}, {"２", "２"}, {"A", "A"}, {"ｶ", "ｶ"}, {"5", "5"}}},
        {"C.UTF-8", ScreenEncoding::utf8, {{"🎵", "🎵"}, {"2", "2"}, {"\xff", "?"}, {"\xe3\x81", "??"}, {"0", "0"}}},
        {"C.UTF-8", ScreenEncoding::utf8, {{"\xc2\x9b", "?"}, {"8", "8"}, {"\x82", "?"}, {"\xa0", "?"}, {"é", "é"}, {"6", "6"}}},
        {"C", ScreenEncoding::shift_jis,
         {{"1", "1"}, {sjis("２"), sjis("２")}, {"A", "A"}, {sjis("ｶ"), sjis("ｶ")}, {"5", "5"}}},
        // In Shift_JIS the bytes of é are two half-width katakana, those of
        // the 4-byte character two double-byte characters.
        {"C", ScreenEncoding::shift_jis,
         {{"\xf0\x9f", "\xf0\x9f"}, {"\x8e\xb5", "\x8e\xb5"}, {"2", "2"}, {"\x80", "?"}, {"\x81", "?"}, {"0", "0"}}},
        {"C", ScreenEncoding::shift_jis, {{"\xc3", "\xc3"}, {"\xa9", "\xa9"}, {"\xa0", "?"}, {"7", "7"}}},
        // A combining mark (U+0301), a zero-width space (U+200B) and a
        // zero-width joiner (U+200D) take no column of their own: each is a
        // "?", one column, taken back by one Backspace.
        {"C.UTF-8", ScreenEncoding::utf8,
         {{"1", "1"}, {"\xcc\x81", "?"}, {"\xe2\x80\x8b", "?"}, {"4", "4"}, {"\xe2\x80\x8d", "?"}, {"1", "1"}}},
    };
    struct Case {
        const char* lc_all;
        ScreenEncoding screen;
        std::string typed;
        std::string shown;
    };
    std::vector<Case> cases = {
        {"C.UTF-8", ScreenEncoding::utf8, "1２A" + one + one + "8000", "18000"},
        {"C", ScreenEncoding::shift_jis, "1" + sjis("２") + "A" + one + one + "8000", "18000"},
        {"C.UTF-8", ScreenEncoding::utf8, "２２０５x\x1b" "11025", "11025"},
        {"C.UTF-8", ScreenEncoding::utf8, "22050\xe3\x81\x82" "\b", "22050"},
        // A character that Enter cuts off stays in the line, a "?" for each
        // of its bytes, so that the line is no number.
        {"C", ScreenEncoding::shift_jis, "22050\x82", "22050?"},
        {"C", ScreenEncoding::shift_jis, "1\x82", "1?"},
        {"C.UTF-8", ScreenEncoding::utf8, "22050\xe3\x81", "22050??"},
        {"C.UTF-8", ScreenEncoding::utf8, "1\xf0", "1?"},
    };
    // Backspace and Esc after every character of every sequence.
    for (const Sequence& q : sequences) {
        const std::size_t n = q.units.size();
        for (std::size_t k = 0; k <= n; ++k) {
            std::string before = joined(q.units, 0, k, true), after = joined(q.units, k, n, true);
            cases.push_back({q.lc_all, q.screen, before + one + after,
                             joined(q.units, 0, k == 0 ? 0 : k - 1, false) + joined(q.units, k, n, false)});
            cases.push_back({q.lc_all, q.screen, before + "\x1b" + after, joined(q.units, k, n, false)});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all) + ", typed \"" + c.typed + "\"");
        TerminalLocale locale{c.lc_all, c.screen == ScreenEncoding::utf8 ? utf8 : sjis};
        auto session = repair_with_rate_line(locale, c.typed);
        EXPECT_EQ(0, session->exit_code);
        // The row of the rate question, as the terminal shows it at the end.
        const std::string question = Dialogue(locale.encoding).rate_question;
        std::string row;
        for (const std::string& r : screen_rows(session->screen(), c.screen))
            if (r.starts_with(question.substr(0, 6)))
                row = r;
        std::string expected_row = question + c.shown;
        expected_row.erase(expected_row.find_last_not_of(' ') + 1);
        EXPECT_EQ(expected_row, row);
        EXPECT_EQ(rate_of_shown(c.shown), parse_header_bytes(read_file(dir.file("X.WA_"))).sample_rate);
        std::remove(dir.file("X.WA_").c_str());
    }
}

TEST_F(FmtmendLocale, PipedKeysAreShiftJisWhateverStandardOutputIs)
{
    // é's two bytes are two half-width katakana: two Backspaces take both.
    const std::string keys = "y22050\xc3\xa9\b\b\nnn";
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = keys;
    options.locale = "C.UTF-8";
    RunResult piped = run_program(program_path("fmtmend"), {"X.WAV"}, options);
    EXPECT_EQ(0, piped.exit_code);
    EXPECT_EQ(22050u, parse_header_bytes(read_file(dir.file("X.WA_"))).sample_rate);
    std::remove(dir.file("X.WA_").c_str());

    // Standard output a UTF-8 terminal, the keys from a pipe.
    const std::string path = program_path("fmtmend"), cwd = dir.path();
    PtySession session(
        [&]() -> int {
            int p[2];
            if (::pipe(p) != 0 || ::write(p[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
                return 126;
            ::close(p[1]);
            ::dup2(p[0], 0);
            ::close(p[0]);
            if (::chdir(cwd.c_str()) != 0)
                return 126;
            exec_program(path, {"X.WAV"});
            return 127;
        },
        "C.UTF-8");
    session.finish();
    EXPECT_EQ(0, session.exit_code);
    EXPECT_NE(std::string::npos, session.screen().find(Dialogue(utf8).rate_question));
    EXPECT_EQ(22050u, parse_header_bytes(read_file(dir.file("X.WA_"))).sample_rate);
}
