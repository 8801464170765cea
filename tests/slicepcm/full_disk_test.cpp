// A full disk as users meet it: a small tmpfs that the output cannot fit on.
// The programs keep their fixed texts and follow them with the line that
// names the output and the system's reason, so that a full disk never reads
// as a fault of the program.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "fault_line.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// A tmpfs of 256 KiB mounted on a directory of its own; unusable (with the
// reason) where the tests may not mount.
class SmallTmpfs {
public:
    SmallTmpfs()
    {
        if (::geteuid() != 0) {
            why_ = "mounting a tmpfs needs root";
            return;
        }
        if (::mount("tmpfs", place_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
            why_ = std::string("the tmpfs could not be mounted: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(place_.path().c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool usable() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string file(const std::string& name) const { return place_.file(name); }
    const std::string& path() const { return place_.path(); }

private:
    TempDir place_;
    std::string why_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT(fs)                      \
    if (!(fs).usable())                       \
    GTEST_SKIP() << (fs).why()

const std::string no_space = std::strerror(ENOSPC);

TEST(FullDisk, TheCutNamesTheOutputAndTheSystemsReasonAfterItsFixedText)
{
    SmallTmpfs disk;
    SKIP_WITHOUT(disk);
    TempDir dir;
    // 400 KiB of data: more than the whole tmpfs holds.
    write_file(dir.file("a.wav"), wav_file(consistent_header(44100, 16, 2, 400 * 1024), 400 * 1024));
    write_file(disk.file("b.wav"), "older output");
    RunOptions options;
    options.cwd = dir.path();
    const std::string output = disk.file("b.wav");
    RunResult r = run_program(program_path("slicepcm"), {"a.wav", output, "0"}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("内部エラー!!作者まで緊急報告を!!"), r.out);
    EXPECT_EQ(fault_line(output, "コピーが完了しませんでした (" + no_space + ")"), r.err);
    EXPECT_EQ("older output", read_file(output));
}

TEST(FullDisk, TheRepairNamesTheCopyAndTheSystemsReason)
{
    SmallTmpfs disk;
    SKIP_WITHOUT(disk);
    // The source fits; its copy beside it does not.
    HeaderFields h = consistent_header(8000, 8, 1, 150 * 1024);
    h.riff_size += 1;
    write_file(disk.file("X.WAV"), wav_file(h, 150 * 1024));
    RunOptions options;
    options.cwd = disk.path();
    options.stdin_data = "y\n";
    RunResult r = run_program(program_path("fmtmend"), {"X.WAV"}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find(sjis_line("エラーが発生しました."))) << r.out;
    EXPECT_EQ(fault_line("X.WA_", "コピーが完了しませんでした (" + no_space + ")"), r.err);
    EXPECT_FALSE(file_exists(disk.file("X.WA_")));
}

TEST(FullDisk, AListingIntoAFileOnAFullDiskGivesTheReasonAfterTheReport)
{
    SmallTmpfs disk;
    SKIP_WITHOUT(disk);
    // Filled up to the last byte first.
    write_file(disk.file("filler"), std::string(256 * 1024, 'f'));
    TempDir dir;
    write_file(dir.file("A.WAV"), wav_file(consistent_header(8000, 8, 1, 8000), 8000));
    RunOptions options;
    options.cwd = dir.path();
    options.stdout_path = disk.file("list.txt");
    RunResult r = run_program(program_path("playspan"), {}, options);
    EXPECT_EQ(101, r.exit_code);
    EXPECT_EQ("Runtime error 101 at stdout.\r\nstdout: " + no_space + "\r\n", r.err);
}

} // namespace
