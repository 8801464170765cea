/*
 * Checks that file_size_of gives a path's length in bytes as a 64-bit number, and 0 for what
 * cannot be opened for reading and writing. Files are made in a TempDir of each test's own and
 * measured by path. One test measures a file while the library holds it open as its source, and
 * then reads the header to show that the two do not disturb each other.
 */
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_size.h"
#include "header_file.h"
#include "temp_dir.h"
#include "wav_fixture.h"
#include "wave_header.h"

namespace {

TEST(FileSize, LengthOfARegularFile)
{
    TempDir dir;
    write_file(dir.file("empty.wav"), "");
    write_file(dir.file("one.wav"), "x");
    EXPECT_EQ(wave::file_size_of(dir.file("empty.wav")), 0);
    EXPECT_EQ(wave::file_size_of(dir.file("one.wav")), 1);
}

TEST(FileSize, LengthWhileTheFileIsOpenAsSource)
{
    TempDir dir;
    std::string path = dir.file("a.wav");
    write_file(path, wav_file(consistent_header(44100, 16, 2, 1000), 1000));
    uint64_t before = file_hash(path);

    ASSERT_FALSE(wave::open_source(path));
    EXPECT_EQ(wave::file_size_of(path), 1044);
    // The source's own position is not disturbed.
    EXPECT_FALSE(wave::read_header());
    // read_header still finds the header at offset 0 although the file was measured after it was
    // opened.
    EXPECT_EQ(wave::header.data_size, 1000);
    EXPECT_EQ(wave::file_size_of(path), 1044);
    wave::close_source();
    EXPECT_EQ(file_hash(path), before);
}

TEST(FileSize, TheWholeLengthOfAFileBeyond32Bits)
{
    TempDir dir;
    std::string path = dir.file("big.wav");
    write_file(path, "");
    // Sparse: no disk space is taken.
    for (int64_t length : {int64_t{0x80000010}, int64_t{0xFFFFFFFF}, int64_t{0x100000005}}) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
        EXPECT_EQ(wave::file_size_of(path), length);
    }
}

TEST(FileSize, NeedsNoDescriptorOfItsOwn)
{
    TempDir dir;
    std::string path = dir.file("a.wav");
    write_file(path, std::string(1044, 'a'));
    // The limit is lowered in a child, so the test process keeps its own. With a limit of 3 only
    // descriptors 0 to 2 can exist, and a call that opened the file would fail and give 0.
    pid_t pid = ::fork();
    if (pid == 0) {
        // Not one descriptor more than the three standard streams.
        struct rlimit limit {3, 3};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // _exit skips the exit handlers the child has inherited from the test process.
        _exit(wave::file_size_of(path) == 1044 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// 0 is also the length of an empty file, so a caller cannot tell the two apart by the result.
TEST(FileSize, ZeroForWhatCannotBeOpenedForReadingAndWriting)
{
    TempDir dir;
    std::string read_only = dir.file("ro.wav");
    write_file(read_only, std::string(1044, 'r'));
    ::chmod(read_only.c_str(), 0444);
    std::string subdir = dir.file("dir.wav");
    ASSERT_EQ(::mkdir(subdir.c_str(), 0755), 0);
    std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

    EXPECT_EQ(wave::file_size_of(dir.file("missing.wav")), 0);
    EXPECT_EQ(wave::file_size_of(read_only), 0); // even where the process could write it
    EXPECT_EQ(wave::file_size_of(subdir), 0);
    EXPECT_EQ(wave::file_size_of(fifo), 0); // without waiting for a writer
    EXPECT_EQ(wave::file_size_of(""), 0);
    EXPECT_FALSE(file_exists(dir.file("missing.wav")));
}

} // namespace
