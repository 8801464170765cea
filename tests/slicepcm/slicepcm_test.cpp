// SLICEPCM run as a user runs it: the built program on real files in a
// temporary directory, its console bytes and its output compared byte for
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "expected_screens.h"
#include "fault_line.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// 8000 bytes per second, so a time of 5 (hundredths) is 400 bytes; an odd
// fmt_size that the cut modes keep and the keep modes replace by 16.
HeaderFields small_header(uint32_t data_size)
{
    // The byte rate comes out as 8000 * 1 * 1, so a time of 1 is 80 bytes. The data size goes in
    // as given, whatever number of bytes the caller then writes behind the header.
    HeaderFields h = consistent_header(8000, 8, 1, data_size);
    // This changes the field's value alone: the header stays 44 bytes long, so the offsets in the
    // tests still count from 44.
    h.fmt_size = 18;
    return h;
}

// 100 bytes per second: a time is its own byte count.
HeaderFields one_byte_per_hundredth(uint32_t data_size)
{
    // With 100 bytes per second the product of time and rate, divided by 100, is the time itself.
    // Limits on the count can therefore be tested by writing the byte count as the time, up to
    // 2147483647.
    return consistent_header(100, 8, 1, data_size);
}

// Each test gets a fresh directory. make_source puts the source there and remembers its header,
// bytes and hash; run starts the program inside it; the expect helpers then judge the result
// against what was remembered. make_source has to come before expect_output, which builds the
// expected file from the remembered source.
class Slicepcm : public ::testing::Test {
protected:
    // Writes a.wav; every test checks at its end that it was never written.
    void make_source(const HeaderFields& h, std::size_t data_bytes, const std::string& name = "a.wav")
    {
        // One source is remembered at a time. A second call would move the checks of expect_output
        // and TearDown to the newer file and leave the earlier one unwatched.
        source_name = name;
        source_header = h;
        // The sizes declared in h and the number of data bytes are independent, so a test can make
        // them disagree on purpose.
        source = wav_file(h, data_bytes, 3);
        write_file(dir.file(name), source);
        source_hash = file_hash(dir.file(name));
    }

    void TearDown() override
    {
        // An empty name means that the test made no source, and a source that no longer exists is
        // passed over. This runs before the fixture's members are destroyed, so the directory is
        // still there to read.
        if (!source_name.empty() && file_exists(dir.file(source_name))) {
            EXPECT_EQ(source_hash, file_hash(dir.file(source_name))) << "the source was written";
        }
    }

    RunResult run(const std::vector<std::string>& args, RunOptions options = {})
    {
        // This overrides any directory the caller set, so that bare names such as a.wav resolve
        // inside the temporary directory. The options are taken by value, and the caller's copy
        // stays as it was.
        options.cwd = dir.path();
        return run_program(program_path("slicepcm"), args, options);
    }

    static void expect_success(const RunResult& r)
    {
        EXPECT_EQ(0, r.exit_code);
        // A successful run is silent on both streams, so even a stray line of output fails the
        // test.
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
    }

    // The message alone, or followed on standard error by the line that
    // names the file and the reason.
    static void expect_message(const RunResult& r, const char* utf8, const std::string& err = "")
    {
        EXPECT_EQ(1, r.exit_code);
        // The console text is compared as Shift JIS bytes, converted from the UTF-8 literal in the
        // test, so the encoding is checked along with the wording.
        EXPECT_EQ(sjis_line(utf8), r.out);
        EXPECT_EQ(err, r.err);
    }

    // The output must be the source's header with the given sizes, followed
    // by exactly count source bytes from offset on.
    void expect_output(const std::string& name, std::size_t offset, std::size_t count, uint32_t fmt_size)
    {
        // A failed ASSERT leaves this helper but not the test that called it; a loop over several
        // cases goes on with its next case.
        ASSERT_TRUE(file_exists(dir.file(name)));
        std::string out = read_file(dir.file(name));
        HeaderFields expected = source_header;
        // The RIFF size leaves out the 8 bytes of its own tag and size field: 44 + count - 8. For
        // 600 data bytes that is 636.
        expected.riff_size = static_cast<uint32_t>(count + 36);
        expected.data_size = static_cast<uint32_t>(count);
        expected.fmt_size = fmt_size;
        // The length must be settled before the pieces are compared, because substr(44) throws on
        // an output shorter than the header.
        ASSERT_EQ(44 + count, out.size());
        EXPECT_EQ(header_bytes(expected), out.substr(0, 44));
        // The offset counts from the start of the source file, header included, so 44 is the first
        // data byte. It may equal the file's length when count is 0, since substr then gives an
        // empty string. Comparing inside EXPECT_TRUE keeps megabytes of samples out of a failure
        // message.
        EXPECT_TRUE(out.substr(44) == source.substr(offset, count)) << "wrong sample bytes";
    }

    std::vector<std::string> entries()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // A directory is listed in no particular order; sorting makes the result comparable with a
        // fixed list. Comparing the whole list also catches leftover files of names the test did
        // not think of.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    std::string source_name;
    HeaderFields source_header;
    // The complete file, header and data, which is why offsets into it are file offsets.
    std::string source;
    uint64_t source_hash = 0;
};

TEST_F(Slicepcm, UsageScreenWithFewerThanThreeParameters)
{
    make_source(small_header(1000), 1000);
    const std::string usage = slicepcm_usage_screen();
    // An option counts as a parameter, so /M with one name is still two. Blanks around a name do
    // not add parameters either, as the last line shows.
    const std::vector<std::vector<std::string>> command_lines = {
        {}, {"a.wav"}, {"a.wav", "b.wav"}, {"/M", "a.wav"}, {" a.wav\t", "  b.wav "}};
    for (const auto& args : command_lines) {
        RunResult r = run(args);
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ(usage, r.out);
        EXPECT_EQ(std::vector<std::string>{"a.wav"}, entries());
    }
}

TEST_F(Slicepcm, FourModes)
{
    make_source(small_header(1000), 1000);
    struct Case {
        const char* option;
        std::size_t offset;
        std::size_t count;
        uint32_t fmt_size;
    };
    // The time 5 is 400 of the 1000 data bytes. /B drops them at the end and /F at the front, so
    // 600 remain, from 44 or from 44 + 400 = 444. /M keeps the first 400 and /U the last, from
    // 1044 - 400 = 644.
    const Case cases[] = {
        {"/B", 44, 600, 18},
        {"/F", 444, 600, 18},
        {"/M", 44, 400, 16},
        {"/U", 644, 400, 16}, // the last 400 bytes of the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The same output name is used in each pass, so /M writes 400 bytes over an output that
        // held 600, and the exact length check would show a leftover tail.
        expect_success(run({c.option, "a.wav", "b.wav", "5"}));
        expect_output("b.wav", c.offset, c.count, c.fmt_size);
    }
}

TEST_F(Slicepcm, ExampleAtCdRate)
{
    // 1234 hundredths at 176400 bytes per second are 2176776 bytes.
    make_source(consistent_header(44100, 16, 2, 2176776 + 4000), 2176776 + 4000);
    // Without an option the run behaves as /B: the time is dropped from the end and the first 4000
    // data bytes remain.
    expect_success(run({"a.wav", "b.wav", "1234"}));
    expect_output("b.wav", 44, 4000, 16);
    HeaderFields out = parse_header_bytes(read_file(dir.file("b.wav")));
    // expect_output derives the sizes from the bytes kept; here they are checked from the other
    // side, as the source's sizes less the bytes dropped.
    EXPECT_EQ(source_header.riff_size - 2176776, out.riff_size);
    EXPECT_EQ(source_header.data_size - 2176776, out.data_size);
}

TEST_F(Slicepcm, OptionForms)
{
    make_source(small_header(1000), 1000);
    struct Case {
        std::vector<std::string> args;
        std::size_t offset;
        std::size_t count;
        uint32_t fmt_size;
    };
    // A slash or a dash introduces the option, case does not matter, and the first letter decides,
    // so /Fxyz is /F. Words after the time are ignored.
    const std::vector<Case> cases = {
        {{"a.wav", "b.wav", "5"}, 44, 600, 18},
        {{"a.wav", "b.wav", "5", "ignored", "words"}, 44, 600, 18},
        {{"/b", "a.wav", "b.wav", "5"}, 44, 600, 18},
        {{"-B", "a.wav", "b.wav", "5"}, 44, 600, 18},
        {{"/f", "a.wav", "b.wav", "5"}, 444, 600, 18},
        {{"-f", "a.wav", "b.wav", "5"}, 444, 600, 18},
        {{"/F", "a.wav", "b.wav", "5"}, 444, 600, 18},
        {{"/Fxyz", "a.wav", "b.wav", "5"}, 444, 600, 18},
        {{"-m", "a.wav", "b.wav", "5"}, 44, 400, 16},
        {{"-u", "a.wav", "b.wav", "5"}, 644, 400, 16},
        // One argument holding the whole tail is split at its blanks.
        {{"/u a.wav  b.wav\t5"}, 644, 400, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        expect_success(run(c.args));
        expect_output("b.wav", c.offset, c.count, c.fmt_size);
    }
}

TEST_F(Slicepcm, WrongOptionLetter)
{
    make_source(small_header(1000), 1000);
    // "-a.wav" is a source name that starts like an option, and is one.
    for (const char* option : {"/X", "-9", "/", "-", "-a.wav"}) {
        SCOPED_TRACE(option);
        // The other three parameters are valid, so the letter alone causes the refusal, and the
        // directory listing shows that it comes before an output is left behind.
        expect_message(run({option, "a.wav", "b.wav", "5"}), "パラメータの指定が違います.");
        EXPECT_EQ(std::vector<std::string>{"a.wav"}, entries());
    }
}

TEST_F(Slicepcm, OptionWithThreeParametersMeansTimeZero)
{
    make_source(small_header(1000), 1000);
    struct Case {
        const char* option;
        std::size_t count;
        uint32_t fmt_size;
    };
    // Time zero has opposite effects: /B and /F drop nothing and copy all 1000 bytes, while /M and
    // /U keep nothing and write a bare header. With a count of 0 the offset 44 passed below does
    // not matter.
    for (const Case& c : {Case{"/B", 1000, 18}, Case{"/F", 1000, 18}, Case{"/M", 0, 16}, Case{"/U", 0, 16}}) {
        SCOPED_TRACE(c.option);
        expect_success(run({c.option, "a.wav", "b.wav"}));
        expect_output("b.wav", 44, c.count, c.fmt_size);
    }
}

TEST_F(Slicepcm, TimeTexts)
{
    make_source(one_byte_per_hundredth(1000), 1000);
    struct Case {
        const char* time;
        std::size_t count;
    };
    // Text that is not a number, a negative time and 2147483648, one past the largest 32-bit
    // integer, all act as time 0 instead of an error. A dollar sign marks hexadecimal: $1F4 is 256
    // + 240 + 4 = 500. A leading zero stays decimal.
    const Case cases[] = {{"abc", 0}, {"12x", 0}, {"-500", 0}, {"+500", 500}, {"$1F4", 500}, {"0500", 500},
                          {"2147483648", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // /M makes the parsed time visible directly: at this byte rate the output holds as many
        // data bytes as the time says.
        expect_success(run({"/M", "a.wav", "b.wav", c.time}));
        expect_output("b.wav", 44, c.count, 16);
    }
}

TEST_F(Slicepcm, CountThatJustFits)
{
    // 1000 hundredths are exactly the 1000 bytes of data.
    make_source(one_byte_per_hundredth(1000), 1000);
    struct Case {
        const char* option;
        std::size_t offset;
        std::size_t count;
        uint32_t fmt_size;
    };
    // For /F everything is dropped, so the copy starts at 1044, the very end of the source, and is
    // empty.
    const Case cases[] = {{"/B", 44, 0, 16}, {"/F", 1044, 0, 16}, {"/M", 44, 1000, 16}, {"/U", 44, 1000, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        expect_success(run({c.option, "a.wav", "b.wav", "1000"}));
        expect_output("b.wav", c.offset, c.count, c.fmt_size);
        // The second loop expects a.wav to be alone in the directory, so the outputs of the
        // successful runs have to go first.
        ASSERT_EQ(0, ::unlink(dir.file("b.wav").c_str()));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        expect_message(run({c.option, "a.wav", "b.wav", "1001"}), "指定時間が再生時間を越えています.");
        EXPECT_EQ(std::vector<std::string>{"a.wav"}, entries());
    }
}

TEST_F(Slicepcm, CountBeyondTheLargestIntegerIsZero)
{
    make_source(consistent_header(44100, 16, 2, 1000), 1000);
    // 1217395 hundredths would be 2147484780 bytes: the count comes out as 0.
    expect_success(run({"/M", "a.wav", "b.wav", "1217395"}));
    expect_output("b.wav", 44, 0, 16);
    // The default mode turns the same zero count into a full copy, since nothing is dropped. Each
    // run has its own output name, so that the absence of d.wav below says something about the
    // last run.
    expect_success(run({"a.wav", "c.wav", "1217395"}));
    expect_output("c.wav", 44, 1000, 16);
    // 1217394 hundredths are 2147483016 bytes, far more than the file holds.
    expect_message(run({"/M", "a.wav", "d.wav", "1217394"}), "指定時間が再生時間を越えています.");
    EXPECT_FALSE(file_exists(dir.file("d.wav")));
}

TEST_F(Slicepcm, CountNearTheLargestIntegerDoesNotWrapPastTheCheck)
{
    // 2147483647 bytes + 44 would wrap to a negative sum in 32 bits.
    make_source(one_byte_per_hundredth(1000), 1000);
    for (const char* option : {"/B", "/F", "/M", "/U"}) {
        SCOPED_TRACE(option);
        expect_message(run({option, "a.wav", "b.wav", "2147483647"}), "指定時間が再生時間を越えています.");
        // 2147483604 + 44 is 2147483648, the smallest sum that no longer fits in 32 signed bits;
        // the line above uses the largest count there is.
        expect_message(run({option, "a.wav", "b.wav", "2147483604"}), "指定時間が再生時間を越えています.");
        EXPECT_EQ(std::vector<std::string>{"a.wav"}, entries());
    }
}

TEST_F(Slicepcm, NegativeCountFromAHugeByteRate)
{
    // 40000000h Hz, mono, 16 bits: a consistent byte_rate of 80000000h,
    // which reads as -2^31 and makes every time above 0 a negative count.
    HeaderFields h = consistent_header(0x40000000u, 16, 1, 1000);
    // The test rests on this product, 40000000h * 2 bytes, so it is confirmed before anything is
    // run.
    ASSERT_EQ(0x80000000u, h.byte_rate);
    make_source(h, 1000);
    for (const char* option : {"/B", "/F", "/M", "/U"}) {
        SCOPED_TRACE(option);
        expect_message(run({option, "a.wav", "b.wav", "1"}), "指定時間が再生時間を越えています.");
        EXPECT_EQ(std::vector<std::string>{"a.wav"}, entries());
    }
    // Time 0 gives a count of 0 whatever the rate. That this succeeds shows that the header itself
    // is accepted and that the refusals above came from the count.
    expect_success(run({"/F", "a.wav", "b.wav", "0"}));
    expect_output("b.wav", 44, 1000, 16);
}

TEST_F(Slicepcm, SourceErrors)
{
    make_source(small_header(1000), 1000);
    // Each faulty file differs from a valid one in a single respect, so the message can be traced
    // to that fault. Here it is the case of the tag: lower-case letters do not match RIFF.
    HeaderFields lower = small_header(1000);
    lower.riff_tag = "riff";
    write_file(dir.file("lower.wav"), wav_file(lower, 1000));
    HeaderFields avi = small_header(1000);
    avi.wave_tag = "AVI ";
    write_file(dir.file("avi.wav"), wav_file(avi, 1000));
    // 30 bytes end inside the 44-byte header.
    write_file(dir.file("short.wav"), header_bytes(small_header(0)).substr(0, 30));
    // The header declares 1000 data bytes and 1001 follow.
    write_file(dir.file("long.wav"), wav_file(small_header(1000), 1001));
    HeaderFields three = small_header(1000);
    three.channels = 3;
    // The rate is made to fit three channels, 8000 * 3, which leaves the channel count as the one
    // thing to object to.
    three.byte_rate = 24000;
    write_file(dir.file("three.wav"), wav_file(three, 1000));
    HeaderFields rate = small_header(1000);
    // One more than the 8000 that the sample rate, width and channel count give.
    rate.byte_rate = 8001;
    write_file(dir.file("rate.wav"), wav_file(rate, 1000));
    // The bytes are those of the valid source; the mode set on the next line is all that sets this
    // file apart.
    write_file(dir.file("readonly.wav"), source);
    ASSERT_EQ(0, ::chmod(dir.file("readonly.wav").c_str(), 0444));
    ASSERT_EQ(0, ::mkdir(dir.file("folder.wav").c_str(), 0755));

    struct Case {
        const char* source;
        const char* message;
        std::string reason; // empty: no line on standard error
    };
    const Case cases[] = {
        {"missing.wav", "ファイルがありません.", ""},
        {"readonly.wav", "ファイルがありません.", ""},
        {"folder.wav", "ファイルがありません.", ""},
        {"lower.wav", "WAVEフォーマットではありません.", reason_misplaced(0, "RIFF", "riff")},
        {"avi.wav", "WAVEフォーマットではありません.", reason_misplaced(8, "WAVE", "AVI ")},
        {"short.wav", "WAVEフォーマットではありません.", reason_too_short},
        {"long.wav", "フォーマットが不正です.", ""},
        {"three.wav", "フォーマットが不正です.", ""},
        {"rate.wav", "フォーマットが不正です.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The missing file and the folder have no bytes to hash. The others are hashed here
        // because TearDown watches a.wav alone.
        bool regular = std::filesystem::is_regular_file(dir.file(c.source));
        uint64_t before = regular ? file_hash(dir.file(c.source)) : 0;
        // One mode that cuts and one that keeps stand for the four.
        for (const char* option : {"/B", "/U"}) {
            expect_message(run({option, c.source, "b.wav", "5"}), c.message,
                           c.reason.empty() ? "" : fault_line(c.source, c.reason));
            EXPECT_FALSE(file_exists(dir.file("b.wav")));
        }
        if (regular) {
            EXPECT_EQ(before, file_hash(dir.file(c.source)));
        }
    }
}

TEST_F(Slicepcm, OutputThatCannotBeCreated)
{
    make_source(small_header(1000), 1000);
    ASSERT_EQ(0, ::mkdir(dir.file("folder").c_str(), 0755));
    write_file(dir.file("locked.wav"), "keep me");
    ASSERT_EQ(0, ::chmod(dir.file("locked.wav").c_str(), 0444));
    // The three outputs fail for different reasons: a directory under that name, an existing file
    // without write permission, and a parent directory that does not exist, which the system
    // reports as ENOENT.
    const std::pair<const char*, std::string> outputs[] = {
        {"folder", reason_directory},
        {"locked.wav", reason_no_write_permission},
        {"nowhere/b.wav", reason_cannot_create(ENOENT)},
    };
    for (const auto& [output, reason] : outputs) {
        SCOPED_TRACE(output);
        expect_message(run({"a.wav", output, "5"}), "エラーが発生しました.", fault_line(output, reason));
    }
    // The refusal must also leave what was there untouched: the locked file keeps its text and
    // nothing was created inside the folder.
    EXPECT_EQ("keep me", read_file(dir.file("locked.wav")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
}

TEST_F(Slicepcm, RefusesOutputThatIsTheSource)
{
    make_source(small_header(1000), 1000);
    ASSERT_EQ(0, ::link(dir.file("a.wav").c_str(), dir.file("hard.wav").c_str()));
    ASSERT_EQ(0, ::symlink("a.wav", dir.file("soft.wav").c_str()));
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
    // The names reach the same file by its plain name, by other spellings of the path, by a hard
    // link and by a symbolic link. Comparing the names as text would miss all but the first, and
    // resolving paths would still miss the hard link. The directory sub has to exist for
    // sub/../a.wav to resolve.
    for (const char* output : {"a.wav", "./a.wav", "sub/../a.wav", "hard.wav", "soft.wav"}) {
        for (const char* option : {"/B", "/F", "/M", "/U"}) {
            SCOPED_TRACE(std::string(option) + " " + output);
            // Time 0 is valid in all four modes, so the identity of the two files is the one
            // ground for refusing.
            expect_message(run({option, "a.wav", output, "0"}), "エラーが発生しました.",
                           fault_line(output, reason_output_is_source));
            // Checked after each run, so that a damaged source is reported under the option and
            // name that caused it and not just at the end.
            EXPECT_EQ(source_hash, file_hash(dir.file("a.wav")));
        }
    }
    // The link works as a source too, into an output of its own.
    expect_success(run({"/U", "hard.wav", "b.wav", "5"}));
    expect_output("b.wav", 644, 400, 16);
}

TEST_F(Slicepcm, ExistingOutputIsReplaced)
{
    make_source(small_header(1000), 1000);
    // 5000 bytes are more than the 444 the new output has, so a file overwritten without being
    // shortened would fail the length check.
    write_file(dir.file("b.wav"), std::string(5000, 'x'));
    expect_success(run({"/M", "a.wav", "b.wav", "5"}));
    expect_output("b.wav", 44, 400, 16);
}

TEST_F(Slicepcm, ShortCopyReportsInternalErrorAndTheSystemsReason)
{
    make_source(small_header(1000), 1000);
    RunOptions options;
    // Time 0 asks for a full copy of 1044 bytes, so the limit is met in the data, after the
    // 44-byte header has fitted. A write past such a limit fails with EFBIG, the reason expected
    // below.
    options.file_size_limit = 500; // the output cannot grow past 500 bytes
    const std::string reason = fault_line("b.wav", reason_copy_incomplete(EFBIG));
    expect_message(run({"a.wav", "b.wav", "0"}, options), "内部エラー!!作者まで緊急報告を!!", reason);
    EXPECT_FALSE(file_exists(dir.file("b.wav"))); // nothing of the short copy is left

    // An older output of that name keeps its bytes.
    write_file(dir.file("b.wav"), "older output");
    // The same failure with an output already in place: its bytes must survive, so the program may
    // not empty or overwrite the old file before the new copy is complete.
    expect_message(run({"a.wav", "b.wav", "0"}, options), "内部エラー!!作者まで緊急報告を!!", reason);
    EXPECT_EQ("older output", read_file(dir.file("b.wav")));
}

TEST_F(Slicepcm, FailedConsoleWriteIsReported)
{
    make_source(small_header(1000), 1000);
    RunOptions options;
    // Writes to /dev/full fail with ENOSPC, as on a full disk.
    options.stdout_path = "/dev/full";
    // The wrong option letter is used because it makes the program print a message; a successful
    // run prints nothing and would have no write to fail.
    RunResult r = run({"/X", "a.wav", "b.wav", "5"}, options);
    // The failed write takes precedence over the 1 that a wrong option otherwise returns.
    EXPECT_EQ(101, r.exit_code);
    // The program must end by exiting, not by being killed by a signal.
    EXPECT_EQ(0, r.signal);
    // The fixed beginning of the line is all that is compared; what follows it is left open.
    EXPECT_NE(std::string::npos, r.err.find("Runtime error 101 at "));
}

} // namespace
