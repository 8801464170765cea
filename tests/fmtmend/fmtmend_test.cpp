// FMTMEND run as a process on files in a temporary directory, its keyboard a
// pipe: the transcripts, the repaired copies and the failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "expected_screens.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// A header that is right but for riff_size.
HeaderFields corrupt_header(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t data_size)
{
    HeaderFields h = consistent_header(rate, bits, channels, data_size);
    // With 100 data bytes a consistent riff_size is 136 and this makes it 137, so a repair that
    // keeps all answers has to bring back exactly 136.
    h.riff_size += 1;
    return h;
}

// The line end follows the prompt directly because the key typed there is not echoed; a refusal, a
// no and a yes therefore all begin with this same text, and tests append what comes after it.
std::string intro()
{
    return sjis_lines({"このファイルは不正です.", ""}) + sjis("更新しますか？ (y/else): ") + "\r\n";
}

// Takes the rate as text, not as a number, because the program shows it signed: a stored FFFFFFFFh
// has to read as -1.
std::string rate_question(const std::string& current)
{
    return sjis("周波数は？(現在") + current + sjis("Hz) : ");
}

// Each question offers the value the source does not have, so the expected text depends on the
// header as read and not on the answers given.
const char* const to_8_bit = "8bitに変更しますか？(現在16bit) : (Y/else)";
const char* const to_16_bit = "16bitに変更しますか？(現在8bit) : (Y/else)";
const char* const to_mono = "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)";
const char* const to_stereo = "ステレオデータに変更しますか？(現在モノラル) : (Y/else)";

// Each test gets its own fixture object and so its own directory, which is also the working
// directory of the process; names passed as arguments are therefore relative to it.
class Fmtmend : public ::testing::Test {
protected:
    // The keys are the whole of standard input: once they are used up the program reads end of
    // input, which many tests rely on to answer the remaining questions.
    RunResult run(const std::vector<std::string>& args, const std::string& keys)
    {
        RunOptions options;
        options.cwd = dir.path();
        options.stdin_data = keys;
        return run_program(program_path("fmtmend"), args, options);
    }

    // Writes the source and remembers its hash.
    void make_source(const std::string& name, const std::string& bytes)
    {
        write_file(dir.file(name), bytes);
        source_hash = file_hash(dir.file(name));
    }

    // There is one remembered hash, that of the latest make_source. A test that makes several
    // sources has to ask about one before it makes the next.
    bool source_unchanged(const std::string& name) { return file_hash(dir.file(name)) == source_hash; }

    TempDir dir;
    uint64_t source_hash = 0;
};

} // namespace

TEST_F(Fmtmend, UsageScreenWithoutAFileName)
{
    const std::string usage = fmtmend_usage_screen();
    // An argument of blanks alone holds no word, so it has to act like no argument at all.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{" \t "}}) {
        RunResult r = run(args, "");
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ(usage, r.out);
    }
}

TEST_F(Fmtmend, SoundFileGetsItsVerdictAndNothingElse)
{
    make_source("GOOD.WAV", wav_file(consistent_header(22050, 8, 1, 500), 500));
    // The second name does not exist and the y has no question to answer: neither may change the
    // verdict or the exit code.
    RunResult r = run({"GOOD.WAV", "IGNORED.WAV"}, "y");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(sjis_line("このファイルは正常です."), r.out);
    EXPECT_FALSE(file_exists(dir.file("GOOD.WA_")));
    EXPECT_TRUE(source_unchanged("GOOD.WAV"));
}

// 44100 Hz, 16 bits, stereo, answered y, 22050 and Enter, n, y.
TEST_F(Fmtmend, RepairsToTheAnsweredRateWidthAndChannels)
{
    HeaderFields source = corrupt_header(44100, 16, 2, 4000);
    // The check does not judge format_tag and the repair does not rewrite it, so an unusual value
    // shows that it is carried over.
    source.format_tag = 0x1234;
    make_source("X.WAV", wav_file(source, 4000, 5));
    RunResult r = run({"X.WAV"}, "y22050\nny");
    EXPECT_EQ(0, r.exit_code);
    // Of the answers only the typed rate is echoed; the n and the y leave no trace on the screen.
    EXPECT_EQ(intro() + rate_question("44100") + "22050\r\n" + sjis_lines({to_8_bit, to_mono}), r.out);
    EXPECT_EQ("", r.err);

    std::string copy = read_file(dir.file("X.WA_"));
    ASSERT_EQ(44u + 4000u, copy.size());
    HeaderFields h = parse_header_bytes(copy);
    EXPECT_EQ("RIFF", h.riff_tag);
    EXPECT_EQ("WAVE", h.wave_tag);
    EXPECT_EQ("fmt ", h.fmt_tag);
    EXPECT_EQ("data", h.data_tag);
    EXPECT_EQ(0x1234, h.format_tag);
    EXPECT_EQ(22050u, h.sample_rate);
    EXPECT_EQ(16, h.bits_per_sample);
    EXPECT_EQ(1, h.channels);
    // 22050 Hz times 1 channel times 2 bytes gives 44100, and the block is 1 times 2 bytes. Both
    // have to follow the answers and not the old header, which said stereo.
    EXPECT_EQ(44100u, h.byte_rate);
    EXPECT_EQ(2, h.block_align);
    EXPECT_EQ(16u, h.fmt_size);
    // Going from stereo to mono changes the header alone, so the data keeps its 4000 bytes and
    // riff_size is 4000 + 36.
    EXPECT_EQ(4000u, h.data_size);
    EXPECT_EQ(4036u, h.riff_size);
    EXPECT_EQ(sample_bytes(4000, 5), copy.substr(44));
    EXPECT_TRUE(source_unchanged("X.WAV"));
}

TEST_F(Fmtmend, AnythingButYesAtTheUpdateQuestionEndsWithoutACopy)
{
    make_source("X.WAV", wav_file(corrupt_header(44100, 16, 2, 100), 100));
    // A key without a character is a no, whatever its code.
    for (const std::string& keys : {std::string("n"), std::string("\n"), std::string(""), std::string("\x1b"),
                                    std::string("\0\r", 2), std::string("xy")}) {
        // The zero byte introduces a key without a character, here with code 13, and its explicit
        // length of 2 keeps the string from ending at the zero. In "xy" only the first key counts,
        // so the y behind it must not start a repair.
        RunResult r = run({"X.WAV"}, keys);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ(intro(), r.out);
        EXPECT_FALSE(file_exists(dir.file("X.WA_")));
    }
    EXPECT_TRUE(source_unchanged("X.WAV"));
}

TEST_F(Fmtmend, EndOfInputAnswersEnterToEveryLaterQuestion)
{
    make_source("X.WAV", wav_file(corrupt_header(8000, 8, 1, 100), 100));
    // With "y" the input ends at the rate question; with "Y\n" the Enter is spent on the rate and
    // the end comes at the width question. Both have to give the same screen and the same copy.
    for (const char* keys : {"y", "Y\n"}) {
        RunResult r = run({"X.WAV"}, keys);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ(intro() + rate_question("8000") + "\r\n" + sjis_lines({to_16_bit, to_stereo}), r.out);
        HeaderFields h = parse_header_bytes(read_file(dir.file("X.WA_")));
        EXPECT_EQ(8000u, h.sample_rate);
        EXPECT_EQ(8, h.bits_per_sample);
        EXPECT_EQ(1, h.channels);
        EXPECT_EQ(136u, h.riff_size);
    }
}

TEST_F(Fmtmend, RateLineIsStoredAsParsed)
{
    struct Case {
        std::string typed;
        uint32_t rate;
    };
    // An empty line keeps the old rate, while a line that does not parse stores 0. Leading blanks,
    // a sign and $ for hexadecimal are accepted ($5622 is 22050), but a trailing blank spoils the
    // number. -1 is stored as its 32-bit pattern, and 2147483648 is one more than a signed 32-bit
    // number holds, so it gives 0.
    const Case cases[] = {
        {"", 44100},          {"  22050", 22050}, {"$5622", 22050}, {"+8000", 8000}, {"abc", 0},
        {"   ", 0},           {"22050 ", 0},      {"-1", 0xFFFFFFFFu}, {"$", 0}, {"2147483648", 0},
    };
    make_source("X.WAV", wav_file(corrupt_header(44100, 16, 2, 400), 400));
    for (const Case& c : cases) {
        RunResult r = run({"X.WAV"}, "y" + c.typed + "\nnn");
        EXPECT_EQ(0, r.exit_code) << c.typed;
        EXPECT_EQ(intro() + rate_question("44100") + c.typed + "\r\n" + sjis_lines({to_8_bit, to_mono}), r.out)
            << c.typed;
        HeaderFields h = parse_header_bytes(read_file(dir.file("X.WA_")));
        EXPECT_EQ(c.rate, h.sample_rate) << c.typed;
        // 16-bit stereo takes 4 bytes per sample frame. The product is taken modulo 2^32: for the
        // typed -1 the expected byte_rate is FFFFFFFCh.
        EXPECT_EQ(c.rate * 4u, h.byte_rate) << c.typed;
    }
}

TEST_F(Fmtmend, RateQuestionShowsANegativeRate)
{
    HeaderFields source = corrupt_header(44100, 16, 2, 40);
    // Set after the header was built, so byte_rate still belongs to 44100 Hz; the question has to
    // show the stored rate itself.
    source.sample_rate = 0xFFFFFFFFu;
    make_source("X.WAV", wav_file(source, 40));
    RunResult r = run({"X.WAV"}, "y\nnn");
    EXPECT_EQ(intro() + rate_question("-1") + "\r\n" + sjis_lines({to_8_bit, to_mono}), r.out);
}

TEST_F(Fmtmend, WidthAndChannelQuestions)
{
    struct Case {
        const char* name;
        uint16_t bits, channels;
        std::string answers;
        const char *width_question, *channel_question;
        uint16_t new_bits, new_channels, block_align;
    };
    // The width question asks whether bits are 16 and the channel question whether channels are 2;
    // anything else is treated as 8 bits or as mono. A yes sets the offered value, a no keeps even
    // an odd one. block_align is bits / 8 times channels: 24 bits in stereo give 3 * 2 = 6, and
    // four channels of 16 bits give 8.
    const Case cases[] = {
        {"to 8 bits mono", 16, 2, "yy", to_8_bit, to_mono, 8, 1, 1},
        {"to 16 bits stereo", 8, 1, "YY", to_16_bit, to_stereo, 16, 2, 4},
        {"enter keeps both", 16, 2, "\n\n", to_8_bit, to_mono, 16, 2, 4},
        {"other keys keep both", 16, 2, "n\x1b", to_8_bit, to_mono, 16, 2, 4},
        {"mono keeps the width", 16, 2, "ny", to_8_bit, to_mono, 16, 1, 2},
        {"key without a character and code 13 is yes", 16, 2, std::string("\0\r\0H", 4), to_8_bit, to_mono, 8, 2,
         2},
        {"24 bits counts as 8 and stays", 24, 2, "nn", to_16_bit, to_mono, 24, 2, 6},
        {"24 bits made 16", 24, 1, "yn", to_16_bit, to_stereo, 16, 1, 2},
        {"no channels made stereo", 16, 0, "ny", to_8_bit, to_stereo, 16, 2, 4},
        {"four channels stay", 16, 4, "nn", to_8_bit, to_stereo, 16, 4, 8},
    };
    for (const Case& c : cases) {
        HeaderFields source = consistent_header(11025, c.bits, c.channels, 600);
        source.byte_rate = 1; // the only fault
        make_source("X.WAV", wav_file(source, 600, 3));
        // The Enter after the y keeps the rate, so the row's answers start at the width question.
        RunResult r = run({"X.WAV"}, "y\n" + c.answers);
        EXPECT_EQ(0, r.exit_code) << c.name;
        EXPECT_EQ(intro() + rate_question("11025") + "\r\n" + sjis_lines({c.width_question, c.channel_question}),
                  r.out)
            << c.name;
        std::string copy = read_file(dir.file("X.WA_"));
        HeaderFields h = parse_header_bytes(copy);
        EXPECT_EQ(c.new_bits, h.bits_per_sample) << c.name;
        EXPECT_EQ(c.new_channels, h.channels) << c.name;
        EXPECT_EQ(c.block_align, h.block_align) << c.name;
        EXPECT_EQ(11025u * c.block_align, h.byte_rate) << c.name;
        // The samples are copied, never converted.
        EXPECT_EQ(sample_bytes(600, 3), copy.substr(44)) << c.name;
        EXPECT_TRUE(source_unchanged("X.WAV")) << c.name;
    }
}

TEST_F(Fmtmend, CopyCarriesTheDeclaredDataOrEveryBytePresent)
{
    struct Case {
        const char* name;
        uint32_t data_size;
        std::size_t present;
        std::size_t copied;
    };
    // The copied count is the smaller of the declared and the present bytes: 1000 of 1100, but 600
    // where 1000 are declared. The last two rows have sizes that would be negative if read as
    // signed 32-bit numbers.
    const Case cases[] = {
        {"bytes after the declared data are left out", 1000, 1100, 1000},
        {"sizes right but byte_rate", 1000, 1000, 1000},
        {"fewer bytes than declared are all kept", 1000, 600, 600},
        {"less than half of the declared data", 1000, 300, 300},
        {"header alone", 100, 0, 0},
        {"a data size of 80000000h", 0x80000000u, 500, 500},
        {"a data size of FFFFFFFFh", 0xFFFFFFFFu, 500, 500},
    };
    for (const Case& c : cases) {
        HeaderFields source = consistent_header(44100, 16, 2, c.data_size);
        // The sum wraps in 32 bits: a data size of FFFFFFFFh gives a riff_size of 35.
        source.riff_size = c.data_size + 36;
        // One more than 44100 * 4, so that the row whose sizes are all right still needs a repair.
        source.byte_rate = 176401;
        make_source("X.WAV", wav_file(source, c.present, 9));
        RunResult r = run({"X.WAV"}, "y\n");
        EXPECT_EQ(0, r.exit_code) << c.name;
        std::string copy = read_file(dir.file("X.WA_"));
        // Stops the test on a wrong length, before the header is parsed and the samples are cut
        // out at byte 44.
        ASSERT_EQ(44 + c.copied, copy.size()) << c.name;
        HeaderFields h = parse_header_bytes(copy);
        EXPECT_EQ(c.copied, h.data_size) << c.name;
        EXPECT_EQ(c.copied + 36, h.riff_size) << c.name;
        EXPECT_EQ(176400u, h.byte_rate) << c.name;
        EXPECT_EQ(sample_bytes(c.present, 9).substr(0, c.copied), copy.substr(44)) << c.name;
        EXPECT_TRUE(source_unchanged("X.WAV")) << c.name;
    }
}

TEST_F(Fmtmend, OutputNameHasTheLastByteReplaced)
{
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
    struct Case {
        std::string source, output;
    };
    // The replacement works on bytes, not on extensions or characters: a one-letter name becomes
    // "_" alone, and the last kanji loses its second byte but keeps its first, 89h. The
    // backslashes are ordinary characters of a single file name here, not directories.
    const Case cases[] = {
        {"SONG.WAV", "SONG.WA_"},
        {"A", "_"},
        {"TAKE1", "TAKE_"},
        {"sub/TEST.WAV", "sub/TEST.WA_"},
        {"C:\\WAVE\\TEST.WAV", "C:\\WAVE\\TEST.WA_"},
        {sjis("録音"), sjis("録") + "\x89_"},
    };
    for (const Case& c : cases) {
        make_source(c.source, wav_file(corrupt_header(22050, 16, 1, 200), 200, 4));
        RunResult r = run({c.source}, "y\n");
        EXPECT_EQ(0, r.exit_code) << c.output;
        ASSERT_TRUE(file_exists(dir.file(c.output))) << c.output;
        EXPECT_EQ(sample_bytes(200, 4), read_file(dir.file(c.output)).substr(44)) << c.output;
        EXPECT_TRUE(source_unchanged(c.source)) << c.output;
    }
}

TEST_F(Fmtmend, ExistingOutputIsOverwritten)
{
    make_source("X.WAV", wav_file(corrupt_header(22050, 16, 1, 200), 200));
    // Longer than the 244 bytes of the new copy, so an old tail left behind would show.
    write_file(dir.file("X.WA_"), std::string(5000, 'z'));
    RunResult r = run({"X.WAV"}, "y\n");
    EXPECT_EQ(0, r.exit_code);
    // With the rate, width and channels kept and riff_size the only fault, the copy has to equal a
    // sound file byte for byte.
    EXPECT_EQ(wav_file(consistent_header(22050, 16, 1, 200), 200), read_file(dir.file("X.WA_")));
}

TEST_F(Fmtmend, RefusesOutputThatIsTheSource)
{
    const std::string bytes = wav_file(corrupt_header(44100, 16, 2, 300), 300);
    const std::string error = sjis_line("エラーが発生しました.");
    // Right after the yes: the questions would be answered for nothing.
    const std::string dialogue = intro();

    // This name already ends in an underscore, so the derived output name is the source's own.
    make_source("X.WA_", bytes);
    RunResult r = run({"X.WA_"}, "y\n");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(dialogue + error, r.out);
    EXPECT_TRUE(source_unchanged("X.WA_"));

    // Here the two names differ but lead to one file, so comparing names would not be enough to
    // protect the source.
    for (bool symbolic : {true, false}) {
        // The source is written anew for each kind of link. The second pass then has to remove the
        // symbolic link of the first, since link() fails on a name that exists; in the first pass
        // there is nothing to remove and the result is ignored.
        make_source("L.WAV", bytes);
        ::unlink(dir.file("L.WA_").c_str());
        if (symbolic)
            ASSERT_EQ(0, ::symlink("L.WAV", dir.file("L.WA_").c_str()));
        else
            ASSERT_EQ(0, ::link(dir.file("L.WAV").c_str(), dir.file("L.WA_").c_str()));
        r = run({"L.WAV"}, "y\n");
        EXPECT_EQ(1, r.exit_code) << symbolic;
        EXPECT_EQ(dialogue + error, r.out) << symbolic;
        EXPECT_TRUE(source_unchanged("L.WAV")) << symbolic;
    }
}

TEST_F(Fmtmend, SourceThatCannotBeTakenGivesTheErrorAtOnce)
{
    const std::string error = sjis_line("エラーが発生しました.");
    HeaderFields rifx = corrupt_header(44100, 16, 2, 100);
    rifx.riff_tag = "RIFX";
    write_file(dir.file("RIFX.WAV"), wav_file(rifx, 100));
    // One byte short of the 44-byte header.
    write_file(dir.file("SHORT.WAV"), header_bytes(corrupt_header(44100, 16, 2, 100)).substr(0, 43));
    write_file(dir.file("LOCKED.WAV"), wav_file(corrupt_header(44100, 16, 2, 100), 100));
    // Readable but without a write bit: the program refuses such a source although it writes only
    // to the copy.
    ASSERT_EQ(0, ::chmod(dir.file("LOCKED.WAV").c_str(), 0444));
    ASSERT_EQ(0, ::mkdir(dir.file("DIR.WAV").c_str(), 0755));
    for (const char* name : {"MISSING.WAV", "RIFX.WAV", "SHORT.WAV", "LOCKED.WAV", "DIR.WAV"}) {
        RunResult r = run({name}, "y\n");
        EXPECT_EQ(1, r.exit_code) << name;
        // The error alone, without the verdict or the update question: the y in the input is never
        // asked for.
        EXPECT_EQ(error, r.out) << name;
        std::string output = std::string(name).substr(0, std::string(name).size() - 1) + "_";
        EXPECT_FALSE(file_exists(dir.file(output))) << name;
    }
}

TEST_F(Fmtmend, OutputThatCannotBeCreatedGivesTheErrorAfterTheDialogue)
{
    make_source("X.WAV", wav_file(corrupt_header(44100, 16, 2, 300), 300));
    // An existing file without a write bit stands where the copy should go. Unlike an output that
    // is the source itself, this is reported only after the last question, and the old contents
    // have to survive.
    write_file(dir.file("X.WA_"), "kept");
    ASSERT_EQ(0, ::chmod(dir.file("X.WA_").c_str(), 0444));
    RunResult r = run({"X.WAV"}, "y\n");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(intro() + rate_question("44100") + "\r\n" + sjis_lines({to_8_bit, to_mono, "エラーが発生しました."}),
              r.out);
    EXPECT_EQ("kept", read_file(dir.file("X.WA_")));
    EXPECT_TRUE(source_unchanged("X.WAV"));
}

TEST_F(Fmtmend, ClosedKeyboardReadsAsEndedNotAsTheSourceFile)
{
    // Were the source given descriptor 0, its bytes would be the answers.
    make_source("X.WAV", wav_file(corrupt_header(44100, 16, 2, 20), 0) + std::string(20, 'y'));
    // Calls run_program directly, since run() always supplies a standard input. With descriptor 0
    // closed, the next file opened would receive that number; the expected result is the same as
    // for a no.
    RunOptions options;
    options.cwd = dir.path();
    options.close_stdin = true;
    RunResult r = run_program(program_path("fmtmend"), {"X.WAV"}, options);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(intro(), r.out);
    EXPECT_FALSE(file_exists(dir.file("X.WA_")));
    EXPECT_TRUE(source_unchanged("X.WAV"));
}
