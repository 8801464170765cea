// PLAYSPAN over files as other tools write them: long recordings past 2 GiB
// of data, and valid WAVE files of another layout, which stop the run with a
// line on standard error that names the file and what stands where.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "fault_line.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

RunResult playspan(const TempDir& dir)
{
    RunOptions options;
    options.cwd = dir.path();
    return run_program(program_path("playspan"), {}, options);
}

std::string le32(uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::string le16(uint16_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

// A "fmt " chunk of PCM, 44100 Hz 16-bit stereo, with `extra` bytes after
// its 16 (a cbSize and what it announces, as in WAVE_FORMAT_EXTENSIBLE).
std::string fmt_chunk(uint16_t format, const std::string& extra = "")
{
    return "fmt " + le32(static_cast<uint32_t>(16 + extra.size())) + le16(format) + le16(2) + le32(44100) +
           le32(176400) + le16(4) + le16(16) + extra;
}

std::string riff(const std::string& tag, const std::string& chunks)
{
    return tag + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

std::string data_chunk(std::size_t bytes)
{
    return "data" + le32(static_cast<uint32_t>(bytes)) + sample_bytes(bytes, 4);
}

} // namespace

TEST(OtherLayouts, StopTheRunWithTheFileAndWhatStandsWhere)
{
    const std::string list = "LIST" + le32(26) + "INFOISFT" + le32(14) + "Lavf60.16.100" + std::string(1, '\0');
    // WAVE_FORMAT_EXTENSIBLE: cbSize 22, valid bits, channel mask, and the
    // sub-format GUID of PCM.
    const std::string extensible =
        le16(22) + le16(16) + le32(3) + le32(1) + std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    struct Layout {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Layout layouts[] = {
        {"a LIST chunk before the data, as ffmpeg writes by default",
         riff("RIFF", fmt_chunk(1) + list + data_chunk(400)),
         "44バイトの標準形式ではありません (36バイト目が\"data\"でなく\"LIST\"です)"},
        {"WAVE_FORMAT_EXTENSIBLE, as sox and ffmpeg write past 16 bits or 2 channels",
         riff("RIFF", fmt_chunk(0xFFFE, extensible) + data_chunk(400)),
         "44バイトの標準形式ではありません (\"fmt \"チャンクが16バイトでなく40バイトです)"},
        {"a fmt chunk of 18 bytes with a cbSize of 0",
         riff("RIFF", fmt_chunk(1, le16(0)) + data_chunk(400)),
         "44バイトの標準形式ではありません (\"fmt \"チャンクが16バイトでなく18バイトです)"},
        {"a JUNK chunk before fmt", riff("RIFF", "JUNK" + le32(4) + "    " + fmt_chunk(1) + data_chunk(400)),
         "44バイトの標準形式ではありません (12バイト目が\"fmt \"でなく\"JUNK\"です)"},
        {"RF64, for files past 4 GiB", riff("RF64", fmt_chunk(1) + data_chunk(400)),
         "44バイトの標準形式ではありません (0バイト目が\"RIFF\"でなく\"RF64\"です)"},
        {"binary bytes where the form should be", "RIFF" + le32(100) + std::string("\0\x01\xFE\xFF", 4) + std::string(80, 'x'),
         "44バイトの標準形式ではありません (8バイト目が\"WAVE\"でなく16進 00 01 FE FFです)"},
        {"an empty file", "", "44バイトより短いファイルです"},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        TempDir dir;
        write_file(dir.file("OTHER.WAV"), l.bytes);
        RunResult r = playspan(dir);
        EXPECT_EQ(1, r.exit_code);
        // Standard output holds the message alone; the reason is for
        // standard error, so that a script reading the listing meets no new
        // line.
        EXPECT_EQ(sjis_line("エラーが発生しました."), r.out);
        EXPECT_EQ(fault_line("OTHER.WAV", l.reason), r.err);
    }
}

TEST(OtherLayouts, ACanonicalFileBeforeTheOtherOneIsListedFirst)
{
    // Whatever the directory order, the line on standard error names the
    // file of the other layout, never the canonical one.
    TempDir dir;
    write_file(dir.file("GOOD.WAV"), header_bytes(consistent_header(22050, 8, 1, 661500)));
    write_file(dir.file("LIST.WAV"), riff("RIFF", fmt_chunk(1) + "LIST" + le32(4) + "INFO" + data_chunk(4)));
    RunResult r = playspan(dir);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(fault_line("LIST.WAV", "44バイトの標準形式ではありません (36バイト目が\"data\"でなく\"LIST\"です)"), r.err);
    const std::string good_line = sjis_line("GOOD.WAV      :  0 分 30 秒 22050Hz  8bit Monoral");
    const std::string error = sjis_line("エラーが発生しました.");
    EXPECT_TRUE(r.out == error || r.out == good_line + error);
}

TEST(LongRecordings, AreListedWithTheirTrueTimeAndTotal)
{
    // Sparse files of CD audio with 2^31 - 1, 2^31 and 2^32 - 1 bytes of
    // data, and one of 4 GiB + 44 bytes, which no header describes: the
    // lister reads only the header and lists it by that, 0 bytes of data.
    struct Recording {
        const char* name;
        uint64_t data;
        const char* time;
    };
    const Recording recordings[] = {
        {"A.WAV", 0x7FFFFFFFull, "202 分 53 秒 "},
        {"B.WAV", 0x80000000ull, "202 分 53 秒 "},
        {"C.WAV", 0xFFFFFFFFull, "405 分 47 秒 "},
        {"D.WAV", 1ull << 32, " 0 分  0 秒 "},
    };
    TempDir dir;
    for (const Recording& rec : recordings) {
        const std::string path = dir.file(rec.name);
        HeaderFields h = consistent_header(44100, 16, 2, static_cast<uint32_t>(rec.data));
        h.riff_size = static_cast<uint32_t>(rec.data + 36);
        write_file(path, header_bytes(h));
        if (::truncate(path.c_str(), static_cast<off_t>(rec.data + 44)) != 0)
            throw std::runtime_error("cannot make a sparse file");
    }
    RunResult r = playspan(dir);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    // The lines come in directory order; each must be there once, and the
    // total is their sum, 48693 seconds, not wrapped.
    for (const Recording& rec : recordings) {
        const std::string line = std::string(rec.name) + "         : " + sjis(rec.time) + "44100Hz 16bit Stereo\r\n";
        EXPECT_NE(std::string::npos, r.out.find(line)) << rec.name;
    }
    const std::string totals = sjis_lines({"4 ファイル", "総時間 811 分 33 秒 "});
    ASSERT_GE(r.out.size(), totals.size());
    EXPECT_EQ(totals, r.out.substr(r.out.size() - totals.size()));
}
