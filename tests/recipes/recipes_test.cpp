// The README's sox and ffmpeg lines for a canonical copy, run exactly as the
// README prints them on sources of other layouts written here byte by byte:
// each copy is either the canonical file expected from the source's own
// fields and samples, taken by all three programs, or what the README says
// the line makes of a source the programs cannot take.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fault_line.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

std::string le16(uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

std::string chunk(const std::string& tag, const std::string& body)
{
    return tag + le32(static_cast<uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

enum class Fmt {
    plain,      // 16 bytes; for float samples 18, with a cbSize of 0 and a fact chunk
    extensible, // WAVE_FORMAT_EXTENSIBLE: 40 bytes (and a fact chunk for float samples)
};

struct Source {
    const char* what;
    uint16_t bits;
    bool is_float;
    uint16_t channels;
    uint32_t rate;
    Fmt fmt;
    bool tagged;          // a LIST chunk of INFO tags between "fmt " and "data"
    uint32_t frames = 0;  // 0: an even number of frames, about 20 ms

    uint32_t frame_count() const { return frames ? frames : (rate / 50 + 1) & ~1u; }
    uint32_t block() const { return bits / 8u * channels; }
    uint32_t data_size() const { return frame_count() * block(); }
    uint32_t byte_rate() const { return rate * block(); }
    std::string samples() const { return noise(data_size(), rate + bits + channels); }

    // The source as a writer of that layout lays it out.
    std::string file() const
    {
        const bool ext = fmt == Fmt::extensible;
        std::string body = le16(ext ? 0xFFFE : is_float ? 3 : 1) + le16(channels) + le32(rate) + le32(byte_rate()) +
                           le16(block()) + le16(bits);
        if (ext) {
            const uint32_t mask = channels == 1 ? 0x4 : (1u << channels) - 1;
            body += le16(22) + le16(bits) + le32(mask) + std::string(1, is_float ? '\x03' : '\x01') +
                    std::string("\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 15);
        } else if (is_float) {
            body += le16(0);
        }
        std::string chunks = chunk("fmt ", body);
        if (is_float)
            chunks += chunk("fact", le32(frame_count()));
        if (tagged)
            chunks += chunk("LIST", "INFO" + chunk("INAM", std::string("Title\0", 6)) +
                                        chunk("IART", std::string("Someone\0", 8)));
        chunks += chunk("data", samples());
        return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
    }

    // The same samples behind the 44-byte header, with the pad byte that RIFF
    // puts after a data chunk of odd length counted in the RIFF size.
    std::string canonical(bool pad) const
    {
        HeaderFields h = consistent_header(rate, bits, channels, data_size());
        const bool odd = data_size() % 2 != 0;
        if (pad && odd)
            h.riff_size += 1;
        return header_bytes(h) + samples() + (pad && odd ? std::string(1, '\0') : "");
    }
};

const Source sources[] = {
    {"8-bit mono 22050 Hz, tagged", 8, false, 1, 22050, Fmt::plain, true},
    {"16-bit stereo 44100 Hz, tagged", 16, false, 2, 44100, Fmt::plain, true},
    {"16-bit stereo 48000 Hz, extensible", 16, false, 2, 48000, Fmt::extensible, false},
    {"16-bit mono 96000 Hz", 16, false, 1, 96000, Fmt::plain, false},
    {"16-bit stereo 192000 Hz, tagged", 16, false, 2, 192000, Fmt::plain, true},
    {"24-bit stereo 48000 Hz, extensible, tagged", 24, false, 2, 48000, Fmt::extensible, true},
    {"24-bit mono 192000 Hz, extensible", 24, false, 1, 192000, Fmt::extensible, false},
    {"32-bit stereo 44100 Hz, extensible", 32, false, 2, 44100, Fmt::extensible, false},
    {"8-bit 3 channels 22050 Hz, extensible", 8, false, 3, 22050, Fmt::extensible, false},
    {"16-bit 6 channels 48000 Hz, extensible, tagged", 16, false, 6, 48000, Fmt::extensible, true},
    {"24-bit 6 channels 96000 Hz, extensible", 24, false, 6, 96000, Fmt::extensible, false},
    {"32-bit float mono 44100 Hz", 32, true, 1, 44100, Fmt::plain, false},
    {"32-bit float stereo 96000 Hz, extensible, tagged", 32, true, 2, 96000, Fmt::extensible, true},
    {"8-bit mono 22050 Hz, 301 frames, tagged", 8, false, 1, 22050, Fmt::plain, true, 301},
    {"24-bit mono 44100 Hz, 101 frames, extensible", 24, false, 1, 44100, Fmt::extensible, false, 101},
};

bool odd_data(const Source& s) { return s.data_size() % 2 != 0; }

bool installed(const std::string& tool)
{
    return run_program("/bin/sh", {"-c", "command -v " + tool}).exit_code == 0;
}

// The README's line that begins with the tool's name and "in.wav" (or "-i
// in.wav"), split at its blanks.
std::vector<std::string> readme_recipe(const std::string& tool)
{
    std::ifstream readme(std::string(WAVE_SOURCE_DIR) + "/README.md");
    std::vector<std::vector<std::string>> found;
    for (std::string line; std::getline(readme, line);) {
        std::istringstream words(line);
        std::vector<std::string> argv;
        for (std::string w; words >> w;)
            argv.push_back(w);
        if (argv.size() > 2 && argv[0] == tool && (argv[1] == "in.wav" || argv[2] == "in.wav"))
            found.push_back(argv);
    }
    if (found.size() != 1)
        throw std::runtime_error("README.md holds " + std::to_string(found.size()) + " recipes for " + tool);
    return found.front();
}

// The manual page's line that begins with the tool's name and "in.wav" (or
// "-i in.wav"), as a reader sees it: the text after ".B" or ".BR", in its
// quotes where it has them, "\\-" read as "-", split at its blanks.
std::vector<std::vector<std::string>> manual_recipes(const std::string& page, const std::string& tool)
{
    std::ifstream in(std::string(WAVE_SOURCE_DIR) + "/man/" + page);
    std::vector<std::vector<std::string>> found;
    for (std::string line; std::getline(in, line);) {
        std::string text;
        if (line.starts_with(".B "))
            text = line.substr(3);
        else if (line.starts_with(".BR "))
            text = line.substr(4);
        else
            continue;
        if (text.starts_with("\"")) {
            std::size_t end = text.find('"', 1);
            text = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        }
        for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
            text.erase(at, 1);
        std::istringstream words(text);
        std::vector<std::string> argv;
        for (std::string w; words >> w;)
            argv.push_back(w);
        if (argv.size() > 2 && argv[0] == tool && (argv[1] == "in.wav" || argv[2] == "in.wav"))
            found.push_back(argv);
    }
    return found;
}

class Copy {
public:
    // Writes the source to src/in.wav and runs the recipe with out/OUT.WAV
    // in place of out.wav, so that the lister finds the copy alone.
    Copy(const std::vector<std::string>& recipe, const Source& s)
    {
        ::mkdir(dir.file("src").c_str(), 0755);
        ::mkdir(dir.file("out").c_str(), 0755);
        write_file(dir.file("src/in.wav"), s.file());
        std::vector<std::string> args = recipe;
        for (std::string& a : args) {
            if (a == "in.wav")
                a = dir.file("src/in.wav");
            else if (a == "out.wav")
                a = dir.file("out/OUT.WAV");
        }
        RunOptions options;
        options.timeout_seconds = 30;
        tool = run_program("/usr/bin/env", args, options);
    }

    std::string bytes() const { return file_exists(out("OUT.WAV")) ? read_file(out("OUT.WAV")) : ""; }
    std::string out(const std::string& name) const { return dir.file("out/" + name); }

    RunResult run(const std::string& program, const std::vector<std::string>& args, RunOptions options = {}) const
    {
        options.cwd = dir.file("out");
        options.timeout_seconds = 15;
        return run_program(program_path(program), args, options);
    }

    TempDir dir;
    RunResult tool;
};

std::string listing(const Source& s)
{
    return sjis_lines({"OUT.WAV       :  0 分  0 秒 " + std::to_string(s.rate) + (s.bits == 16 ? "Hz 16bit " : "Hz  8bit ") +
                           (s.channels == 2 ? "Stereo" : "Monoral"),
                       "1 ファイル", "総時間  0 分  0 秒 "});
}

const std::string not_sound = sjis_lines({"このファイルは不正です.", ""}) + sjis("更新しますか？ (y/else): ") + "\r\n";

// All three programs take the copy: the checker calls it sound, the cutter
// keeps its first hundredth of a second, the lister lists it.
void expect_taken(const Copy& c, const Source& s)
{
    RunResult check = c.run("fmtmend", {"OUT.WAV"});
    EXPECT_EQ(0, check.exit_code);
    EXPECT_EQ(sjis_line("このファイルは正常です."), check.out);
    RunResult cut = c.run("slicepcm", {"/M", "OUT.WAV", "CUT.WAV", "1"});
    EXPECT_EQ(0, cut.exit_code) << cut.out;
    const uint32_t kept = s.byte_rate() / 100;
    EXPECT_EQ(header_bytes(consistent_header(s.rate, s.bits, s.channels, kept)) + s.samples().substr(0, kept),
              file_exists(c.out("CUT.WAV")) ? read_file(c.out("CUT.WAV")) : "");
    ::unlink(c.out("CUT.WAV").c_str());
    RunResult list = c.run("playspan", {});
    EXPECT_EQ(0, list.exit_code);
    EXPECT_EQ(listing(s), list.out);
}

// A canonical copy the checker and the cutter refuse, which the lister lists.
void expect_listed_only(const Copy& c, const Source& s)
{
    RunResult check = c.run("fmtmend", {"OUT.WAV"});
    EXPECT_EQ(0, check.exit_code);
    EXPECT_EQ(not_sound, check.out);
    RunResult cut = c.run("slicepcm", {"/M", "OUT.WAV", "CUT.WAV", "1"});
    EXPECT_EQ(1, cut.exit_code);
    EXPECT_EQ(sjis_line("フォーマットが不正です."), cut.out);
    RunResult list = c.run("playspan", {});
    EXPECT_EQ(0, list.exit_code);
    EXPECT_EQ(listing(s), list.out);
}

// A copy of another layout, with a "fmt " chunk of fmt_size bytes, which every
// program refuses as not the 44-byte layout.
void expect_refused(const Copy& c, int32_t fmt_size)
{
    const std::string why = fault_line("OUT.WAV", reason_fmt_size(fmt_size));
    RunResult check = c.run("fmtmend", {"OUT.WAV"});
    EXPECT_EQ(1, check.exit_code);
    EXPECT_EQ(sjis_line("エラーが発生しました."), check.out);
    EXPECT_EQ(why, check.err);
    RunResult cut = c.run("slicepcm", {"/M", "OUT.WAV", "CUT.WAV", "1"});
    EXPECT_EQ(1, cut.exit_code);
    EXPECT_EQ(sjis_line("WAVEフォーマットではありません."), cut.out);
    EXPECT_EQ(why, cut.err);
    RunResult list = c.run("playspan", {});
    EXPECT_EQ(1, list.exit_code);
    EXPECT_EQ(why, list.err);
}

class Recipe : public ::testing::Test {
protected:
    // The README's line for the tool, or a skip when the tool is missing.
    std::vector<std::string> recipe_of(const std::string& tool)
    {
        if (!installed(tool))
            return {};
        return readme_recipe(tool);
    }
};

#define RECIPE_OR_SKIP(tool)                                                    \
    const std::vector<std::string> recipe = recipe_of(tool);                    \
    if (recipe.empty())                                                         \
        GTEST_SKIP() << tool " is not installed, so its recipe cannot be run"

bool sox_takes_whole(const Source& s) { return !s.is_float; }
bool ffmpeg_takes_whole(const Source& s) { return !s.is_float && s.bits <= 16 && s.rate <= 48000 && s.channels <= 2; }

TEST_F(Recipe, SoxCopiesEveryIntegerSourceIntoThe44ByteLayoutSampleForSample)
{
    RECIPE_OR_SKIP("sox");
    for (const Source& s : sources) {
        if (!sox_takes_whole(s))
            continue;
        SCOPED_TRACE(s.what);
        Copy c(recipe, s);
        ASSERT_EQ(0, c.tool.exit_code) << c.tool.err;
        EXPECT_EQ(s.canonical(true), c.bytes());
        if (odd_data(s))
            continue; // the pad byte: see below
        if (s.channels <= 2)
            expect_taken(c, s);
        else
            expect_listed_only(c, s);
    }
}

TEST_F(Recipe, FfmpegCopiesUpTo16BitsAnd48000HzMonoOrStereoIntoThe44ByteLayoutSampleForSample)
{
    RECIPE_OR_SKIP("ffmpeg");
    for (const Source& s : sources) {
        if (!ffmpeg_takes_whole(s))
            continue;
        SCOPED_TRACE(s.what);
        Copy c(recipe, s);
        ASSERT_EQ(0, c.tool.exit_code) << c.tool.err;
        EXPECT_EQ(s.canonical(true), c.bytes());
        if (!odd_data(s))
            expect_taken(c, s);
    }
}

TEST_F(Recipe, FfmpegKeepsTheSamplesOfWiderFasterOrMultichannelSourcesButWritesThe40ByteFmtChunk)
{
    RECIPE_OR_SKIP("ffmpeg");
    for (const Source& s : sources) {
        if (ffmpeg_takes_whole(s))
            continue;
        SCOPED_TRACE(s.what);
        Copy c(recipe, s);
        ASSERT_EQ(0, c.tool.exit_code) << c.tool.err;
        const std::string bytes = c.bytes();
        ASSERT_GE(bytes.size(), 20u);
        EXPECT_EQ(le32(40), bytes.substr(16, 4));
        const std::string data = chunk("data", s.samples());
        EXPECT_TRUE(bytes.size() >= data.size() && bytes.compare(bytes.size() - data.size(), data.size(), data) == 0)
            << "the copy does not end with the source's data chunk";
        EXPECT_EQ(std::string::npos, bytes.find("LIST"));
        expect_refused(c, 40);
    }
}

TEST_F(Recipe, SoxLeavesFloatSamplesInAn18ByteFmtChunkThatTheProgramsRefuse)
{
    RECIPE_OR_SKIP("sox");
    for (const Source& s : sources) {
        if (sox_takes_whole(s))
            continue;
        SCOPED_TRACE(s.what);
        Copy c(recipe, s);
        ASSERT_EQ(0, c.tool.exit_code) << c.tool.err;
        const std::string bytes = c.bytes();
        ASSERT_GE(bytes.size(), 22u);
        EXPECT_EQ(le32(18) + le16(3), bytes.substr(16, 6));
        expect_refused(c, 18);
    }
}

// RIFF pads a data chunk of odd length with one byte, which both tools write
// and count; the checker takes the byte for a wrong length, and its repair
// with every answer left as it is gives the samples behind an exact header.
TEST_F(Recipe, AnOddDataLengthGetsAPadByteThatTheCheckersRepairDrops)
{
    for (const std::string tool : {"sox", "ffmpeg"}) {
        if (!installed(tool))
            continue;
        const std::vector<std::string> recipe = readme_recipe(tool);
        for (const Source& s : sources) {
            if (!odd_data(s) || !(tool == "sox" ? sox_takes_whole(s) : ffmpeg_takes_whole(s)))
                continue;
            SCOPED_TRACE(tool + ": " + s.what);
            Copy c(recipe, s);
            ASSERT_EQ(s.canonical(true), c.bytes());
            expect_listed_only(c, s);
            RunOptions keys;
            keys.stdin_data = "y\n";
            RunResult repair = c.run("fmtmend", {"OUT.WAV"}, keys);
            EXPECT_EQ(0, repair.exit_code);
            EXPECT_EQ(s.canonical(false), file_exists(c.out("OUT.WA_")) ? read_file(c.out("OUT.WA_")) : "");
        }
    }
    if (!installed("sox") && !installed("ffmpeg"))
        GTEST_SKIP() << "neither sox nor ffmpeg is installed, so no recipe can be run";
}

// The manual pages give the README's recipes, word for word: a reader of
// either gets the same lossless copy.
TEST(RecipeInTheManualPages, EachPageGivesTheReadmesLinesAndNoOther)
{
    for (const char* page : {"fmtmend.1", "slicepcm.1", "playspan.1"}) {
        for (const char* tool : {"sox", "ffmpeg"}) {
            SCOPED_TRACE(std::string(page) + ", " + tool);
            const std::vector<std::vector<std::string>> found = manual_recipes(page, tool);
            EXPECT_EQ(1u, found.size());
            for (const std::vector<std::string>& recipe : found)
                EXPECT_EQ(readme_recipe(tool), recipe);
        }
    }
}

} // namespace
