// Copies on file systems with shared extents (XFS with reflink, btrfs), each
// on a loop-mounted image of its own: the repair and every cut give the
// bytes an ordinary copy gives; where source and output data share their
// phase within the 4096-byte blocks, the output takes over the source's
// blocks and new space is a few blocks at most; a later write into the
// source leaves the output as it was; a sparse source past 2 GiB stays
// sparse; a header whose write failed is never covered by shared blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "loop_image.h"
#include "copy_run.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

constexpr int64_t block = 4096;
// 44100 Hz 16-bit stereo: a time of 1 is 1764 bytes, and one of 1024 is
// 441 whole blocks, so that dropping it keeps the phase.
constexpr int64_t unit_bytes = 1764;

// What the extents of a file are: bytes in extents shared with another
// file, bytes in extents of its own, and bytes in holes.
struct Extents {
    int64_t shared = 0;
    int64_t own = 0;
};

Extents extents_of(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    Extents result;
    uint64_t start = 0;
    constexpr unsigned batch = 256;
    std::vector<uint8_t> buffer(sizeof(fiemap) + batch * sizeof(fiemap_extent));
    for (bool last = false; !last;) {
        auto* map = reinterpret_cast<fiemap*>(buffer.data());
        *map = fiemap{};
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            ::close(fd);
            throw std::runtime_error("no FIEMAP on " + path);
        }
        if (map->fm_mapped_extents == 0)
            break;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            ((e.fe_flags & FIEMAP_EXTENT_SHARED) ? result.shared : result.own) += static_cast<int64_t>(e.fe_length);
            start = e.fe_logical + e.fe_length;
            last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
        }
    }
    ::close(fd);
    return result;
}

// The data ranges of a file, by SEEK_DATA and SEEK_HOLE.
std::vector<std::pair<int64_t, int64_t>> data_ranges(const std::string& path)
{
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    for (off_t at = 0;;) {
        off_t begin = ::lseek(fd, at, SEEK_DATA);
        if (begin < 0)
            break;
        off_t end = ::lseek(fd, begin, SEEK_HOLE);
        ranges.emplace_back(begin, end);
        at = end;
    }
    ::close(fd);
    return ranges;
}

std::string read_range(const std::string& path, int64_t at, int64_t count)
{
    std::string bytes(static_cast<std::size_t>(count), '\0');
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = fd < 0 ? -1 : ::pread(fd, bytes.data(), bytes.size(), at);
    if (fd >= 0)
        ::close(fd);
    if (n != count)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

int64_t length_of(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    off_t end = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
    if (fd >= 0)
        ::close(fd);
    return end;
}

// One run: its arguments (the source is S.WAV, the output O.WAV, or the
// repair's X.WA_) and the byte range of the source's data that its output
// holds, from the data's start.
// The cases for data_size bytes of data: the repair, /B, /M, and /F and /U
// once off the phase (a time of 100) and, where same_phase_only, with a drop
// that is whole blocks.
std::vector<Copy> copies_for(int64_t data_size, bool same_phase_only)
{
    // A time times 176400 must stay below 2^32 to mean that many bytes.
    const int64_t times = std::min<int64_t>(data_size / unit_bytes, 20480);
    std::vector<Copy> copies = {
        {"repair", {"X.WAV"}, true, 0, data_size},
        {"/B 100", {"/B", "S.WAV", "O.WAV", "100"}, false, 0, data_size - 100 * unit_bytes},
        {"/M", {"/M", "S.WAV", "O.WAV", std::to_string(times - 1)}, false, 0, (times - 1) * unit_bytes},
        {"/F 1024", {"/F", "S.WAV", "O.WAV", "1024"}, false, 1024 * unit_bytes, data_size - 1024 * unit_bytes},
    };
    // /U keeps the last t units, here a multiple of 1024: the drop before
    // them is whole blocks when the data are.
    const int64_t kept = std::max<int64_t>(times / 2048, 1) * 1024 * unit_bytes;
    copies.push_back({"/U same phase", {"/U", "S.WAV", "O.WAV", std::to_string(kept / unit_bytes)}, false,
                      data_size - kept, kept});
    if (!same_phase_only) {
        copies.push_back({"/F 100", {"/F", "S.WAV", "O.WAV", "100"}, false, 100 * unit_bytes,
                          data_size - 100 * unit_bytes});
        copies.push_back({"/U 100", {"/U", "S.WAV", "O.WAV", "100"}, false, data_size - 100 * unit_bytes,
                          100 * unit_bytes});
    }
    return copies;
}

bool same_phase(const Copy& c)
{
    return c.skip % block == 0;
}

// The repair's source declares a byte rate one too high, which the repair
// mends; the cutter's is consistent. Both hold the same data.
class SharedBlocks : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!image.usable())
            GTEST_SKIP() << image.why();
        // Whether this kernel shares blocks there at all.
        write_file(image.path() + "/probe", std::string(2 * block, 'p'));
        if (std::system(("cp --reflink=always " + image.path() + "/probe " + image.path() + "/probe2 2>/dev/null")
                            .c_str()) != 0)
            GTEST_SKIP() << "the " << GetParam() << " image does not share blocks here";
        ::unlink((image.path() + "/probe").c_str());
        ::unlink((image.path() + "/probe2").c_str());
    }

    std::string dir() const { return image.path(); }

    LoopImage image{GetParam()};
    CopySources sources;
};

} // namespace

TEST_P(SharedBlocks, EveryCopyOfAFewMiBHoldsTheSourcesBytesAndSharesWhereThePhaseAllows)
{
    const int64_t data_size = 2048 * unit_bytes + 1000; // about 3.4 MiB
    sources.make(dir(), 44 + data_size);
    sources.put(44, noise(static_cast<std::size_t>(data_size), 19));

    for (const Copy& c : copies_for(data_size, false)) {
        SCOPED_TRACE(c.name);
        RunResult r = run_copy(dir(), c);
        ASSERT_EQ(0, r.exit_code) << r.err;
        const std::string output = output_of(dir(), c);
        EXPECT_TRUE(read_file(output) == expected_header(c) + sources.bytes(44 + c.skip, c.count))
            << "the output does not hold the header and the source's range";
        const Extents e = extents_of(output);
        if (same_phase(c)) {
            // The header's block and the tail's are the output's own.
            EXPECT_LE(e.own, 2 * block);
            EXPECT_GE(e.shared, c.count - 2 * block);
        } else {
            EXPECT_EQ(0, e.shared) << "blocks of another phase cannot be shared";
        }
        ::unlink(output.c_str());
    }

    // A write into the source after the copy changes only the source.
    const Copy repair = copies_for(data_size, false)[0];
    ASSERT_EQ(0, run_copy(dir(), repair).exit_code);
    const std::string before = read_file(dir() + "/X.WA_");
    write_at(dir() + "/X.WAV", 3 * block + 100, std::string(2 * block, 'w'));
    EXPECT_TRUE(read_file(dir() + "/X.WA_") == before) << "the output changed with its source";
}

TEST_P(SharedBlocks, ASparseSourcePast2GiBIsSharedAndStaysSparse)
{
    // 1200 x 1024 units: the /U drop below is whole blocks too.
    const int64_t data_size = 1200 * 1024 * unit_bytes; // 2,167,603,200 bytes
    sources.make(dir(), 44 + data_size);
    sources.put(44, noise(20000, 21));
    sources.put(44 + data_size / 2 + 777, noise(9000, 22));
    sources.put(44 + data_size - 12345, noise(12345, 23));

    for (const Copy& c : copies_for(data_size, true)) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(same_phase(c));
        RunResult r = run_copy(dir(), c);
        ASSERT_EQ(0, r.exit_code) << r.err;
        const std::string output = output_of(dir(), c);
        ASSERT_EQ(44 + c.count, length_of(output));
        // Every byte outside the output's data ranges reads as zero, and the
        // source has zeros there too: the data ranges are all to compare.
        int64_t data_bytes = 0;
        for (const auto& [begin, end] : data_ranges(output)) {
            data_bytes += end - begin;
            ASSERT_LE(data_bytes, 64 * block) << "the holes of the source were filled";
            std::string expected = sources.bytes(44 + c.skip + begin - 44, end - begin);
            if (begin < 44)
                expected.replace(0, static_cast<std::size_t>(44 - begin), expected_header(c).substr(static_cast<std::size_t>(begin)));
            EXPECT_TRUE(read_range(output, begin, end - begin) == expected)
                << "bytes " << begin << " to " << end << " differ";
        }
        for (const auto& [where, piece] : sources.pieces()) {
            const int64_t at = where - 44 - c.skip;
            if (at >= 0 && at + static_cast<int64_t>(piece.size()) <= c.count) {
                EXPECT_TRUE(read_range(output, 44 + at, static_cast<int64_t>(piece.size())) == piece)
                    << "the source's data at " << where << " are missing";
            }
        }
        EXPECT_LE(extents_of(output).own, 4 * block);
        ::unlink(output.c_str());
    }
}

// A source on another file system cannot lend its blocks: the refused call
// leaves the ordinary copy, with the same bytes.
TEST_P(SharedBlocks, ASourceOnAnotherFileSystemIsCopiedAsEver)
{
    TempDir elsewhere;
    const int64_t data_size = 600 * unit_bytes;
    const std::string bytes = noise(static_cast<std::size_t>(data_size), 24);
    write_file(elsewhere.file("S.WAV"), header_bytes(consistent_header(44100, 16, 2, static_cast<uint32_t>(data_size))) + bytes);
    const Copy c{"/B 100", {"/B", elsewhere.file("S.WAV"), "O.WAV", "100"}, false, 0, data_size - 100 * unit_bytes};
    RunResult r = run_copy(dir(), c);
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(read_file(dir() + "/O.WAV") ==
                expected_header(c) + bytes.substr(0, static_cast<std::size_t>(c.count)));
    EXPECT_EQ(0, extents_of(dir() + "/O.WAV").shared);
}

// Blocks shared with the source go exactly where the ordinary copy would
// write them, behind what the output already holds: when the header's write
// fails (the disk's error, injected here by strace into the output's first
// write), the output is short, no block is placed behind the gap, and the
// length check reports the failed copy. Blocks placed at their offset
// regardless would have filled the output to its full length, and the run
// would have said success over a file with no header.
TEST_P(SharedBlocks, AHeaderThatWasNotWrittenIsNeverCoveredBySharedBlocks)
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace, which makes the header's write fail, is not installed";
    const int64_t data_size = 600 * unit_bytes;
    sources.make(dir(), 44 + data_size);
    sources.put(44, noise(static_cast<std::size_t>(data_size), 25));
    RunOptions options;
    options.cwd = dir();
    // The leak check of a sanitized build cannot run under ptrace.
    RunResult r = run_program("/usr/bin/strace", {"-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                                                  "trace=write", "-e", "inject=write:error=EIO:when=1",
                                                  program_path("slicepcm"), "S.WAV", "O.WAV", "0"},
                              options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("内部エラー!!作者まで緊急報告を!!"), r.out);
    EXPECT_FALSE(file_exists(dir() + "/O.WAV"));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SharedBlocks, ::testing::Values("xfs", "btrfs"));
