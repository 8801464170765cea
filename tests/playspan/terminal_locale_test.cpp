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
#include "wav_fixture.h"

namespace {

struct TerminalLocale {
    const char* lc_all;
    Encoding encoding;
};

const TerminalLocale terminal_locales[] = {{"C.UTF-8", utf8}, {"C", sjis}};

// A name of UTF-8 bytes, 7 of them: the padding to 13 counts bytes.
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
            {utf8_name, utf8_name + "       : " + e(" 4 分  5 秒 ") + "44100Hz 16bit Stereo\r\n"},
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
