// The encoding of the program's own texts, decided for each output stream on
// its own: UTF-8 on a terminal under a UTF-8 locale, Shift_JIS for a file
// and under any other locale. Bytes from elsewhere are written as they are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "console.h"
#include "library_texts.h"
#include "pty_session.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

enum class FileStream { none, standard_output, standard_error };

// Writes a line to standard output and one to standard error, each of a
// program text and a UTF-8 name; the stream named goes to the file.
int write_both_lines(FileStream to_file, const std::string& path)
{
    if (to_file != FileStream::none) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, to_file == FileStream::standard_output ? STDOUT_FILENO : STDERR_FILENO);
        ::close(fd);
    }
    wave::write_text(wave::texts::error_occurred);
    wave::write_text(" で.wav");
    wave::end_line();
    wave::write_error_line({"で.wav: ", wave::texts::buffer_allocation_failed});
    wave::exit_program(wave::exit_success);
}

} // namespace

TEST(ConsoleEncoding, EachStreamHasItsOwn)
{
    const std::string out_utf8 = "エラーが発生しました. で.wav\r\n";
    const std::string out_sjis = sjis("エラーが発生しました.") + " で.wav\r\n";
    const std::string err_utf8 = "で.wav: バッファの確保に失敗しました.\r\n";
    const std::string err_sjis = "で.wav: " + sjis("バッファの確保に失敗しました.") + "\r\n";
    struct Case {
        const char* name;
        const char* lc_all;
        FileStream to_file;
        std::string screen;
        std::string file;
    };
    // Where both share the terminal, standard output's line, written first,
    // stands first.
    const Case cases[] = {
        {"both on a utf-8 terminal", "C.UTF-8", FileStream::none, out_utf8 + err_utf8, ""},
        {"both on a C terminal", "C", FileStream::none, out_sjis + err_sjis, ""},
        {"standard error to a file", "C.UTF-8", FileStream::standard_error, out_utf8, err_sjis},
        {"standard output to a file", "C.UTF-8", FileStream::standard_output, err_utf8, out_sjis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("stream");
        PtySession session([&] { return write_both_lines(c.to_file, path); }, c.lc_all);
        session.finish();
        EXPECT_EQ(0, session.exit_code);
        EXPECT_EQ(as_on_terminal(c.screen), session.screen());
        if (c.to_file != FileStream::none) {
            EXPECT_EQ(c.file, read_file(path));
        }
    }
}
