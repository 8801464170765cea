// FMTMEND.EXE, SLICEPCM.EXE and PLAYSPAN.EXE run as Windows processes (under
// wine on Linux) on files in a temporary folder, standard output a pipe or a
// file: the same screens and files as on Linux, in Shift_JIS with CR LF.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <windows.h>

#include "fmtmend/expected_screens.h"
#include "playspan/expected_screens.h"
#include "slicepcm/expected_screens.h"
#include "fault_line.h"
#include "folder_entries.h"
#include "run_exe.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// Base of the fixtures here. GoogleTest builds a new fixture object for each test, so each starts
// with a temporary folder of its own. The programs run inside it and get bare names, while the
// test's own file calls go through file() with the full path.
class Folder : public ::testing::Test {
protected:
    // Takes the options by value: setting cwd changes the copy alone, so a caller may pass one
    // ExeOptions to several runs. A cwd the caller set is overwritten.
    ExeResult run(const std::string& name, const std::string& tail, ExeOptions options = {})
    {
        options.cwd = dir.path();
        return run_exe(name, tail, options);
    }

    std::string file(const std::string& name) const { return dir.path() + "\\" + name; }

    void make_folder(const std::string& name) { ASSERT_TRUE(CreateDirectoryA(file(name).c_str(), nullptr)); }

    // The call replaces the whole attribute set, it does not add to it: marking a file hidden here
    // leaves it with that attribute alone.
    void set_attributes(const std::string& name, DWORD attributes)
    {
        ASSERT_TRUE(SetFileAttributesA(file(name).c_str(), attributes)) << name;
    }

    // The folder's entries in the order Windows lists them.
    std::vector<std::string> entries() const { return folder_entries(dir.path()); }

    TempDir dir;
};

// ---------------------------------------------------------------- PLAYSPAN

std::string wav_of_seconds(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t seconds)
{
    // Playing time times bytes per second, in 32 bits. 245 seconds at 44100 Hz, 16 bit, stereo is
    // 44100 * 2 * 2 * 245 = 43218000 bytes, the largest file made with it here.
    uint32_t size = rate * (bits / 8u) * channels * seconds;
    return wav_file(consistent_header(rate, bits, channels, size), size);
}

TEST(Playspan, ListsTheExamplesFolderAsOnLinux)
{
    ExeOptions options;
    // Runs in the examples folder itself, without the Folder fixture, so nothing is written there.
    options.cwd = examples_path();
    ExeResult r = run_exe("PLAYSPAN", "", options);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    const std::string lines[] = {
        sjis_line("BROKEN.WAV    :  0 分  0 秒 44100Hz 16bit Stereo"),
        sjis_line("MONO8.WAV     :  0 分  0 秒 22050Hz  8bit Monoral"),
        sjis_line("STEREO.WAV    :  0 分  0 秒 44100Hz 16bit Stereo"),
        sjis_line("VOICE.WAV     :  0 分  2 秒 8000Hz  8bit Monoral"),
    };
    // Each file's line once, in the order the folder gives, then the totals.
    std::string listing = r.out;
    std::string totals = sjis_lines({"4 ファイル", "総時間  0 分  2 秒 "});
    // Must hold before the subtraction below: with a shorter listing the unsigned difference would
    // wrap and substr would throw instead of the test failing with a message.
    ASSERT_GE(listing.size(), totals.size());
    EXPECT_EQ(totals, listing.substr(listing.size() - totals.size()));
    listing.resize(listing.size() - totals.size());
    // Each expected line is cut out once where it is found, so the order does not matter here. A
    // line printed twice, or one for a further file, stays behind and fails the check for an empty
    // rest.
    for (const std::string& line : lines) {
        std::size_t at = listing.find(line);
        ASSERT_NE(std::string::npos, at) << line;
        listing.erase(at, line.size());
    }
    EXPECT_EQ("", listing);
}

class PlayspanScan : public Folder {};

TEST_F(PlayspanScan, OrdinaryWavFilesOnlyInTheFoldersOrder)
{
    write_file(file("SONG01.WAV"), wav_of_seconds(44100, 16, 2, 245));
    write_file(file("bird.wav"), wav_of_seconds(22050, 8, 1, 30));
    write_file(file("HIDDEN.WAV"), wav_of_seconds(8000, 8, 1, 1));
    set_attributes("HIDDEN.WAV", FILE_ATTRIBUTE_HIDDEN);
    write_file(file("SYSTEM.WAV"), wav_of_seconds(8000, 8, 1, 1));
    set_attributes("SYSTEM.WAV", FILE_ATTRIBUTE_SYSTEM);
    make_folder("FOLDER.WAV");
    // A longer extension, which a short 8.3 alias could bring into "*.WAV".
    write_file(file("theme.wave"), wav_of_seconds(8000, 8, 1, 1));
    write_file(file("NOTES.TXT"), "text");
    write_file(file("KEPT.WAV"), wav_of_seconds(11025, 16, 1, 3));

    // The files that count, paired with their lines. The hidden and the system file, the folder,
    // the longer extension and the text file have no pair, so a line for one of them breaks the
    // comparison.
    const std::pair<std::string, std::string> listed[] = {
        {"SONG01.WAV", sjis_line("SONG01.WAV    :  4 分  5 秒 44100Hz 16bit Stereo")},
        {"bird.wav", sjis_line("bird.wav      :  0 分 30 秒 22050Hz  8bit Monoral")},
        {"KEPT.WAV", sjis_line("KEPT.WAV      :  0 分  3 秒 11025Hz 16bit Monoral")},
    };
    std::string expected;
    // Builds the expected text in the order Windows lists the folder at this moment, since that
    // order depends on the file system and not on the order of writing.
    for (const std::string& name : entries())
        for (const auto& [listed_name, line] : listed)
            if (name == listed_name)
                expected += line;
    ExeResult r = run("PLAYSPAN", "");
    EXPECT_EQ(0, r.exit_code);
    // The total is summed in seconds before it is split: 245 + 30 + 3 = 278 seconds, which is 4
    // minutes 38.
    EXPECT_EQ(expected + sjis_lines({"3 ファイル", "総時間  4 分 38 秒 "}), r.out);
    EXPECT_EQ("", r.err);

    // The filter, selected as on Linux: any letter case, after blanks or a tab.
    for (const std::string tail : {" /CD", " /cd", "\t/Cd", "   /CD more"}) {
        ExeResult cd = run("PLAYSPAN", tail);
        EXPECT_EQ(0, cd.exit_code) << tail;
        // Of the three files only SONG01.WAV, at 44100 Hz, 16 bit and stereo, passes the filter,
        // and the count and total cover it alone: 245 seconds are 4 minutes 5. The word after /CD
        // in the last tail changes nothing.
        EXPECT_EQ(listed[0].second + sjis_lines({"1 ファイル", "総時間  4 分  5 秒 "}), cd.out) << tail;
    }
}

TEST_F(PlayspanScan, AReadOnlyFileEndsTheRunAsOneWithoutWriteBits)
{
    write_file(file("KEPT.WAV"), wav_of_seconds(11025, 16, 1, 3));
    set_attributes("KEPT.WAV", FILE_ATTRIBUTE_READONLY);
    for (const char* tail : {"", " /CD"}) {
        // KEPT.WAV is 11025 Hz mono, which /CD would not list, yet the run ends the same way with
        // the filter: the permission counts before the format does. Standard output holds the
        // error line alone, with no listing and no totals.
        ExeResult r = run("PLAYSPAN", tail);
        EXPECT_EQ(1, r.exit_code) << tail;
        EXPECT_EQ(sjis_line("エラーが発生しました."), r.out) << tail;
        EXPECT_EQ(fault_line("KEPT.WAV", reason_no_write_permission), r.err) << tail;
    }
}

TEST_F(PlayspanScan, UsageScreenWhenNothingIsListed)
{
    write_file(file("NOTES.TXT"), "text");
    ExeResult r = run("PLAYSPAN", "");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(playspan_usage_screen(), r.out);
}

TEST_F(PlayspanScan, TheListingIntoAFileIsByteExact)
{
    // 61 seconds, one past the minute, so the carry from seconds to minutes shows as 1 and 1.
    write_file(file("A.WAV"), wav_of_seconds(44100, 16, 2, 61));
    // The list goes to a second folder, so the one being scanned holds nothing but A.WAV.
    TempDir out_dir;
    const std::string out = out_dir.path() + "\\LIST.TXT";
    ExeOptions options;
    options.stdout_path = out;
    ExeResult r = run("PLAYSPAN", "", options);
    EXPECT_EQ(0, r.exit_code);
    const std::string bytes = read_file(out);
    EXPECT_EQ(sjis_line("A.WAV         :  1 分  1 秒 44100Hz 16bit Stereo") +
                  sjis_lines({"1 ファイル", "総時間  1 分  1 秒 "}),
              bytes);
    // A text mode stream puts a CR before each LF. Text that already ends its lines in CR LF would
    // come out with the CR doubled.
    EXPECT_EQ(std::string::npos, bytes.find("\r\r\n"));
}

// ------------------------------------------------------ failed console writes

TEST_F(PlayspanScan, FailedWritesAreReportedWithTheLinuxNumbers)
{
    write_file(file("A.WAV"), wav_of_seconds(44100, 16, 2, 1));
    ExeOptions reader_gone;
    reader_gone.stdout_reader_gone = true;
    ExeResult r = run("PLAYSPAN", "", reader_gone);
    // The number is Linux's EPIPE, 32, and it appears twice: as the exit code and, padded to three
    // digits, in the message. The two cases after it expect EBADF, 9, in the same form.
    EXPECT_EQ(32, r.exit_code);
    EXPECT_EQ("Runtime error 032 at stdout.\r\n", r.err);

    ExeOptions none;
    none.no_stdout = true;
    r = run("PLAYSPAN", "", none);
    EXPECT_EQ(9, r.exit_code);
    EXPECT_EQ("Runtime error 009 at stdout.\r\n", r.err);

    // A handle that may not be written is no valid standard output either,
    // as a descriptor open for reading only is on Linux.
    TempDir out_dir;
    ExeOptions read_only;
    read_only.stdout_path = out_dir.path() + "\\OUT.TXT";
    read_only.stdout_read_only = true;
    // Written empty beforehand, so that reading it after the run shows whether any byte got
    // through.
    write_file(read_only.stdout_path, "");
    r = run("PLAYSPAN", "", read_only);
    EXPECT_EQ(9, r.exit_code);
    EXPECT_EQ("Runtime error 009 at stdout.\r\n", r.err);
    EXPECT_EQ("", read_file(read_only.stdout_path));

    // SLICEPCM's usage screen meets the same.
    r = run("SLICEPCM", "", reader_gone);
    EXPECT_EQ(32, r.exit_code);
    EXPECT_EQ("Runtime error 032 at stdout.\r\n", r.err);
}

// ---------------------------------------------------------------- SLICEPCM

class Slicepcm : public Folder {
protected:
    // 8000 bytes per second, so a time of 5 (hundredths) is 400 bytes; an
    // odd fmt_size that the cut modes keep and the keep modes replace by 16.
    void SetUp() override
    {
        // 1000 data bytes against a cut of 400 leave 600, so the cut modes and the keep modes give
        // outputs of different lengths and cannot be mistaken for each other.
        header = consistent_header(8000, 8, 1, 1000);
        header.fmt_size = 18;
        source = wav_file(header, 1000, 3);
        write_file(file("a.wav"), source);
    }

    // Runs after each test of this fixture, also after one that stopped at a failed ASSERT, so the
    // refused cases, too, prove the source unchanged.
    void TearDown() override { EXPECT_EQ(source, read_file(file("a.wav"))) << "the source was written"; }

    // Checks an output against the source. offset counts from the start of the source file, its 44
    // header bytes included; count is the number of sample bytes. Header fields other than the two
    // sizes and fmt_size must be those of the source.
    void expect_output(const std::string& name, std::size_t offset, std::size_t count, uint32_t fmt_size)
    {
        std::string out = read_file(file(name));
        HeaderFields expected = header;
        // The RIFF size leaves out its own first 8 bytes: a file of 44 + 600 = 644 bytes carries
        // 636.
        expected.riff_size = static_cast<uint32_t>(count + 36);
        expected.data_size = static_cast<uint32_t>(count);
        expected.fmt_size = fmt_size;
        // Stops here on a wrong length, because substr(44) on a file shorter than the header would
        // throw.
        ASSERT_EQ(44 + count, out.size());
        EXPECT_EQ(header_bytes(expected), out.substr(0, 44));
        EXPECT_TRUE(out.substr(44) == source.substr(offset, count)) << "wrong sample bytes";
    }

    // The form of each refusal: exit code 1, one line on standard output and, where a reason is
    // given, a line on standard error. With err left out, standard error must be empty.
    static void expect_message(const ExeResult& r, const char* utf8, const std::string& err = "")
    {
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ(sjis_line(utf8), r.out);
        EXPECT_EQ(err, r.err);
    }

    HeaderFields header;
    std::string source;
};

TEST_F(Slicepcm, FourModes)
{
    struct Case {
        const char* option;
        std::size_t offset, count;
        uint32_t fmt_size;
    };
    // With 400 bytes for the time, /B drops the end (600 bytes from 44), /F drops the start (600
    // from 44 + 400 = 444), /M keeps the start (400 from 44) and /U keeps the end (400 from 44 +
    // 600 = 644). The mixed letter case is part of the test.
    const Case cases[] = {
        {"/B", 44, 600, 18},
        {"/f", 444, 600, 18},
        {"/M", 44, 400, 16},
        {"/u", 644, 400, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ExeResult r = run("SLICEPCM", std::string(" ") + c.option + " a.wav b.wav 5");
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
        expect_output("b.wav", c.offset, c.count, c.fmt_size);
    }
    // An older output is replaced whole, and nothing else is left beside it.
    write_file(file("b.wav"), std::string(5000, 'x'));
    // The older file is longer than the 444 bytes of the new one, so a rest of it would show in
    // the length. Tabs and a double blank separate the words here, as single blanks did above.
    EXPECT_EQ(0, run("SLICEPCM", "\t/M\ta.wav  b.wav\t5").exit_code);
    expect_output("b.wav", 44, 400, 16);
    EXPECT_EQ("a.wav b.wav ", sorted_names(entries()));
}

TEST_F(Slicepcm, TheCommandLineIsSplitAtBlanksWithoutQuoting)
{
    // One word is too few, which brings the usage screen; an unknown option in a full command line
    // has a message of its own.
    EXPECT_EQ(slicepcm_usage_screen(), run("SLICEPCM", " a.wav").out);
    // Quotes are part of the word: there is no file "a.wav" with them.
    expect_message(run("SLICEPCM", " \"a.wav\" b.wav 5"), "ファイルがありません.");
    expect_message(run("SLICEPCM", " /X a.wav b.wav 5"), "パラメータの指定が違います.");
    EXPECT_EQ("a.wav ", sorted_names(entries()));
}

TEST_F(Slicepcm, SourcesThatAreRefused)
{
    write_file(file("readonly.wav"), source);
    set_attributes("readonly.wav", FILE_ATTRIBUTE_READONLY);
    make_folder("folder.wav");
    HeaderFields avi = header;
    // The form tag stands at byte 8 of the file, the position the expected reason names.
    avi.wave_tag = "AVI ";
    write_file(file("avi.wav"), wav_file(avi, 1000));
    HeaderFields three = header;
    // Only the channel count changes; the other fields stay as they were made for mono.
    three.channels = 3;
    write_file(file("three.wav"), wav_file(three, 1000));
    struct Case {
        const char* source;
        const char* message;
        std::string err;
    };
    const Case cases[] = {
        {"missing.wav", "ファイルがありません.", ""},
        {"readonly.wav", "ファイルがありません.", ""},
        {"folder.wav", "ファイルがありません.", ""},
        {"NUL", "ファイルがありません.", ""},
        {"avi.wav", "WAVEフォーマットではありません.", fault_line("avi.wav", reason_misplaced(8, "WAVE", "AVI "))},
        {"three.wav", "フォーマットが不正です.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        expect_message(run("SLICEPCM", std::string(" /U ") + c.source + " b.wav 5"), c.message, c.err);
    }
    // b.wav is missing from the list: a refused source leaves no output behind, not even an empty
    // one.
    EXPECT_EQ("a.wav avi.wav folder.wav readonly.wav three.wav ", sorted_names(entries()));
    EXPECT_EQ(source, read_file(file("readonly.wav")));
}

TEST_F(Slicepcm, OutputsThatAreRefusedStayAsTheyWere)
{
    make_folder("folder");
    write_file(file("locked.wav"), "keep me");
    set_attributes("locked.wav", FILE_ATTRIBUTE_READONLY);
    // A second name for the source itself. Its path has nothing in common with a.wav, so comparing
    // names cannot find it; the file behind the name has to be compared. Writing to it would
    // change a.wav, which TearDown reads.
    ASSERT_TRUE(CreateHardLinkA(file("hard.wav").c_str(), file("a.wav").c_str(), nullptr));
    make_folder("sub");
    // Two of these never stand in the folder: NUL is a device name in any folder, and the folder
    // nowhere does not exist, hence ENOENT. The last four all lead to a.wav, by the same name, by
    // other spellings and by the hard link.
    const std::pair<const char*, std::string> outputs[] = {
        {"folder", reason_directory},
        {"locked.wav", reason_no_write_permission},
        {"NUL", reason_reserved_device_name},
        {"nowhere\\b.wav", reason_cannot_create(ENOENT)},
        {"a.wav", reason_output_is_source},
        {".\\a.wav", reason_output_is_source},
        {"sub\\..\\a.wav", reason_output_is_source},
        {"hard.wav", reason_output_is_source},
    };
    for (const auto& [output, reason] : outputs) {
        SCOPED_TRACE(output);
        // No option is given, which is allowed: the word before the output is taken as the source.
        expect_message(run("SLICEPCM", std::string(" a.wav ") + output + " 5"), "エラーが発生しました.",
                       fault_line(output, reason));
    }
    EXPECT_EQ("keep me", read_file(file("locked.wav")));
    EXPECT_EQ("a.wav folder hard.wav locked.wav sub ", sorted_names(entries()));
}

// ---------------------------------------------------------------- FMTMEND

class Fmtmend : public Folder {
protected:
    // keys is all the program can read from standard input. Once it is used up the program meets
    // the end of input, so a script may be shorter than the dialogue.
    ExeResult mend(const std::string& name, const std::string& keys)
    {
        ExeOptions options;
        options.stdin_data = keys;
        return run("FMTMEND", " " + name, options);
    }

    static HeaderFields corrupt_header(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t data_size)
    {
        HeaderFields h = consistent_header(rate, bits, channels, data_size);
        // The one flaw: a RIFF size one too high, 4037 instead of 4036 for 4000 data bytes. The
        // rest fits together, so answering with Enter throughout must give back the consistent
        // header.
        h.riff_size += 1;
        return h;
    }

    // The answer to the update question is not echoed, only the line end follows it. The typed
    // rate is echoed, so the tests add it after rate_question() themselves.
    static std::string intro()
    {
        return sjis_lines({"このファイルは不正です.", ""}) + sjis("更新しますか？ (y/else): ") + "\r\n";
    }

    static std::string rate_question(const std::string& current)
    {
        return sjis("周波数は？(現在") + current + sjis("Hz) : ");
    }
};

TEST_F(Fmtmend, UsageAndVerdicts)
{
    EXPECT_EQ(fmtmend_usage_screen(), run("FMTMEND", "").out);
    write_file(file("GOOD.WAV"), wav_file(consistent_header(22050, 8, 1, 500), 500));
    // The key is there but never asked for: a file in order gets its verdict without a dialogue,
    // and no copy is made.
    ExeResult r = mend("GOOD.WAV", "y");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(sjis_line("このファイルは正常です."), r.out);
    EXPECT_EQ("GOOD.WAV ", sorted_names(entries()));
}

TEST_F(Fmtmend, ScriptedRepairs)
{
    struct Case {
        const char* name;
        std::string keys;
        std::string typed_rate;
        const char *width_question, *channel_question;
        uint32_t rate;
        uint16_t bits, channels;
    };
    // The first script reads: y to update, 22050 and Enter for the rate, n to stay at 16 bits, y
    // for mono. An empty rate keeps 44100, while a line that is no rate gives 0. The literals are
    // split after \x80 because the digit 2 behind it would be read as part of the escape.
    const Case cases[] = {
        {"rate, mono", "y22050\nny", "22050", "8bitに変更しますか？(現在16bit) : (Y/else)",
         "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)", 22050, 16, 1},
        {"CR as Enter, 8 bits", "Y\ryn", "", "8bitに変更しますか？(現在16bit) : (Y/else)",
         "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)", 44100, 8, 2},
        {"end of input is Enter", "y", "", "8bitに変更しますか？(現在16bit) : (Y/else)",
         "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)", 44100, 16, 2},
        // A byte that forms no character is echoed as typed into the pipe
        // and stays in the line, and so does a lead byte that Enter cuts
        // off: neither line is a rate.
        {"a byte of no character", "y1\x80" "2\nnn", "1\x80" "2", "8bitに変更しますか？(現在16bit) : (Y/else)",
         "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)", 0, 16, 2},
        {"a lead byte open at Enter", "y22050\x82\nnn", "22050\x82", "8bitに変更しますか？(現在16bit) : (Y/else)",
         "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)", 0, 16, 2},
        {"a digit and a lead byte", "y1\x82\nnn", "1\x82", "8bitに変更しますか？(現在16bit) : (Y/else)",
         "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)", 0, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source is written anew for each case, but the copy of the case before is still
        // there, so from the second case on the run also replaces an older X.WA_.
        write_file(file("X.WAV"), wav_file(corrupt_header(44100, 16, 2, 4000), 4000, 5));
        ExeResult r = mend("X.WAV", c.keys);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ(intro() + rate_question("44100") + c.typed_rate + "\r\n" +
                      sjis_lines({c.width_question, c.channel_question}),
                  r.out);
        EXPECT_EQ("", r.err);
        std::string copy = read_file(file("X.WA_"));
        ASSERT_EQ(44u + 4000u, copy.size());
        HeaderFields h = parse_header_bytes(copy);
        EXPECT_EQ(c.rate, h.sample_rate);
        EXPECT_EQ(c.bits, h.bits_per_sample);
        EXPECT_EQ(c.channels, h.channels);
        // Follows from the answers: 22050 * 2 * 1 = 44100 in the first case, and 0 where the rate
        // is 0.
        EXPECT_EQ(c.rate * (c.bits / 8u) * c.channels, h.byte_rate);
        EXPECT_EQ(4036u, h.riff_size);
        EXPECT_EQ(4000u, h.data_size);
        // The samples are copied as they are, also when 8 bits or mono was chosen: the mending
        // changes the header and converts no sound.
        EXPECT_EQ(sample_bytes(4000, 5), copy.substr(44));
        // Sorted by byte value, X.WAV comes before X.WA_, as V is 56h and the underscore 5Fh.
        EXPECT_EQ("X.WAV X.WA_ ", sorted_names(entries()));
    }
}

TEST_F(Fmtmend, SourcesAndOutputsThatAreRefused)
{
    const std::string error = sjis_line("エラーが発生しました.");
    write_file(file("LOCKED.WAV"), wav_file(corrupt_header(44100, 16, 2, 100), 100));
    set_attributes("LOCKED.WAV", FILE_ATTRIBUTE_READONLY);
    make_folder("DIR.WAV");
    for (const char* name : {"MISSING.WAV", "LOCKED.WAV", "DIR.WAV"}) {
        ExeResult r = mend(name, "y\n");
        EXPECT_EQ(1, r.exit_code) << name;
        // The error line is all there is: these sources are refused before the first question, and
        // the keys go unused.
        EXPECT_EQ(error, r.out) << name;
    }
    EXPECT_EQ(fault_line("LOCKED.WAV", reason_no_write_permission), mend("LOCKED.WAV", "y\n").err);

    // A read-only output is left as it was, after the dialogue.
    write_file(file("X.WAV"), wav_file(corrupt_header(44100, 16, 2, 300), 300));
    write_file(file("X.WA_"), "kept");
    set_attributes("X.WA_", FILE_ATTRIBUTE_READONLY);
    // y and Enter answer the first two questions, the end of input the other two. The error
    // follows the last question, so the refusal of the output comes only after the whole dialogue.
    ExeResult r = mend("X.WAV", "y\n");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(intro() + rate_question("44100") + "\r\n" +
                  sjis_lines({"8bitに変更しますか？(現在16bit) : (Y/else)",
                              "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)", "エラーが発生しました."}),
              r.out);
    EXPECT_EQ(fault_line("X.WA_", reason_no_write_permission), r.err);
    EXPECT_EQ("kept", read_file(file("X.WA_")));
    EXPECT_EQ("DIR.WAV LOCKED.WAV X.WAV X.WA_ ", sorted_names(entries()));
}

TEST_F(Fmtmend, ASourceOtherReadersHoldIsReadAndOneHeldWithoutSharingIsRefused)
{
    write_file(file("X.WAV"), wav_file(corrupt_header(44100, 16, 2, 300), 300));
    // Windows lets a second open succeed only if the first handle shares the access it asks for.
    // This one shares reading alone, so a program that asked for write access to its source would
    // fail here.
    HANDLE reader = CreateFileA(file("X.WAV").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_EQ(0, mend("X.WAV", "y\n").exit_code);
    // Has to be closed first: the next open shares nothing and would fail while this handle is
    // there.
    CloseHandle(reader);
    EXPECT_EQ(wav_file(consistent_header(44100, 16, 2, 300), 300), read_file(file("X.WA_")));

    // Sharing mode 0 keeps out any other open that asks for reading or writing until the handle is
    // closed.
    HANDLE exclusive = CreateFileA(file("X.WAV").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
    ExeResult r = mend("X.WAV", "y\n");
    // Closed before the checks, as Windows does not delete a file while a handle that does not
    // share deletion is open on it.
    CloseHandle(exclusive);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("エラーが発生しました."), r.out);
    // The sharing violation is reported as EACCES, in words other than those for a read-only file,
    // and again before any question is asked.
    EXPECT_EQ(fault_line("X.WAV", reason_cannot_open(EACCES)), r.err);
}

} // namespace
