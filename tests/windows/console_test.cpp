// The console as a Windows user meets it outside a shell: a program in a
// window of its own (a double click in Explorer), and the keyboard break
// through the console control handler.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console_window.h"
#include "fault_line.h"
#include "fmtmend/expected_screens.h"
#include "run_exe.h"
#include "sjis.h"
#include "slicepcm/expected_screens.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

std::string without_cr(const std::string& bytes)
{
    std::string out;
    for (char c : bytes)
        if (c != '\r')
            out.push_back(c);
    return out;
}

const std::string key_prompt = "何かキーを押すと終了します.";

class WindowOfItsOwn : public ::testing::Test {
protected:
    WindowRun run(const std::string& name, const std::string& tail, WindowOptions options = {})
    {
        options.cwd = dir.path();
        WindowRun result = run_in_window_of_its_own(name, tail, options);
        if (!result.started)
            ADD_FAILURE() << name << " could not be started in a pseudo console";
        return result;
    }

    TempDir dir;
};

// The usage screen stays until a key is pressed, below it the prompt, and
// the exit code is the usage screen's.
TEST_F(WindowOfItsOwn, TheUsageScreenWaitsForAKey)
{
    struct Case {
        const char* name;
        std::string screen;
    };
    const Case cases[] = {
        {"FMTMEND", fmtmend_usage_screen(utf8)},
        {"SLICEPCM", slicepcm_usage_screen(utf8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowOptions options;
        options.key_after = key_prompt;
        WindowRun result = run(c.name, "", options);
        EXPECT_TRUE(result.waited) << result.screen;
        EXPECT_FALSE(result.timed_out) << result.screen;
        EXPECT_EQ(1, result.exit_code);
        EXPECT_EQ(without_cr(c.screen) + key_prompt, result.screen);
    }
}

// Every end of a run waits the same way in a window of its own: a verdict, a
// listing, an error; the texts are those of any other run, the prompt below
// them.
TEST_F(WindowOfItsOwn, EveryEndWaitsForAKey)
{
    write_file(dir.file("OK.WAV"), wav_file(consistent_header(8000, 8, 1, 8000), 8000, 3));
    struct Case {
        const char* name;
        const char* tail;
        std::string screen;
        int exit_code;
    };
    const Case cases[] = {
        {"FMTMEND", " OK.WAV", "このファイルは正常です.\n", 0},
        // A screen keeps no blank at the end of a line.
        {"PLAYSPAN", "", "OK.WAV        :  0 分  1 秒 8000Hz  8bit Monoral\n1 ファイル\n総時間  0 分  1 秒\n", 0},
        {"SLICEPCM", " MISSING.WAV B.WAV 10", "ファイルがありません.\n", 1},
        {"FMTMEND", " MISSING.WAV", "エラーが発生しました.\nMISSING.WAV: " + reason_cannot_open(ENOENT) + "\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.tail);
        WindowOptions options;
        options.key_after = key_prompt;
        WindowRun result = run(c.name, c.tail, options);
        EXPECT_TRUE(result.waited) << result.screen;
        EXPECT_FALSE(result.timed_out) << result.screen;
        EXPECT_EQ(c.exit_code, result.exit_code);
        EXPECT_EQ(c.screen + key_prompt, result.screen);
    }
}

// Into a file nothing waits, and the file gets the bytes of any other run.
TEST_F(WindowOfItsOwn, NothingWaitsIntoAFile)
{
    write_file(dir.file("OK.WAV"), wav_file(consistent_header(8000, 8, 1, 100), 100, 3));
    for (const char* tail : {"", " OK.WAV"}) {
        SCOPED_TRACE(tail);
        // A file of each run's own: the system may close the last run's
        // handles on it a moment after that run has ended.
        const std::string out = std::string("out") + (*tail ? "-verdict" : "-usage") + ".txt";
        WindowOptions into_file;
        into_file.stdout_path = windows_path(dir.file(out));
        WindowRun run_into_file = run("FMTMEND", tail, into_file);
        EXPECT_FALSE(run_into_file.timed_out) << run_into_file.screen;
        EXPECT_EQ(*tail ? 0 : 1, run_into_file.exit_code);
        EXPECT_EQ("", run_into_file.screen);
        EXPECT_EQ(*tail ? sjis_line("このファイルは正常です.") : fmtmend_usage_screen(sjis),
                  read_file(dir.file(out)));
    }
}

// Ctrl-Break is taken as Ctrl-C: wherever it comes, the next write or key
// wait ends the run with "^C" and exit code 255, and nothing after it runs.
TEST(KeyboardBreak, CtrlBreakAndCtrlCEndTheRunAtTheNextWriteOrKeyWait)
{
    const std::string probe = windows_path(std::string(WAVE_TEST_HELPER_DIR) + "/BRKPROBE.EXE");
    for (const char* event : {"c", "break"}) {
        for (const char* where : {"write", "key", "wait"}) {
            SCOPED_TRACE(std::string(event) + " at " + where);
            ExeOptions options;
            options.stdin_data = "y";
            options.application = probe;
            ExeResult result = run_exe("BRKPROBE", std::string(" ") + event + " " + where, options);
            EXPECT_FALSE(result.timed_out);
            EXPECT_EQ(255, result.exit_code);
            EXPECT_EQ("before\r\n^C\r\n", result.out);
            EXPECT_EQ("", result.err);
        }
    }
}

} // namespace
