// PLAYSPAN's texts on a terminal, in the encoding of its locale: UTF-8 under
// a UTF-8 locale, Shift_JIS under any other; a pipe gets Shift_JIS whatever
// the locale says. File names are written as the directory holds them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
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

// A name of UTF-8 bytes, 7 of them: on a Shift_JIS terminal these are 7
// columns (a double-byte character and a half-width katakana), on a UTF-8
// one 6.
const std::string utf8_name = "で.wav";

class PlayspanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(dir.file("BIRD.WAV"), header_bytes(consistent_header(22050, 8, 1, 661500)));
        write_file(dir.file(utf8_name), header_bytes(consistent_header(44100, 16, 2, 43218000)));
    }

    // The listing of the two files, their lines in the order the directory
    // holds them.
    std::string listing(Encoding e) const
    {
        std::map<std::string, std::string> lines = {
            {"BIRD.WAV", "BIRD.WAV      : " + e(" 0 分 30 秒 ") + "22050Hz  8bit Monoral\r\n"},
            {utf8_name, utf8_name + (e == utf8 ? "        : " : "       : ") + e(" 4 分  5 秒 ") +
                            "44100Hz 16bit Stereo\r\n"},
        };
        std::string out;
        DIR* d = ::opendir(dir.path().c_str());
        if (!d)
            throw std::runtime_error("opendir failed");
        while (const dirent* entry = ::readdir(d)) {
            auto it = lines.find(entry->d_name);
            if (it != lines.end())
                out += it->second;
        }
        ::closedir(d);
        return out + lines_in(e, {"2 ファイル", "総時間  4 分 35 秒 "});
    }

    TempDir dir;
};

} // namespace

TEST_F(PlayspanLocale, TheListingInTheEncodingOfTheTerminalWithTheNameAsItIs)
{
    for (const TerminalLocale& locale : terminal_locales) {
        SCOPED_TRACE(locale.lc_all);
        PtySession session(program_path("playspan"), {}, dir.path(), locale.lc_all);
        session.finish();
        EXPECT_EQ(0, session.exit_code);
        EXPECT_EQ(as_on_terminal(listing(locale.encoding)), session.screen());
    }
}

TEST(PlayspanLocaleScreens, UsageAndErrorInTheEncodingOfTheTerminal)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> setup;
        std::function<std::string(Encoding)> screen;
    };
    const Case cases[] = {
        {"usage screen", [](const TempDir&) {}, [](Encoding e) { return playspan_usage_screen(e); }},
        {"not a WAVE file", [](const TempDir& dir) { write_file(dir.file("BAD.WAV"), std::string(44, 'x')); },
         // The line on standard error reaches the terminal too, in its encoding.
         [](Encoding e) {
             return lines_in(e, {"エラーが発生しました.", "BAD.WAV: " + reason_for_header(std::string(44, 'x'))});
         }},
    };
    for (const TerminalLocale& locale : terminal_locales) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale.lc_all) + ", " + c.name);
            TempDir dir;
            c.setup(dir);
            PtySession session(program_path("playspan"), {}, dir.path(), locale.lc_all);
            session.finish();
            EXPECT_EQ(1, session.exit_code);
            EXPECT_EQ(as_on_terminal(c.screen(locale.encoding)), session.screen());
        }
    }
}

TEST_F(PlayspanLocale, APipeGetsShiftJisUnderAUtf8Locale)
{
    RunOptions options;
    options.cwd = dir.path();
    options.locale = "C.UTF-8";
    RunResult r = run_program(program_path("playspan"), {}, options);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(listing(sjis), r.out);
    EXPECT_EQ("", r.err);
}

TEST(PlayspanLocaleColumns, TheColonStandsInColumn15ForEveryNameOnAUtf8Terminal)
{
    // Each name as the directory holds it and as a UTF-8 terminal shows it:
    // ASCII, half-width katakana, full-width characters, a name of Shift_JIS
    // bytes (not UTF-8: converted), and one that is neither (its bytes "?").
    struct Name {
        std::string held, shown;
    };
    const Name names[] = {
        {"A.WAV", "A.WAV"},
        {"ｶﾅ.wav", "ｶﾅ.wav"},
        {"音楽.wav", "音楽.wav"},
        {"ＡＢＣ.wav", "ＡＢＣ.wav"},
        {sjis("ｶﾅ音.wav"), "ｶﾅ音.wav"},
        {sjis("曲") + "\xff.wav", "???.wav"}, // 8Bh C8h FFh: no Shift_JIS either
    };
    TempDir dir;
    for (const Name& n : names)
        write_file(dir.file(n.held), header_bytes(consistent_header(22050, 8, 1, 22050)));
    PtySession session(program_path("playspan"), {}, dir.path(), "C.UTF-8");
    session.finish();
    EXPECT_EQ(0, session.exit_code);
    std::vector<std::string> rows = screen_rows(session.screen(), ScreenEncoding::utf8);
    for (const Name& n : names) {
        SCOPED_TRACE(n.shown);
        std::string start = n.shown + " ";
        std::size_t found = 0;
        for (const std::string& row : rows) {
            if (!row.starts_with(start))
                continue;
            ++found;
            std::size_t colon = row.find(" : ");
            ASSERT_NE(std::string::npos, colon);
            EXPECT_EQ(14u, display_columns(row.substr(0, colon + 1)));
        }
        EXPECT_EQ(1u, found);
    }
    // A pipe gets the bytes as they are, padded by bytes.
    RunOptions options;
    options.cwd = dir.path();
    options.locale = "C.UTF-8";
    RunResult piped = run_program(program_path("playspan"), {}, options);
    for (const Name& n : names) {
        std::string padded = n.held;
        if (padded.size() < 13)
            padded.resize(13, ' ');
        EXPECT_NE(std::string::npos, ("\n" + piped.out).find("\n" + padded + " : ")) << n.shown;
    }
}

TEST(PlayspanLocaleColumns, ACharacterOfNoWidthTakesNoColumnOfThePaddingOnAUtf8Terminal)
{
    // A combining acute accent (U+0301), a zero-width space (U+200B) and a
    // zero-width joiner (U+200D) stand in the name as they are and count
    // for no column, so that the colon still stands in column 15.
    struct Name {
        std::string held;
        std::size_t columns;
    };
    const Name names[] = {
        {"e\xcc\x81.wav", 5},
        {"A\xe2\x80\x8b" "B.wav", 6},
        {"\xe2\x80\x8d" "Z.wav", 5},
    };
    TempDir dir;
    for (const Name& n : names)
        write_file(dir.file(n.held), header_bytes(consistent_header(22050, 8, 1, 22050)));
    PtySession session(program_path("playspan"), {}, dir.path(), "C.UTF-8");
    session.finish();
    EXPECT_EQ(0, session.exit_code);
    const std::string screen = "\n" + session.screen();
    for (const Name& n : names)
        EXPECT_NE(std::string::npos, screen.find("\n" + n.held + std::string(13 - n.columns, ' ') + " : "))
            << n.held;
}

TEST(PlayspanLocaleNames, DelAfterALeadByteIsNoCharacterOnAShiftJisTerminal)
{
    // 7Fh is never the trail of a double-byte character: the lead byte 81h
    // before it forms nothing, and DEL is a control character; a terminal
    // gets neither.
    TempDir dir;
    write_file(dir.file("\x81\x7f.WAV"), header_bytes(consistent_header(22050, 8, 1, 22050)));
    PtySession session(program_path("playspan"), {}, dir.path(), "C");
    session.finish();
    EXPECT_EQ(0, session.exit_code);
    EXPECT_EQ(as_on_terminal("??.WAV        : " + sjis(" 0 分  1 秒 ") + "22050Hz  8bit Monoral\r\n" +
                             sjis_lines({"1 ファイル", "総時間  0 分  1 秒 "})),
              session.screen());
    EXPECT_EQ(std::string::npos, session.screen().find('\x7f'));
}

TEST(PlayspanLocaleNames, ALocaleNamedButNotInstalledCountsByItsCodeset)
{
    struct Case {
        const char* lc_all;
        Encoding encoding;
    };
    // Names no system has installed; the codeset's spelling varies.
    const Case cases[] = {
        {"qq_QQ.UTF-8", utf8},
        {"qq_QQ.utf8", utf8},
        {"qq_QQ.Utf-8@wavesuite", utf8},
        {"qq_QQ.ISO-8859-1", sjis},
        {"qq_QQ", sjis},
        {"qq_QQ.UTF-16", sjis},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lc_all);
        PtySession session(program_path("playspan"), {}, dir.path(), c.lc_all);
        session.finish();
        EXPECT_EQ(1, session.exit_code);
        EXPECT_EQ(as_on_terminal(playspan_usage_screen(c.encoding)), session.screen());
    }
}
