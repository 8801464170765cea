// The repair's copy behind another user's link in a shared sticky
// directory, as the copy's own name or as the directory the file stands in:
// refused right after the yes, before any question is asked for nothing,
// and the file behind the link is not touched.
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

std::string corrupt_file()
{
    HeaderFields corrupt = consistent_header(8000, 8, 1, 1000);
    corrupt.riff_size = 999;
    return wav_file(corrupt, 1000, 7);
}

struct LinkCase {
    const char* name;
    bool as_directory; // shared/work leads to the root-only directory, else shared/X.WA_ to a root-only file
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class FmtmendOutputPlace : public ::testing::TestWithParam<LinkCase> {};

TEST_P(FmtmendOutputPlace, AnotherUsersLinkInAStickyDirectoryIsRefusedBeforeTheQuestions)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to make";
    TempDir dir;
    ::mkdir(dir.file("secret").c_str(), 0700);
    ::mkdir(dir.file("shared").c_str(), 0777);
    ::chmod(dir.file("shared").c_str(), 01777);
    std::string link = dir.file("shared/X.WA_");
    std::string source = "shared/X.WAV";
    std::string kept = dir.file("secret/root.sh");
    if (GetParam().as_directory) {
        link = dir.file("shared/work");
        source = "shared/work/X.WAV";
        kept = dir.file("secret/X.WA_");
        write_file(dir.file("secret/X.WAV"), corrupt_file());
        ASSERT_EQ(0, ::symlink("../secret", link.c_str()));
    } else {
        write_file(dir.file("shared/X.WAV"), corrupt_file());
        hand_to_runner(dir.file("shared/X.WAV"));
        ASSERT_EQ(0, ::symlink(kept.c_str(), link.c_str()));
    }
    write_file(kept, "echo root\n");
    ::chmod(kept.c_str(), 0600);
    hand_to_runner(link);

    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "y\n";
    RunResult r = run_program(program_path("fmtmend"), {source}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(std::string::npos, r.out.find(sjis("周波数は"))) << "a question was asked";
    const std::string error_line = sjis_line("エラーが発生しました.");
    ASSERT_GE(r.out.size(), error_line.size());
    EXPECT_EQ(error_line, r.out.substr(r.out.size() - error_line.size()));
    EXPECT_EQ(fault_line(source.substr(0, source.size() - 1) + "_", "共有ディレクトリにある他のユーザーのシンボリックリンクです"),
              r.err);
    EXPECT_EQ("echo root\n", read_file(kept));
}

INSTANTIATE_TEST_SUITE_P(Cases, FmtmendOutputPlace,
                         ::testing::Values(LinkCase{"AsTheCopysName", false}, LinkCase{"AsItsDirectory", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
