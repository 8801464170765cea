// FMTMEND on files as recorders leave them: sizes never filled in, and
// sources past 2 and 4 GiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "fault_line.h"
#include "python_wave.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

std::string intro()
{
    return sjis_lines({"このファイルは不正です.", ""}) + sjis("更新しますか？ (y/else): ") + "\r\n";
}

// The dialogue of a yes and Enter for every question after it.
std::string dialogue(const HeaderFields& h)
{
    return intro() + sjis("周波数は？(現在") + std::to_string(h.sample_rate) + sjis("Hz) : ") + "\r\n" +
           sjis_lines({h.bits_per_sample == 16 ? "8bitに変更しますか？(現在16bit) : (Y/else)"
                                               : "16bitに変更しますか？(現在8bit) : (Y/else)",
                       h.channels == 2 ? "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)"
                                       : "ステレオデータに変更しますか？(現在モノラル) : (Y/else)"});
}

RunResult repair(const TempDir& dir, const std::string& name)
{
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = "y\n";
    return run_program(program_path("fmtmend"), {name}, options);
}

struct Recording {
    const char* what;
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
    uint32_t riff_size;
    uint32_t data_size;
    std::size_t present; // bytes behind the header
    std::size_t copied;  // bytes the repair keeps
};

// A recorder writes sizes of 0 (or FFFFFFFFh, "unknown") first and fills in
// the real ones when it closes the file; a crash leaves them as they were.
const Recording recordings[] = {
    {"sizes of 0, never filled in", 44100, 16, 2, 0, 0, 1000, 1000},
    {"a riff size of 36 and a data size of 0", 22050, 8, 1, 36, 0, 777, 777},
    {"one byte of audio behind sizes of 0", 8000, 8, 1, 0, 0, 1, 1},
    {"sizes of FFFFFFFFh", 48000, 16, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, 1000, 1000},
    {"a data size of 0 and a riff size of FFFFFFFFh", 44100, 16, 1, 0xFFFFFFFFu, 0, 600, 600},
    {"a header alone with sizes of 0", 44100, 16, 2, 0, 0, 0, 0},
    // Only 0 means "never written": any other smaller size is the data, and
    // what follows it is not audio.
    {"a data size smaller than the file holds", 44100, 16, 2, 536, 500, 1000, 500},
};

} // namespace

TEST(NeverFinalisedRecording, IsRepairedWithEveryBytePresent)
{
    for (const Recording& c : recordings) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        HeaderFields source = consistent_header(c.rate, c.bits, c.channels, c.data_size);
        source.riff_size = c.riff_size;
        const std::string bytes = wav_file(source, c.present, 3);
        write_file(dir.file("REC.WAV"), bytes);

        RunResult r = repair(dir, "REC.WAV");
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ(dialogue(source), r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(bytes, read_file(dir.file("REC.WAV")));
        const std::string copy = read_file(dir.file("REC.WA_"));
        ASSERT_EQ(44 + c.copied, copy.size());
        EXPECT_EQ(header_bytes(consistent_header(c.rate, c.bits, c.channels, static_cast<uint32_t>(c.copied))),
                  copy.substr(0, 44));
        EXPECT_TRUE(copy.substr(44) == bytes.substr(44, c.copied)) << "wrong sample bytes";
    }
}

TEST(NeverFinalisedRecording, ItsRepairIsReadByPythonsWaveModule)
{
    TempDir dir;
    HeaderFields source = consistent_header(44100, 16, 2, 0);
    source.riff_size = 0;
    const std::string bytes = wav_file(source, 4000, 8);
    write_file(dir.file("REC.WAV"), bytes);
    ASSERT_EQ(0, repair(dir, "REC.WAV").exit_code);

    PythonWave w = read_with_python_wave(dir.file("REC.WA_"));
    if (!w.available)
        GTEST_SKIP() << "needs python3 with its wave module";
    EXPECT_EQ("", w.error);
    EXPECT_EQ(2, w.channels);
    EXPECT_EQ(2, w.sample_width);
    EXPECT_EQ(44100, w.frame_rate);
    EXPECT_EQ(1000, w.frames);
    EXPECT_TRUE(w.frame_bytes == bytes.substr(44)) << "Python read other sample bytes";
}

namespace {

std::string le32(uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

} // namespace

TEST(FinalisedEmptyRecording, TheChunkAfterItsEmptyDataIsNotCopiedAsAudio)
{
    // A recorder that closed the file properly with no audio, and wrote a
    // LIST chunk (a title) behind the empty data chunk: the RIFF size counts
    // the whole file. Only the fmt rate is wrong, so the file is corrupt.
    const std::string list = std::string("LIST") + le32(20) + "INFO" + "INAM" + le32(8) + "Untitled";
    ASSERT_EQ(28u, list.size());
    HeaderFields h = consistent_header(22050, 16, 1, 0);
    h.riff_size = 72 - 8;
    h.byte_rate += 1;
    TempDir dir;
    write_file(dir.file("EMPTY.WAV"), header_bytes(h) + list);

    RunResult r = repair(dir, "EMPTY.WAV");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(dialogue(h), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(header_bytes(consistent_header(22050, 16, 1, 0)), read_file(dir.file("EMPTY.WA_")));

    // The same bytes behind a RIFF size that was never filled in are taken
    // for audio that a crash left without its length.
    h.riff_size = 0;
    write_file(dir.file("CRASH.WAV"), header_bytes(h) + list);
    r = repair(dir, "CRASH.WAV");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(header_bytes(consistent_header(22050, 16, 1, 28)) + list, read_file(dir.file("CRASH.WA_")));
}

namespace {

// A sparse source of `length` bytes whose first bytes are the header and
// 1000 sample bytes.
void write_sparse(const std::string& path, uint64_t length, const HeaderFields& h)
{
    write_file(path, wav_file(h, 1000, 5));
    if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0)
        throw std::runtime_error("cannot make a sparse file");
}

} // namespace

TEST(LargeSource, A3GiBSourceIsCheckedAndRepairedByItsTrueLength)
{
    // A corrupt riff size, and 1000 declared bytes of data, which the copy
    // takes; the rest of the 3 GiB is not audio.
    TempDir dir;
    HeaderFields h = consistent_header(44100, 16, 2, 1000);
    h.riff_size = 0;
    write_sparse(dir.file("BIG.WAV"), 3ull << 30, h);
    RunResult r = repair(dir, "BIG.WAV");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(dialogue(h), r.out);
    EXPECT_EQ(wav_file(consistent_header(44100, 16, 2, 1000), 1000, 5), read_file(dir.file("BIG.WA_")));

    // The same file with sizes that fit its length is sound.
    HeaderFields sound = consistent_header(44100, 16, 2, static_cast<uint32_t>((3ull << 30) - 44));
    write_sparse(dir.file("SOUND.WAV"), 3ull << 30, sound);
    r = repair(dir, "SOUND.WAV");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(sjis_line("このファイルは正常です."), r.out);
    EXPECT_FALSE(file_exists(dir.file("SOUND.WA_")));
}

TEST(LargeSource, FromFourGiBOnTheRepairIsRefusedRightAfterTheYes)
{
    // 5 GiB would once have been "repaired" into a copy of its length
    // modulo 4 GiB; no header can describe it.
    for (uint64_t length : {1ull << 32, (1ull << 32) + 44, 5ull << 30}) {
        SCOPED_TRACE(length);
        TempDir dir;
        HeaderFields h = consistent_header(44100, 16, 2, static_cast<uint32_t>(length - 44));
        h.riff_size = static_cast<uint32_t>(length - 8);
        write_sparse(dir.file("HUGE.WAV"), length, h);
        RunResult r = repair(dir, "HUGE.WAV");
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ(intro() + sjis_line("エラーが発生しました."), r.out);
        EXPECT_EQ(fault_line("HUGE.WAV", "4GiB以上あり, 長さをヘッダに書けません"), r.err);
        EXPECT_FALSE(file_exists(dir.file("HUGE.WA_")));
    }
}
