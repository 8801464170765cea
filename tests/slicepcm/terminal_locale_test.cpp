// SLICEPCM's messages on a terminal, in the encoding of its locale: UTF-8
// under a UTF-8 locale, Shift_JIS under any other; a pipe gets Shift_JIS
// whatever the locale says.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "expected_screens.h"
#include "pty_session.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"

namespace {

// The expected text is a function of the encoding, so one table serves both terminal locales and
// the pipe.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<std::string(Encoding)> screen;
};

// Both tests expect exit code 1 from every row, so a run that succeeds does not fit here. In the
// /X row A.WAV is missing too, yet the option's message must be the one shown.
const Case cases[] = {
    {"usage screen", {}, [](Encoding e) { return slicepcm_usage_screen(e); }},
    {"wrong option", {"/X", "A.WAV", "B.WAV", "100"},
     [](Encoding e) { return lines_in(e, {"パラメータの指定が違います."}); }},
    {"missing source", {"A.WAV", "B.WAV", "100"}, [](Encoding e) { return lines_in(e, {"ファイルがありません."}); }},
};

} // namespace

TEST(SlicepcmLocale, MessagesInTheEncodingOfTheTerminal)
{
    const struct {
        const char* lc_all;
        Encoding encoding;
    } terminal_locales[] = {{"C.UTF-8", utf8}, {"C", sjis}};
    // Nothing is ever put in this directory, which is what makes A.WAV a missing source.
    TempDir dir;
    for (const auto& locale : terminal_locales) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale.lc_all) + ", " + c.name);
            PtySession session(program_path("slicepcm"), c.args, dir.path(), locale.lc_all);
            session.finish();
            EXPECT_EQ(1, session.exit_code);
            EXPECT_EQ(as_on_terminal(c.screen(locale.encoding)), session.screen());
        }
    }
}

TEST(SlicepcmLocale, APipeGetsShiftJisUnderAUtf8Locale)
{
    TempDir dir;
    for (const Case& c : cases) {
        RunOptions options;
        options.cwd = dir.path();
        // Under "C" the output would be Shift_JIS on a terminal as well; only a UTF-8 locale shows
        // that the pipe decides.
        options.locale = "C.UTF-8";
        RunResult r = run_program(program_path("slicepcm"), c.args, options);
        EXPECT_EQ(1, r.exit_code) << c.name;
        EXPECT_EQ(c.screen(sjis), r.out) << c.name;
        // Separate streams show that the messages go to standard output.
        EXPECT_EQ("", r.err) << c.name;
    }
}
