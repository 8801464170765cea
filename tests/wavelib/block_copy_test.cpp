#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "block_copy.h"
#include "buffer_pool.h"
#include "header_file.h"
#include "system/files.h"
#include "sjis.h"
#include "run_program.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// One inner vector for each pass, one size for each filled buffer. It is global because
// record_pass is a free function with no fixture to write to.
std::vector<std::vector<std::size_t>> passes;

void record_pass(const std::size_t* held, int filled)
{
    passes.emplace_back(held, held + filled);
}

class BlockCopy : public ::testing::Test {
protected:
    // The buffers and the observer belong to the library, not to the fixture, so each test sets
    // them up anew and clears the passes of the test before.
    void SetUp() override
    {
        ASSERT_EQ(20, wave::allocate_buffers());
        passes.clear();
        wave::set_pass_observer(record_pass);
    }
    void TearDown() override
    {
        // The observer goes first, then both files are closed, so that nothing stays open for the
        // next test.
        wave::set_pass_observer(nullptr);
        wave::close_destination();
        wave::close_source();
    }

    // A source of 44 header bytes and data_bytes of sample data, open as the
    // source, and a new destination that holds its 44-byte header.
    void make_files(std::size_t data_bytes)
    {
        // source_bytes keeps what was written, so the expected data never comes from reading the
        // source back.
        source_bytes = wav_file(consistent_header(44100, 16, 2, static_cast<uint32_t>(data_bytes)), data_bytes, 7);
        write_file(source, source_bytes);
        open_files();
    }

    // The source's header is read before write_header puts one in the destination. These calls
    // return true on failure, hence ASSERT_FALSE.
    void open_files()
    {
        ASSERT_FALSE(wave::open_source(source));
        ASSERT_FALSE(wave::read_header());
        ASSERT_FALSE(wave::create_destination(destination));
        wave::write_header();
    }

    // Puts the destination in place and gives its sample data.
    std::string copied()
    {
        EXPECT_FALSE(wave::commit_destination());
        return read_file(destination).substr(44);
    }

    // dir is declared first because the two paths below are built from it, and members are set in
    // the order of declaration.
    TempDir dir;
    std::string source = dir.file("src.wav");
    std::string destination = dir.file("dst.wav");
    std::string source_bytes;
};

using Passes = std::vector<std::vector<std::size_t>>;

} // namespace

// The first chunk stops 44 bytes short of a full one, where the header ends
// the destination's first 32 KiB; every later chunk is full but the last.
TEST_F(BlockCopy, PassesFillEveryBufferBeforeDraining)
{
    // 32768 - 44 = 32724 bytes bring the destination to its first 32 KiB boundary.
    std::vector<std::size_t> first_pass_of_twenty(20, 32768);
    first_pass_of_twenty[0] = 32724;
    const std::vector<std::size_t> twenty_full(20, 32768);
    // For 100000 bytes and two buffers, the first pass takes 32724 + 32768 = 65492. The 34508 left
    // make a second pass of 32768 and 1740. A count of 0 makes no pass.
    struct Case {
        std::size_t count;
        uint8_t buffers;
        Passes expected;
    } cases[] = {
        {0, 20, {}},
        {100, 20, {{100}}},
        {32724, 1, {{32724}}},
        {32768, 1, {{32724}, {44}}},
        {65536, 20, {{32724, 32768, 44}}},
        {32768 * 20 + 1, 20, {first_pass_of_twenty, {45}}},
        {32768 * 40 - 44, 20, {first_pass_of_twenty, twenty_full}},
        {100000, 2, {{32724, 32768}, {32768, 1740}}},
    };
    for (const Case& c : cases) {
        make_files(c.count);
        // make_files opens new files for each case but leaves the record alone, so it is cleared
        // here.
        passes.clear();
        EXPECT_FALSE(wave::copy_block(static_cast<int64_t>(c.count), 44, c.buffers)) << c.count;
        EXPECT_EQ(c.expected, passes) << c.count;
        EXPECT_EQ(source_bytes.substr(44), copied()) << c.count;
    }
}

// The offset counts from the start of the source file, header included, so sample byte 3000 is at
// 3044.
TEST_F(BlockCopy, CopiesTheRangeAtItsOffset)
{
    make_files(5000);
    ASSERT_FALSE(wave::copy_block(1234, 44 + 3000, 20));
    EXPECT_EQ(source_bytes.substr(3044, 1234), copied());
}

// Only 1000 of the 1500 bytes exist: they are copied, and the call still fails. The second copy
// starts at 2000, past the end of the 1044-byte file, and adds nothing.
TEST_F(BlockCopy, RangePastTheSourceEndAppendsWhatThereIsAndFails)
{
    make_files(1000);
    EXPECT_TRUE(wave::copy_block(1500, 44, 20));
    EXPECT_EQ(source_bytes.substr(44), copied());
    EXPECT_EQ((Passes{{1000}}), passes);

    open_files();
    EXPECT_TRUE(wave::copy_block(10, 2000, 20));
    EXPECT_EQ("", copied());
}

// The 65492 bytes of data fill both buffers exactly, so the first pass does not meet the end. The
// second pass reads nothing and is recorded as one buffer of 0.
TEST_F(BlockCopy, SourceEndingOnAChunkBoundaryEndsAtTheNextEmptyRead)
{
    make_files(32724 + 32768);
    EXPECT_TRUE(wave::copy_block(100000, 44, 2));
    EXPECT_EQ((Passes{{32724, 32768}, {0}}), passes);
    EXPECT_EQ(source_bytes.substr(44), copied());
}

// The five extra bytes go in behind the library's back. The whole range is still appended after
// them, and only the result tells of the wrong length.
TEST_F(BlockCopy, DestinationHoldingMoreThanTheHeaderFailsTheLengthTest)
{
    make_files(1000);
    ASSERT_EQ(5u, wave::system::write_fully(wave::destination_descriptor(), "extra", 5));
    EXPECT_TRUE(wave::copy_block(1000, 44, 20));
    EXPECT_EQ("extra" + source_bytes.substr(44), copied());
}

TEST_F(BlockCopy, ReadOnlySourceCopiesNormally)
{
    make_files(3000);
    ::chmod(source.c_str(), 0444); // the copy reads the source it has open
    EXPECT_FALSE(wave::copy_block(3000, 44, 20));
    EXPECT_EQ(source_bytes.substr(44), copied());
}

TEST_F(BlockCopy, CountBelowZeroCopiesNothingAndFails)
{
    make_files(3000);
    EXPECT_TRUE(wave::copy_block(-1, 44, 20));
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ("", copied());
}

TEST_F(BlockCopy, SourceIsNeverWritten)
{
    make_files(70000);
    uint64_t before = file_hash(source);
    EXPECT_FALSE(wave::copy_block(70000, 44, 3));
    EXPECT_EQ(before, file_hash(source));
}

// The uncommitted destination is closed, so its name must not exist afterwards, and no pass may be
// recorded.
TEST_F(BlockCopy, NoDestinationFailsWithoutReading)
{
    make_files(100);
    wave::close_destination();
    EXPECT_TRUE(wave::copy_block(100, 44, 20));
    EXPECT_TRUE(passes.empty());
    EXPECT_FALSE(file_exists(destination));
}

TEST_F(BlockCopy, ShortWriteOnAFullDiskFailsAndLeavesNothingAtTheName)
{
    make_files(200000);
    wave::close_destination();
    write_file(destination, "older copy");
    // Room for the header and 50000 bytes of data, a quarter of the 200000 asked for.
    const long limit = 44 + 50000;
    // The copy runs in a child whose file size is limited, SIGXFSZ ignored,
    // so that a write past the limit just comes up short.
    RunOptions limited;
    limited.stdout_path = dir.file("out.txt");
    limited.file_size_limit = limit;
    RunResult r = run_in_child(
        [&] {
            // The child opens both files itself, since the parent has closed its destination. Exit
            // code 3 means that the copy failed as expected, 4 that it went through; death by a
            // signal would show as -1.
            open_files();
            return wave::copy_block(200000, 44, 20) ? 3 : 4;
        },
        limited);
    EXPECT_EQ(3, r.exit_code);
    // The short copy was never committed, so the file that already had the name is untouched.
    EXPECT_EQ("older copy", read_file(destination));
}

namespace {

// cachestat(2): how many of a file's pages the page cache holds, and how many
// of them are dirty, not yet on their way to the disk. The number is the
// same on every architecture; older kernel headers do not name it.
#ifndef __NR_cachestat
#define __NR_cachestat 451
#endif

struct CacheRange {
    uint64_t offset;
    uint64_t length; // 0: to the end
};

struct CacheCounts {
    uint64_t cached;
    uint64_t dirty;
    uint64_t writeback;
    uint64_t evicted;
    uint64_t recently_evicted;
};

// The dirty bytes of fd's pages, or -1 where the kernel cannot tell.
int64_t dirty_bytes(int fd)
{
    CacheRange whole{0, 0};
    CacheCounts counts{};
    if (::syscall(__NR_cachestat, fd, &whole, &counts, 0) != 0)
        return -1;
    return static_cast<int64_t>(counts.dirty) * ::sysconf(_SC_PAGESIZE);
}

// Whether dir's file system keeps written pages dirty until they are
// written out to a disk: a file just written shows them. tmpfs and ramfs
// have no disk, and their pages stay as they are.
bool keeps_dirty_pages(const std::string& dir)
{
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0 || fs.f_type == 0x01021994 || fs.f_type == 0x858458F6)
        return false;
    const std::string probe = dir + "/probe";
    write_file(probe, std::string(1 << 20, 'p'));
    int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    const int64_t dirty = dirty_bytes(fd);
    ::close(fd);
    ::unlink(probe.c_str());
    return dirty > 0;
}

} // namespace

// A durable copy must have all its data on the disk before it takes its
// name. The copy sends them there as it goes, a window of a few MiB at a
// time, so that only the last windows are left dirty for the final data sync
// instead of the whole file.
TEST_F(BlockCopy, LeavesOnlyItsLastWindowsForTheFinalSync)
{
    if (!keeps_dirty_pages(dir.path()))
        GTEST_SKIP() << "the temporary directory's file system keeps no dirty pages that cachestat can count";
    constexpr std::size_t copied_bytes = 64 << 20;
    make_files(copied_bytes);
    ASSERT_FALSE(wave::copy_block(copied_bytes, 44, 20));
    const int64_t dirty = dirty_bytes(wave::destination_descriptor());
    ASSERT_GE(dirty, 0);
    EXPECT_LE(dirty, int64_t{24} << 20) << "of " << copied_bytes << " bytes copied";
    EXPECT_TRUE(source_bytes.substr(44) == copied());
}
