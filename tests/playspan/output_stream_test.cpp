// PLAYSPAN's listing on the standard outputs users give it that are neither a
// plain pipe nor a file: a pipe left non-blocking with a slow reader, and a
// terminal, where names holding control bytes must not reach the screen raw.
#include <dirent.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pty_session.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "terminal_screen.h"
#include "wav_fixture.h"

namespace {

// Every file here is 22050 Hz 8-bit mono, one second long.
void put_second(const TempDir& dir, const std::string& name)
{
    write_file(dir.file(name), header_bytes(consistent_header(22050, 8, 1, 22050)));
}

// A file's line: the name as shown, padded to 13 bytes, then the readable
// rest in Shift_JIS.
std::string one_second_line(const std::string& shown_name)
{
    std::string padded = shown_name;
    if (padded.size() < 13)
        padded.resize(13, ' ');
    return padded + " : " + sjis(" 0 分  1 秒 ") + "22050Hz  8bit Monoral\r\n";
}

// The lines of the named files in the order readdir gives them, as the
// program meets them.
std::string lines_in_directory_order(const TempDir& dir, const std::map<std::string, std::string>& lines)
{
    std::string out;
    std::size_t found = 0;
    DIR* d = ::opendir(dir.path().c_str());
    if (!d)
        throw std::runtime_error("opendir failed");
    while (const dirent* e = ::readdir(d)) {
        auto it = lines.find(e->d_name);
        if (it != lines.end()) {
            out += it->second;
            ++found;
        }
    }
    ::closedir(d);
    if (found != lines.size())
        throw std::runtime_error("a listed name is missing from the directory");
    return out;
}

} // namespace

TEST(OutputStream, NonBlockingPipeWithASlowReaderGetsTheWholeListing)
{
    TempDir dir;
    std::map<std::string, std::string> lines;
    const std::string stem(180, 'n');
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        std::string name = stem + std::to_string(i) + ".WAV";
        put_second(dir, name);
        lines[name] = one_second_line(name);
    }
    const std::string expected = lines_in_directory_order(dir, lines) +
                                 sjis_lines({std::to_string(count) + " ファイル", "総時間 50 分  0 秒 "});
    ASSERT_GT(expected.size(), 8u * 65536u); // many times what a pipe holds

    // Standard output on a pipe whose writing side is non-blocking, as a
    // shell or an event loop can leave a shared pipe; the reader waits
    // before it takes anything, so the pipe fills up first.
    RunOptions options;
    options.cwd = dir.path();
    options.stdout_non_blocking = true;
    options.stdout_reader_delay_ms = 500;
    options.timeout_seconds = 60;
    RunResult r = run_program(program_path("playspan"), {}, options);
    EXPECT_EQ(0, r.signal);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(expected.size(), r.out.size());
    EXPECT_TRUE(r.out == expected) << "the listing differs from the expected text";
}

TEST(OutputStream, NamesReachATerminalOnlyAsWholeCharactersWithoutControls)
{
    struct Name {
        std::string held;  // as the directory holds it
        std::string shown; // as a terminal of the encoding shows it
    };
    struct Terminal {
        const char* locale;
        Encoding encoding;
        std::vector<Name> names;
    };
    const Terminal terminals[] = {
        {"C",
         sjis,
         {
             {"a\x1b[2Jb\r.wav", "a?[2Jb?.wav"},
             // E9 9F is a double-byte character, B3 half-width katakana.
             {"\x01\t\n\x7f\xe9\x9f\xb3.WAV", "????\xe9\x9f\xb3.WAV"},
             // 9B, the 8-bit CSI, stands alone or with no trail byte; 80,
             // A0 and FD to FF begin no character.
             {"\x9b" "2J.wav", "?2J.wav"},
             {"x\x9b.wav", "x?.wav"},
             {"\x80\xa0\xfd\xfe\xff.WAV", "?????.WAV"},
             {"PLAIN.WAV", "PLAIN.WAV"},
         }},
        {"C.UTF-8",
         utf8,
         {
             {"a\x1b]0;title\x07.wav", "a?]0;title?.wav"},
             // U+009B and U+0085, C1 controls; a lone 9B; then the
             // stray, truncated, overlong and surrogate forms.
             {"\xc2\x9b" "2J\xc2\x85.wav", "?2J?.wav"},
             {"\x9b" "2J.wav", "?2J.wav"},
             {"\xe9\x9f.\xc0\xaf\xed\xa0\x80.wav", "??.?????.wav"},
             {"音\xf0\x9f\x8e\xb5.WAV", "音\xf0\x9f\x8e\xb5.WAV"},
             {"PLAIN.WAV", "PLAIN.WAV"},
         }},
    };
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.locale);
        TempDir dir;
        std::map<std::string, std::string> held_lines, shown_lines;
        for (const Name& n : t.names) {
            put_second(dir, n.held);
            // Padded to 13 columns of the screen.
            std::string padded = n.shown;
            std::size_t columns = t.encoding == utf8 ? display_columns(n.shown) : n.shown.size();
            if (columns < 13)
                padded.append(13 - columns, ' ');
            held_lines[n.held] = one_second_line(n.held);
            shown_lines[n.held] = padded + " : " + t.encoding(" 0 分  1 秒 ") + "22050Hz  8bit Monoral\r\n";
        }
        const std::string count = std::to_string(t.names.size());
        const std::string seconds = std::to_string(t.names.size());

        PtySession terminal(program_path("playspan"), {}, dir.path(), t.locale);
        terminal.finish();
        EXPECT_FALSE(terminal.timed_out);
        EXPECT_EQ(0, terminal.exit_code);
        EXPECT_EQ(as_on_terminal(lines_in_directory_order(dir, shown_lines) +
                                 lines_in(t.encoding, {count + " ファイル", "総時間  0 分  " + seconds + " 秒 "})),
                  terminal.screen());

        RunOptions in_pipe;
        in_pipe.cwd = dir.path();
        RunResult piped = run_program(program_path("playspan"), {}, in_pipe);
        EXPECT_EQ(0, piped.exit_code);
        EXPECT_EQ("", piped.err);
        EXPECT_EQ(lines_in_directory_order(dir, held_lines) +
                      sjis_lines({count + " ファイル", "総時間  0 分  " + seconds + " 秒 "}),
                  piped.out);
    }
}
