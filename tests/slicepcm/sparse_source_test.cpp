// Copies of sources with holes on file systems that share no blocks (ext4 on
// a loop image, tmpfs): the holes are skipped, the output holds the bytes the
// ordinary copy gives (zeros where the source has holes) and is sparse where
// the source was; a source that shrinks into its trailing hole during the
// copy still fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "loop_image.h"
#include "copy_run.h"
#include "fault_line.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

constexpr int64_t mib = 1 << 20;
// 44100 Hz 16-bit stereo: a time of 1 is 1764 bytes.
constexpr int64_t unit_bytes = 1764;

// A tmpfs of its own, mounted in a temporary directory.
class TmpfsMount {
public:
    TmpfsMount()
    {
        mounted_ = ::mount("tmpfs", place_.path().c_str(), "tmpfs", 0, "size=3g") == 0;
    }
    ~TmpfsMount()
    {
        if (mounted_)
            ::umount2(place_.path().c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool usable() const { return mounted_; }
    std::string path() const { return place_.path(); }

private:
    TempDir place_;
    bool mounted_ = false;
};

struct stat stat_of(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    return st;
}

// One run: its arguments (S.WAV into O.WAV, or the repair of X.WAV into
// X.WA_) and the range of the source's data its output holds.
std::vector<Copy> copies_for(int64_t data_size)
{
    const int64_t times = data_size / unit_bytes;
    return {
        {"repair", {"X.WAV"}, true, 0, data_size},
        {"/B 100", {"/B", "S.WAV", "O.WAV", "100"}, false, 0, data_size - 100 * unit_bytes},
        {"/M", {"/M", "S.WAV", "O.WAV", std::to_string(times - 3)}, false, 0, (times - 3) * unit_bytes},
        // Source ranges of another phase than the output's.
        {"/F 7", {"/F", "S.WAV", "O.WAV", "7"}, false, 7 * unit_bytes, data_size - 7 * unit_bytes},
        {"/F 1500", {"/F", "S.WAV", "O.WAV", "1500"}, false, 1500 * unit_bytes, data_size - 1500 * unit_bytes},
        {"/U 3001", {"/U", "S.WAV", "O.WAV", "3001"}, false, data_size - 3001 * unit_bytes, 3001 * unit_bytes},
    };
}

class SparseSource : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (std::string(GetParam()) == "tmpfs") {
            tmpfs.emplace();
            if (!tmpfs->usable())
                GTEST_SKIP() << "tmpfs cannot be mounted here (not root?)";
            dir_ = tmpfs->path();
        } else {
            image.emplace(GetParam());
            if (!image->usable())
                GTEST_SKIP() << image->why();
            dir_ = image->path();
        }
    }

    std::optional<TmpfsMount> tmpfs;
    std::optional<LoopImage> image;
    std::string dir_;
    CopySources sources;
};

} // namespace

// Holes at the start, in the middle and at the end of every range, of 1 MiB
// and more (skipped) and below (read), data at odd offsets.
TEST_P(SparseSource, EveryCopyHoldsTheOrdinaryCopysBytesAndStaysSparse)
{
    const int64_t data_size = 10000 * unit_bytes + 1000; // about 16.8 MiB
    struct Layout {
        const char* name;
        std::vector<std::pair<int64_t, std::size_t>> pieces; // data offset, length
    };
    const std::vector<Layout> layouts = {
        // A hole first and last, a short hole between two pieces.
        {"holes at both ends", {{3 * mib + 777, 300000}, {3 * mib + 777 + 300000 + 5000, 200001}, {9 * mib + 1, 4097}}},
        // Data first and last, long holes between.
        {"data at both ends", {{0, 70000}, {5 * mib + 4095, 1 * mib + 3}, {data_size - 20000, 20000}}},
    };
    uint32_t seed = 40;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        sources.make(dir_, 44 + data_size);
        for (const auto& [at, length] : layout.pieces)
            sources.put(44 + at, noise(length, ++seed));
        for (const Copy& c : copies_for(data_size)) {
            SCOPED_TRACE(c.name);
            RunResult r = run_copy(dir_, c);
            ASSERT_EQ(0, r.exit_code) << r.out << r.err;
            const std::string output = output_of(dir_, c);
            EXPECT_TRUE(read_file(output) == expected_header(c) + sources.bytes(44 + c.skip, c.count))
                << "the output does not hold the header and the source's range";
            const struct stat st = stat_of(output);
            EXPECT_EQ(44 + c.count, st.st_size);
            // Every piece is below 1.2 MiB, so the data are under 2 MiB with
            // the blocks around them.
            EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, 3 * mib) << "the holes were filled";
            ::unlink(output.c_str());
        }
    }
}

// The source shrinks during the copy into its trailing hole, still past all
// its data: the output must not take its full length from a hole made at
// the planned end, and the run fails as with a source that shrank anywhere
// else, leaving no output.
TEST_P(SparseSource, ASourceThatShrinksIntoItsTrailingHoleFailsTheCopy)
{
    const int64_t written = 128 * mib;
    const int64_t data_size = written + 512 * mib;
    const std::string piece = noise(static_cast<std::size_t>(mib), 50);
    const std::vector<Copy> copies = {
        {"repair", {"X.WAV"}, true, 0, data_size},
        {"/B 1", {"/B", "S.WAV", "O.WAV", "1"}, false, 0, data_size - unit_bytes},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        sources.make(dir_, 44 + data_size);
        const std::string source = dir_ + (c.repair ? "/X.WAV" : "/S.WAV");
        for (int64_t at = 0; at < written; at += mib)
            write_at(source, 44 + at, piece);

        int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, source.c_str(), IN_ACCESS), 0);
        auto run = std::async(std::launch::async, [&] { return run_copy(dir_, c); });
        // A few reads in, the copy has its plan and is among the data.
        ASSERT_TRUE(wait_for_reads(watch, 4)) << "the source was not read";
        ASSERT_EQ(0, ::truncate(source.c_str(), 44 + written + 4 * mib));
        RunResult r = run.get();
        ::close(watch);

        EXPECT_EQ(1, r.exit_code);
        if (c.repair) {
            EXPECT_NE(std::string::npos, r.out.find(sjis_line("エラーが発生しました."))) << r.out;
            EXPECT_EQ(sjis_line("X.WA_: コピーが完了しませんでした"), r.err);
        } else {
            EXPECT_EQ(sjis_line("内部エラー!!作者まで緊急報告を!!"), r.out);
            EXPECT_EQ(fault_line("O.WAV", "コピーが完了しませんでした"), r.err);
        }
        EXPECT_FALSE(::access(output_of(dir_, c).c_str(), F_OK) == 0) << "the shrunk copy took the name";
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SparseSource, ::testing::Values("ext4", "tmpfs"));
