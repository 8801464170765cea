// SLICEPCM on sources past 2 and 4 GiB, as sparse files: lengths are
// unsigned 32-bit, so a source of up to 4 GiB - 1 is cut like a small one.
// The cuts here keep a few bytes; none copies gigabytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "python_wave.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// 44100 Hz 16-bit stereo: 1764 bytes per hundredth of a second.
HeaderFields cd_header_for(uint64_t length)
{
    HeaderFields h = consistent_header(44100, 16, 2, static_cast<uint32_t>(length - 44));
    h.riff_size = static_cast<uint32_t>(length - 8);
    return h;
}

// A sparse source of `length` bytes: the header and 4000 sample bytes at the
// start, 4000 more at the very end, and a hole between them.
void write_sparse(const std::string& path, uint64_t length, const std::string& head, const std::string& tail)
{
    write_file(path, header_bytes(cd_header_for(length)) + head);
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(length)) != 0 ||
        ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(length - tail.size())) !=
            static_cast<ssize_t>(tail.size()))
        throw std::runtime_error("cannot make a sparse file");
    ::close(fd);
}

RunResult cut(const TempDir& dir, const std::vector<std::string>& args)
{
    RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = 60;
    return run_program(program_path("slicepcm"), args, options);
}

constexpr uint64_t three_gib = 3ull << 30;

class LargeSource : public ::testing::Test {
protected:
    void SetUp() override { write_sparse(dir.file("BIG.WAV"), three_gib, head, tail); }

    TempDir dir;
    const std::string head = sample_bytes(4000, 11);
    const std::string tail = sample_bytes(4000, 12);
};

} // namespace

TEST_F(LargeSource, TheHeadOfA3GiBSourceIsKeptAndReadByPythonsWaveModule)
{
    // /M 2: 2 hundredths, 3528 bytes from the start of the data.
    RunResult r = cut(dir, {"/M", "BIG.WAV", "OUT.WAV", "2"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(wav_file(consistent_header(44100, 16, 2, 3528), 0) + head.substr(0, 3528), read_file(dir.file("OUT.WAV")));

    PythonWave w = read_with_python_wave(dir.file("OUT.WAV"));
    if (!w.available)
        GTEST_SKIP() << "needs python3 with its wave module";
    EXPECT_EQ("", w.error);
    EXPECT_EQ(2, w.channels);
    EXPECT_EQ(2, w.sample_width);
    EXPECT_EQ(44100, w.frame_rate);
    EXPECT_EQ(882, w.frames);
    EXPECT_TRUE(w.frame_bytes == head.substr(0, 3528)) << "Python read other sample bytes";
}

TEST_F(LargeSource, ACountOf2GiBOrMoreIsStill0)
{
    // 1217400 hundredths of CD audio make 2147493600 bytes, which the
    // 3 GiB source holds; but the count keeps its 32-bit arithmetic, where
    // 2^31 or more is 0: the output is the bare header.
    RunResult r = cut(dir, {"/M", "BIG.WAV", "OUT.WAV", "1217400"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(header_bytes(consistent_header(44100, 16, 2, 0)), read_file(dir.file("OUT.WAV")));
}

// The end of a 3 GiB source lies past what a signed 32-bit offset reaches.
TEST_F(LargeSource, TheTailOfA3GiBSourceIsKept)
{
    RunResult r = cut(dir, {"/U", "BIG.WAV", "OUT.WAV", "2"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(wav_file(consistent_header(44100, 16, 2, 3528), 0) + tail.substr(4000 - 3528),
              read_file(dir.file("OUT.WAV")));
}

TEST(LargeSourceRefused, FromFourGiBOnTheFormatIsNotSound)
{
    for (uint64_t length : {1ull << 32, (1ull << 32) + 44, 5ull << 30}) {
        SCOPED_TRACE(length);
        TempDir dir;
        write_sparse(dir.file("HUGE.WAV"), length, "", "");
        RunResult r = cut(dir, {"/M", "HUGE.WAV", "OUT.WAV", "2"});
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ(sjis_line("フォーマットが不正です."), r.out);
        EXPECT_EQ("", r.err);
        EXPECT_FALSE(file_exists(dir.file("OUT.WAV")));
    }
}
