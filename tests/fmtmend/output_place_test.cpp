// The repair's copy behind another user's link in a shared sticky
// directory: refused right after the yes, before any question is asked for
// nothing, and the file behind the link is not touched.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_line.h"
#include "run_as_user.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

TEST(FmtmendOutputPlace, AnotherUsersLinkInAStickyDirectoryIsRefusedBeforeTheQuestions)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to make";
    TempDir dir;
    ::mkdir(dir.file("secret").c_str(), 0700);
    write_file(dir.file("secret/root.sh"), "echo root\n");
    ::chmod(dir.file("secret/root.sh").c_str(), 0600);
    ::mkdir(dir.file("shared").c_str(), 0777);
    ::chmod(dir.file("shared").c_str(), 01777);
    HeaderFields corrupt = consistent_header(8000, 8, 1, 1000);
    corrupt.riff_size = 999;
    write_file(dir.file("shared/X.WAV"), wav_file(corrupt, 1000, 7));
    hand_to_runner(dir.file("shared/X.WAV"));
    ASSERT_EQ(0, ::symlink(dir.file("secret/root.sh").c_str(), dir.file("shared/X.WA_").c_str()));
    hand_to_runner(dir.file("shared/X.WA_"));

    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "y\n";
    RunResult r = run_program(program_path("fmtmend"), {"shared/X.WAV"}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(std::string::npos, r.out.find(sjis("周波数は"))) << "a question was asked";
    const std::string error_line = sjis_line("エラーが発生しました.");
    ASSERT_GE(r.out.size(), error_line.size());
    EXPECT_EQ(error_line, r.out.substr(r.out.size() - error_line.size()));
    EXPECT_EQ(fault_line("shared/X.WA_", "共有ディレクトリにある他のユーザーのシンボリックリンクです"), r.err);
    EXPECT_EQ("echo root\n", read_file(dir.file("secret/root.sh")));
}

} // namespace
