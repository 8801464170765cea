// PLAYSPAN run as a user runs it: in a directory of files made here, its
// standard output compared byte for byte with Shift_JIS made from readable
// text.
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "expected_screens.h"
#include "fault_line.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// Compared byte for byte in expect_usage. The usage screen ends with exit code 1, and so does a
// run stopped by a bad file, so the text on the two outputs is what tells them apart.
const std::string usage_screen = playspan_usage_screen();

const std::string error_line = sjis_line("エラーが発生しました.");

// The options are a copy, and cwd and timeout_seconds are overwritten here whatever the caller
// set. A test that needs another timeout or another program name has to call run_program itself.
RunResult playspan(const TempDir& dir, const std::vector<std::string>& args = {}, RunOptions options = {})
{
    options.cwd = dir.path();
    options.timeout_seconds = 15;
    return run_program(program_path("playspan"), args, options);
}

// A header alone is all PLAYSPAN reads, so data_size need not match the file.
void put_wav(const TempDir& dir, const std::string& name, uint32_t rate, uint16_t bits, uint16_t channels,
             uint32_t data_size)
{
    // Goes through consistent_header, so the fields agree with one another; put_header takes
    // fields that a test has altered.
    write_file(dir.file(name), header_bytes(consistent_header(rate, bits, channels, data_size)));
}

void put_header(const TempDir& dir, const std::string& name, const HeaderFields& h)
{
    write_file(dir.file(name), header_bytes(h));
}

// The names of the directory in the order readdir gives them, as the program
// meets them.
std::vector<std::string> directory_order(const TempDir& dir)
{
    // Holds whatever readdir returns, including "." and ".." and entries that the scan passes
    // over, so callers pick out the names they know. Call it once the directory is complete, as
    // adding a file may change the order.
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.path().c_str());
    if (!d)
        throw std::runtime_error("opendir failed");
    while (const dirent* e = ::readdir(d))
        names.push_back(e->d_name);
    ::closedir(d);
    return names;
}

// The lines of the listed files in directory order; names without a line are
// not listed.
std::string lines_in_directory_order(const TempDir& dir, const std::map<std::string, std::string>& lines)
{
    std::string out;
    std::size_t found = 0;
    for (const std::string& name : directory_order(dir)) {
        // A name that is not in the map adds nothing, which is how "." and "..", directories and
        // other skipped entries drop out.
        auto it = lines.find(name);
        if (it != lines.end()) {
            out += it->second;
            ++found;
        }
    }
    // Without this check a misspelt key would silently leave its line out of the expected text.
    // The count works because a name occurs once in a directory.
    if (found != lines.size())
        throw std::runtime_error("a listed name is missing from the directory");
    return out;
}

// A file's line from its parts: the name padded to 13 bytes, " : ", the time
// text and the format text.
std::string file_line(const std::string& name, const std::string& time_utf8, const std::string& format)
{
    std::string padded = name;
    // Guarded because resize would cut a name longer than 13 bytes. "A.WAV" has 5 bytes and gets 8
    // spaces; a name of 17 bytes stays whole.
    if (padded.size() < 13)
        padded.resize(13, ' ');
    // The name goes in as raw bytes, as it stands in the directory; the time text alone is
    // converted to Shift_JIS. The format text is added as it is, so it has to be ASCII.
    return padded + " : " + sjis(time_utf8) + format + "\r\n";
}

// The caller's time text brings its own padding and trailing space: " 5 分 25 秒 " gives two spaces
// after 総時間, while "10 分  0 秒 " gives one.
std::string totals(int count, const std::string& time_utf8)
{
    return sjis_lines({std::to_string(count) + " ファイル", "総時間 " + time_utf8});
}

// These are EXPECT checks, so one failure does not hide the others: a wrong listing is reported
// together with its exit code and error text. Standard error has to be empty as well.
void expect_success(const RunResult& r, const std::string& out, const std::string& what = "")
{
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_EQ(r.signal, 0) << what;
    EXPECT_EQ(r.exit_code, 0) << what;
    EXPECT_EQ(r.out, out) << what;
    EXPECT_EQ(r.err, "") << what;
}

// Exit code 1 with nothing on standard error: having nothing to list is told to the user by the
// usage screen alone, with no reason given.
void expect_usage(const RunResult& r, const std::string& what = "")
{
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_EQ(r.signal, 0) << what;
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_EQ(r.out, usage_screen) << what;
    EXPECT_EQ(r.err, "") << what;
}

// The worked example: a 30-second 22050 Hz 8-bit mono file and a 245-second
// CD-format one.
class WorkedExample : public ::testing::Test {
protected:
    // 661500 bytes at 22050 bytes a second are 30 seconds, and 43218000 at 176400 are 245, or
    // 4:05. Together they make 275 seconds, the 4:35 of all_files.
    void SetUp() override
    {
        put_wav(dir, "BIRD.WAV", 22050, 8, 1, 661500);
        put_wav(dir, "SONG01.WAV", 44100, 16, 2, 43218000);
    }

    // Spelled out with its padding instead of built by file_line, so a mistake in that helper
    // cannot slip into these expectations.
    const std::string bird = sjis_line("BIRD.WAV      :  0 分 30 秒 22050Hz  8bit Monoral");
    const std::string song = sjis_line("SONG01.WAV    :  4 分  5 秒 44100Hz 16bit Stereo");
    TempDir dir;

    // The two sound lines follow directory order, which differs between file systems; the count
    // and the total come last in either case.
    std::string all_files() const
    {
        return lines_in_directory_order(dir, {{"BIRD.WAV", bird}, {"SONG01.WAV", song}}) +
               sjis_lines({"2 ファイル", "総時間  4 分 35 秒 "});
    }

    // With a single line left, directory order plays no part. The count and the total cover the
    // listed file only, so BIRD.WAV's 30 seconds are absent.
    std::string cd_only() const { return song + sjis_lines({"1 ファイル", "総時間  4 分  5 秒 "}); }
};

TEST_F(WorkedExample, WithoutTheOption)
{
    // Both hashes are taken before the run, to be compared with the files as the run leaves them.
    uint64_t bird_hash = file_hash(dir.file("BIRD.WAV"));
    uint64_t song_hash = file_hash(dir.file("SONG01.WAV"));
    // C++ does not fix which of the two arguments is evaluated first. Either order works, because
    // the run leaves the directory as it was and so both see the same listing order.
    expect_success(playspan(dir), all_files());
    // The files are opened for reading and writing, but never written.
    EXPECT_EQ(file_hash(dir.file("BIRD.WAV")), bird_hash);
    EXPECT_EQ(file_hash(dir.file("SONG01.WAV")), song_hash);
}

TEST_F(WorkedExample, UnderTheNameOfTheUsageScreen)
{
    // Calls run_program directly, since the playspan helper always starts the lower-case name.
    RunOptions options;
    options.cwd = dir.path();
    expect_success(run_program(program_path("PLAYSPAN"), {"/CD"}, options), cd_only());
}

TEST_F(WorkedExample, FormsThatSelectTheFilter)
{
    // Letter case and surrounding spaces do not matter, and anything after the first word is
    // ignored, whether in the same argument or a later one. An empty first argument is passed
    // over, so the "/CD" behind it still counts.
    const std::vector<std::vector<std::string>> selecting = {
        {"/cd"}, {"/Cd"}, {"/CD"}, {"/cD"}, {"/cd", "more"}, {" /cd "}, {"/CD x"}, {"", "/CD"},
    };
    for (const auto& args : selecting)
        expect_success(playspan(dir, args), cd_only(), args.size() > 0 ? "[" + args[0] + "]" : "");
}

TEST_F(WorkedExample, FormsThatListEverything)
{
    // The option has to be the whole first word and start with a slash. "/CDX" and "/C" are no
    // match, and "/CD" behind another word comes too late. An unknown word is no error: the
    // listing is simply unfiltered. Full-width letters do not count as CD.
    const std::vector<std::vector<std::string>> listing = {
        {}, {"/CDX"}, {"-CD"}, {"-cd"}, {"CD"}, {"/C"}, {"/CD."}, {"x", "/CD"}, {"/X", "/CD"}, {"/ＣＤ"},
    };
    for (const auto& args : listing) {
        // Joins all the arguments, since {"x", "/CD"} and {"/X", "/CD"} differ in the first one
        // only; the empty list leaves an empty label.
        std::string what;
        for (const auto& a : args)
            what += "[" + a + "]";
        expect_success(playspan(dir, args), all_files(), what);
    }
}

TEST(Texts, TheConverterGivesCodePage932)
{
    // The few characters whose Shift_JIS bytes differ between converters,
    // pinned here so that the expected texts are code page 932.
    EXPECT_EQ(sjis("…／"), "\x81\x63\x81\x5e");
    EXPECT_EQ(sjis("分秒"), "\x95\xaa\x95\x62");
}

TEST(Scan, ListsInDirectoryOrderNeverSorted)
{
    TempDir dir;
    std::map<std::string, std::string> lines;
    // At 8000 bytes a second the letter's position is the time in seconds: A has 0, Z has 25. The
    // sum of 0 to 25 is 325 seconds, the 5:25 of the total.
    for (char c = 'A'; c <= 'Z'; ++c) {
        std::string name = std::string(1, c) + "TRACK.WAV";
        put_wav(dir, name, 8000, 8, 1, 8000 * (c - 'A'));
        // The extra space pads seconds below 10 to two columns, so C gives "  2" after 分 and M
        // gives " 12".
        lines[name] = file_line(name, " 0 分 " + std::string(c - 'A' < 10 ? " " : "") + std::to_string(c - 'A') + " 秒 ",
                                "8000Hz  8bit Monoral");
    }
    expect_success(playspan(dir), lines_in_directory_order(dir, lines) + totals(26, " 5 分 25 秒 "));
}

TEST(Usage, AnEmptyDirectory)
{
    TempDir dir;
    // An empty directory gives the usage screen with or without the option, not a listing with a
    // count of 0.
    expect_usage(playspan(dir));
    expect_usage(playspan(dir, {"/CD"}));
}

TEST(Usage, NoFilePassesTheFilter)
{
    TempDir dir;
    // Each file misses CD format in one property: channels, rate or sample size. The 24-bit and
    // 4-channel files show that the filter wants exactly 16 bits and 2 channels, not at least that
    // many. 1AC44h is 65536 + 44100.
    put_wav(dir, "MONO.WAV", 44100, 16, 1, 176400);
    put_wav(dir, "RATE48.WAV", 48000, 16, 2, 192000);
    put_wav(dir, "EIGHT.WAV", 44100, 8, 2, 88200);
    put_wav(dir, "WIDE.WAV", 44100, 24, 2, 88200);
    put_wav(dir, "FOUR.WAV", 44100, 16, 4, 88200);
    // 44100 in the low 16 bits only: the rate is compared as a whole.
    put_wav(dir, "HIGH.WAV", 0x1AC44, 16, 2, 88200);
    // These files are sound enough to be read, yet with none left after the filter the result is
    // the same screen as for an empty directory.
    expect_usage(playspan(dir, {"/CD"}));
}

TEST(Usage, OnlyEntriesThatTheScanPassesOver)
{
    TempDir dir;
    // If the scan opened this file, the run would end with the error line and a reason on standard
    // error. The exit code would still be 1, so the comparison of both outputs is what catches it.
    write_file(dir.file(".HIDDEN.WAV"), "not a header");
    ASSERT_EQ(::mkdir(dir.file("SUB.WAV").c_str(), 0755), 0);
    write_file(dir.file("NOTES.TXT"), "text");
    expect_usage(playspan(dir));
}

TEST(Filter, SkipsFilesThatFailItWithoutCountingThem)
{
    TempDir dir;
    // The rejected files have long times, 100 seconds here and 50 for RATE48 and EIGHT, so one
    // that leaked into the total would change it visibly from the 61 seconds of CD.WAV.
    put_wav(dir, "MONO.WAV", 44100, 16, 1, 176400 * 50);
    put_wav(dir, "RATE48.WAV", 48000, 16, 2, 192000 * 50);
    put_wav(dir, "CD.WAV", 44100, 16, 2, 176400 * 61);
    put_wav(dir, "EIGHT.WAV", 44100, 8, 2, 88200 * 50);
    expect_success(playspan(dir, {"/CD"}),
                   file_line("CD.WAV", " 1 分  1 秒 ", "44100Hz 16bit Stereo") + totals(1, " 1 分  1 秒 "));
}

// Runs in a directory of good files and one bad one, and expects the lines of
// the good files that come before the bad one in directory order, then the
// error message and exit code 1, with no count or total, and on standard
// error the bad file's name and the reason.
void expect_run_ends_at(const TempDir& dir, const std::string& bad, const std::string& reason,
                        const std::map<std::string, std::string>& good, const std::vector<std::string>& args,
                        const std::string& what)
{
    // Built up to the bad file and no further, so files behind it are expected to be missing from
    // the output, even good ones.
    std::string expected;
    for (const std::string& name : directory_order(dir)) {
        if (name == bad) {
            expected += error_line;
            break;
        }
        // Names in neither group add nothing, so a test can add files that the filter drops. A key
        // in good that has no file is not reported here, unlike in lines_in_directory_order.
        auto it = good.find(name);
        if (it != good.end())
            expected += it->second;
    }
    RunResult r = playspan(dir, args);
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_EQ(r.signal, 0) << what;
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_EQ(r.out, expected) << what;
    // The reason goes to standard error only; standard output carries just the fixed message of
    // error_line.
    EXPECT_EQ(r.err, fault_line(bad, reason)) << what;
}

// One way for a file to be refused: its contents, the permission bits set after writing, and the
// reason expected on standard error.
struct BadFile {
    const char* what;
    std::string bytes;
    mode_t mode;
    std::string reason;
};

std::vector<BadFile> bad_files()
{
    const std::string good = header_bytes(consistent_header(44100, 16, 2, 176400));
    // The text is longer than 44 bytes, so it fails on its first tag and not on its length. The
    // cut at 40 keeps the data tag at 36 to 39 but loses the size behind it. The last two have a
    // perfect header: a file that can be read but not written is refused too, because the program
    // opens it for both.
    return {
        {"a text file", "These are notes, not sound; the name ends in .WAV all the same.\r\n", 0644,
         "44バイトの標準形式ではありません (0バイト目が\"RIFF\"でなく\"Thes\"です)"},
        {"a RIFF file of another form", std::string(good).replace(8, 4, "AVI "), 0644,
         "44バイトの標準形式ではありません (8バイト目が\"WAVE\"でなく\"AVI \"です)"},
        {"a header cut short after its data tag", good.substr(0, 40), 0644, reason_too_short},
        {"an empty file", "", 0644, reason_too_short},
        {"a good header without a write bit", good, 0444, reason_no_write_permission},
        {"a good header with no permission at all", good, 0, reason_no_write_permission},
    };
}

TEST(RunEnds, AtTheFirstFileThatIsNotTakenAsWave)
{
    for (const BadFile& b : bad_files()) {
        TempDir dir;
        put_wav(dir, "GOOD.WAV", 22050, 8, 1, 661500);
        write_file(dir.file("BAD.WAV"), b.bytes);
        // The mode is set after the contents are written, since 0444 or 0 would otherwise stand in
        // the way of writing them.
        ASSERT_EQ(::chmod(dir.file("BAD.WAV").c_str(), b.mode), 0);
        // GOOD.WAV may come before or after BAD.WAV; the helper reads the order and expects its
        // line only in the first case.
        expect_run_ends_at(dir, "BAD.WAV", b.reason,
                           {{"GOOD.WAV", sjis_line("GOOD.WAV      :  0 分 30 秒 22050Hz  8bit Monoral")}}, {},
                           b.what);
    }
}

TEST(RunEnds, AfterTheFirstLineWhenTheSecondFileIsText)
{
    // Directory order is not chosen here, so a few names are tried until the
    // sound file comes first, as in the example of a sound file followed by a
    // text file named *.WAV.
    for (int attempt = 0; attempt < 20; ++attempt) {
        TempDir dir;
        std::string bad = "TEXT" + std::to_string(attempt) + ".WAV";
        const std::string text = "plain text, no header\r\n";
        // Even attempts create the text file first and odd ones the sound file, and the name
        // changes each time. This covers directories ordered by creation as well as those ordered
        // by a hash of the name.
        if (attempt % 2 == 0)
            write_file(dir.file(bad), text);
        put_wav(dir, "SOUND.WAV", 44100, 16, 2, 1764000);
        if (attempt % 2 == 1)
            write_file(dir.file(bad), text);
        std::vector<std::string> order;
        for (const std::string& n : directory_order(dir))
            if (n != "." && n != "..")
                order.push_back(n);
        // front() has an element to return, as both files were just created. When the text file
        // leads, the next attempt starts over in a fresh directory.
        if (order.front() != "SOUND.WAV")
            continue;
        RunResult r = playspan(dir);
        EXPECT_EQ(r.exit_code, 1);
        // 1764000 bytes at 176400 a second are 10 seconds. The line printed before the failure
        // stays in the output, with no count or total after it.
        EXPECT_EQ(r.out, sjis_line("SOUND.WAV     :  0 分 10 秒 44100Hz 16bit Stereo") + error_line);
        EXPECT_EQ(r.err, fault_line(bad, reason_too_short));
        return;
    }
    // Reached only if all 20 attempts put the text file first. That says something about the file
    // system and nothing about the program, so the test is skipped, not failed.
    GTEST_SKIP() << "the file system never put the sound file first";
}

TEST(RunEnds, WithTheFilterTooBeforeTheFilterLooks)
{
    // A bad file ends the run under "/cd" as well, and is not quietly dropped as one that is not
    // CD format.
    for (const BadFile& b : bad_files()) {
        TempDir dir;
        put_wav(dir, "CD.WAV", 44100, 16, 2, 176400 * 3);
        // Dropped by the filter, so it is left out of the map below and adds no line wherever it
        // stands in the directory.
        put_wav(dir, "MONO.WAV", 44100, 16, 1, 88200);
        write_file(dir.file("BAD.WAV"), b.bytes);
        ASSERT_EQ(::chmod(dir.file("BAD.WAV").c_str(), b.mode), 0);
        expect_run_ends_at(dir, "BAD.WAV", b.reason,
                           {{"CD.WAV", sjis_line("CD.WAV        :  0 分  3 秒 44100Hz 16bit Stereo")}}, {"/cd"},
                           b.what);
    }
}

TEST(TimeText, ForEachFileAndForTheTotal)
{
    struct Case {
        uint32_t data_size; // over a divisor of 1: bytes are seconds
        const char* time;
    };
    // Minutes and seconds are padded to two columns, and minutes grow beyond that without being
    // cut. The steps at 59/60 and 599/600 test the carry and the width. FFFFFFC3h is 4294967235,
    // or 71582787 × 60 + 15; read as a signed 32-bit number it would be -61.
    const Case cases[] = {
        {0, " 0 分  0 秒 "},
        {9, " 0 分  9 秒 "},
        {10, " 0 分 10 秒 "},
        {59, " 0 分 59 秒 "},
        {60, " 1 分  0 秒 "},
        {599, " 9 分 59 秒 "},
        {600, "10 分  0 秒 "},
        {5999, "99 分 59 秒 "},
        {6000, "100 分  0 秒 "},
        {2147483647, "35791394 分  7 秒 "},
        // The data size is a length of up to 4 GiB - 1, never negative.
        {0x80000000u, "35791394 分  8 秒 "},
        {0xFFFFFFC3u, "71582787 分 15 秒 "},
        {0xFFFFFFFFu, "71582788 分 15 秒 "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // 1 Hz, 8 bits, 1 channel: a divisor of 1.
        put_wav(dir, "T.WAV", 1, 8, 1, c.data_size);
        expect_success(playspan(dir), file_line("T.WAV", c.time, "1Hz  8bit Monoral") + totals(1, c.time),
                       c.time);
    }
}

// A header with a negative sample rate: its divisor is negative, and so is
// its time.
HeaderFields negative_rate_header(int32_t rate, uint16_t bits, uint16_t channels, uint32_t data_size)
{
    // The other fields are made for a rate of 44100 and stay that way; only the rate is replaced.
    // The cast keeps the bit pattern, so -1 is stored as FFFFFFFFh.
    HeaderFields h = consistent_header(44100, bits, channels, data_size);
    h.sample_rate = static_cast<uint32_t>(rate);
    return h;
}

TEST(TimeText, NegativeTimesLowerTheTotal)
{
    TempDir dir;
    put_wav(dir, "LONG.WAV", 44100, 16, 2, 176400 * 600);
    // -44100 × 2 channels × 2 bytes is a divisor of -176400, so the time is -59 seconds. The
    // file's own line shows zero, but the total takes the signed value: 600 - 59 = 541 seconds, or
    // 9:01.
    put_header(dir, "MINUS.WAV", negative_rate_header(-44100, 16, 2, 176400 * 59));
    expect_success(playspan(dir),
                   lines_in_directory_order(dir, {{"LONG.WAV", file_line("LONG.WAV", "10 分  0 秒 ", "44100Hz 16bit Stereo")},
                                                  {"MINUS.WAV", file_line("MINUS.WAV", " 0 分  0 秒 ", "-44100Hz 16bit Stereo")}}) +
                       totals(2, " 9 分  1 秒 "));
}

TEST(TimeText, ANegativeTotalShowsAsZero)
{
    TempDir dir;
    put_wav(dir, "ONE.WAV", 1, 8, 1, 100);
    // 100 - 101 leaves -1 second. Showing negatives as zero happens when a time is printed, for
    // the total as for a single file, and not while adding up.
    put_header(dir, "TWO.WAV", negative_rate_header(-1, 8, 1, 101));
    expect_success(playspan(dir),
                   lines_in_directory_order(dir, {{"ONE.WAV", file_line("ONE.WAV", " 1 分 40 秒 ", "1Hz  8bit Monoral")},
                                                  {"TWO.WAV", file_line("TWO.WAV", " 0 分  0 秒 ", "-1Hz  8bit Monoral")}}) +
                       totals(2, " 0 分  0 秒 "));
}

TEST(TimeText, TheTotalDoesNotWrap)
{
    TempDir dir;
    const char* most = "71582788 分 15 秒 ";
    // A 32-bit total would wrap to exactly 0 here. The true sum, 8589934592 seconds, is 143165576
    // × 60 + 32.
    put_wav(dir, "A.WAV", 1, 8, 1, 0xFFFFFFFFu);
    put_wav(dir, "B.WAV", 1, 8, 1, 0xFFFFFFFFu);
    put_wav(dir, "C.WAV", 1, 8, 1, 2);
    // (2^32 - 1) twice and 2 make 2^33 seconds, which no 32-bit total holds.
    expect_success(playspan(dir), lines_in_directory_order(dir, {{"A.WAV", file_line("A.WAV", most, "1Hz  8bit Monoral")},
                                                                 {"B.WAV", file_line("B.WAV", most, "1Hz  8bit Monoral")},
                                                                 {"C.WAV", file_line("C.WAV", " 0 分  2 秒 ", "1Hz  8bit Monoral")}}) +
                                      totals(3, "143165576 分 32 秒 "));
}

TEST(FileLine, NamesArePaddedTo13Bytes)
{
    TempDir dir;
    const std::string format = "44100Hz 16bit Stereo";
    // A data size of 0 keeps the times equal, so the lines differ in their names alone. This name
    // has 12 bytes and gets one space of padding.
    put_wav(dir, "ABCDEFGH.WAV", 44100, 16, 2, 0);
    put_wav(dir, "A.WAV", 44100, 16, 2, 0);
    put_wav(dir, "lower.wav", 44100, 16, 2, 0);
    put_wav(dir, "A_LONGER_NAME.WAV", 44100, 16, 2, 0);
    // Padding counts bytes, not characters or columns: 3 + 4 = 7 bytes leave 6 spaces. The name
    // comes out in the bytes of the directory and is not converted to Shift_JIS.
    put_wav(dir, "\xe9\x9f\xb3.wav", 44100, 16, 2, 0); // three bytes of UTF-8 before ".wav"
    const std::string time = sjis(" 0 分  0 秒 ") + format + "\r\n";
    expect_success(playspan(dir), lines_in_directory_order(dir, {
                                      {"ABCDEFGH.WAV", "ABCDEFGH.WAV  : " + time},
                                      {"A.WAV", "A.WAV         : " + time},
                                      {"lower.wav", "lower.wav     : " + time},
                                      {"A_LONGER_NAME.WAV", "A_LONGER_NAME.WAV : " + time},
                                      {"\xe9\x9f\xb3.wav", "\xe9\x9f\xb3.wav" "       : " + time},
                                  }) + totals(5, " 0 分  0 秒 "));
}

TEST(FileLine, FormatText)
{
    TempDir dir;
    HeaderFields negative_rate = consistent_header(44100, 16, 2, 0);
    // The rate is printed as a signed number, so this bit pattern shows as -44100 and not as
    // 4294923196.
    negative_rate.sample_rate = static_cast<uint32_t>(-44100);
    put_header(dir, "NEG.WAV", negative_rate);
    // The format text knows two sample sizes and two channel layouts: anything but 16 bits reads "
    // 8bit", and anything but 2 channels reads "Monoral". Hence 24 bits show as 8, and 4 channels
    // as Monoral.
    put_wav(dir, "W24.WAV", 96000, 24, 2, 0);
    put_wav(dir, "FOUR.WAV", 48000, 16, 4, 0);
    put_wav(dir, "MONO16.WAV", 32000, 16, 1, 0);
    put_wav(dir, "STEREO8.WAV", 11025, 8, 2, 0);
    const std::string zero = " 0 分  0 秒 ";
    expect_success(playspan(dir), lines_in_directory_order(dir, {
                                      {"NEG.WAV", file_line("NEG.WAV", zero, "-44100Hz 16bit Stereo")},
                                      {"W24.WAV", file_line("W24.WAV", zero, "96000Hz  8bit Stereo")},
                                      {"FOUR.WAV", file_line("FOUR.WAV", zero, "48000Hz 16bit Monoral")},
                                      {"MONO16.WAV", file_line("MONO16.WAV", zero, "32000Hz 16bit Monoral")},
                                      {"STEREO8.WAV", file_line("STEREO8.WAV", zero, "11025Hz  8bit Stereo")},
                                  }) + totals(5, zero));
}

TEST(FileLine, ADivisorOfZeroIsListedAsNoTime)
{
    TempDir dir;
    // The divisor is rate × channels × whole bytes per sample. No channels or no rate makes it 0,
    // and so do 4 bits, as 4 / 8 is 0 in integers. In WRAPS.WAV, 2^30 × 2 × 2 is 2^32, which is 0
    // in 32 bits.
    put_wav(dir, "NOCHAN.WAV", 44100, 16, 0, 1764000);
    put_wav(dir, "NORATE.WAV", 0, 16, 2, 1764000);
    put_wav(dir, "FOURBIT.WAV", 44100, 4, 2, 1764000);
    put_wav(dir, "WRAPS.WAV", 0x40000000, 16, 2, 1764000); // the product wraps to 0
    // An ordinary file among them shows that a zero divisor neither ends the run nor disturbs the
    // total, which is this file's 30 seconds.
    put_wav(dir, "REAL.WAV", 22050, 8, 1, 661500);
    const std::string zero = " 0 分  0 秒 ";
    expect_success(playspan(dir), lines_in_directory_order(dir, {
                                      {"NOCHAN.WAV", file_line("NOCHAN.WAV", zero, "44100Hz 16bit Monoral")},
                                      {"NORATE.WAV", file_line("NORATE.WAV", zero, "0Hz 16bit Stereo")},
                                      {"FOURBIT.WAV", file_line("FOURBIT.WAV", zero, "44100Hz  8bit Stereo")},
                                      {"WRAPS.WAV", file_line("WRAPS.WAV", zero, "1073741824Hz 16bit Stereo")},
                                      {"REAL.WAV", file_line("REAL.WAV", " 0 分 30 秒 ", "22050Hz  8bit Monoral")},
                                  }) + totals(5, " 0 分 30 秒 "));
}

TEST(FileLine, A2GiBSizeOverANegativeRateIsANegativeTime)
{
    // 2^31 bytes over a divisor of -1 (a rate of FFFFFFFFh, 8-bit mono): a
    // negative time, shown as none.
    TempDir dir;
    // In signed 32-bit arithmetic this would be -2^31 / -1, which overflows and on x86 kills the
    // process with SIGFPE. The signal check in expect_success would catch that.
    put_wav(dir, "ODD.WAV", 0xFFFFFFFFu, 8, 1, 0x80000000u);
    expect_success(playspan(dir), file_line("ODD.WAV", " 0 分  0 秒 ", "-1Hz  8bit Monoral") + totals(1, " 0 分  0 秒 "));
}

TEST(Scan, TakesRegularWavFilesOnlyInAnyCase)
{
    TempDir dir;
    const std::string not_wave = "if the scan took this, the run would end in an error\r\n";
    put_wav(dir, "GOOD.WAV", 22050, 8, 1, 22050);
    put_wav(dir, "Mixed.Wav", 22050, 8, 1, 22050);
    put_wav(dir, "lower.wav", 22050, 8, 1, 22050);
    put_wav(dir, "x.wAV", 22050, 8, 1, 22050);
    // A link to a regular file is listed under its own name and counted again, which makes five
    // files of one second each.
    ASSERT_EQ(::symlink("GOOD.WAV", dir.file("LINK.WAV").c_str()), 0);
    // Passed over, each of them fatal if it were opened.
    write_file(dir.file(".HIDDEN.WAV"), not_wave);
    write_file(dir.file(".wav"), not_wave);
    write_file(dir.file("..wav"), not_wave);
    write_file(dir.file("x.wave"), not_wave);
    write_file(dir.file("x.wav.bak"), not_wave);
    write_file(dir.file("xwav"), not_wave);
    write_file(dir.file("x.wa"), not_wave);
    write_file(dir.file("x.w@v"), not_wave);
    ASSERT_EQ(::mkdir(dir.file("sub.wav").c_str(), 0755), 0);
    // Nothing writes to this FIFO, so a program that tried to read it could hang until the
    // timeout.
    ASSERT_EQ(::mkfifo(dir.file("FIFO.WAV").c_str(), 0666), 0);
    // Links are judged by what they lead to. This one leads nowhere, and the next three lead to a
    // directory, a device and a FIFO, so none of them is a regular file.
    ASSERT_EQ(::symlink("MISSING.WAV", dir.file("DANGLING.WAV").c_str()), 0);
    ASSERT_EQ(::symlink("sub.wav", dir.file("TODIR.WAV").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.file("DEVICE.WAV").c_str()), 0);
    ASSERT_EQ(::symlink("FIFO.WAV", dir.file("TOFIFO.WAV").c_str()), 0);
    // A socket too, where the temporary directory's path fits an address.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = dir.file("SOCK.WAV");
    // Strictly less, so that at least one zero byte of the cleared address remains after the path.
    // With a longer path the socket case is left out and the rest of the test still runs.
    if (socket_path.size() < sizeof address.sun_path) {
        std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
        // bind is what creates the SOCK.WAV entry in the directory.
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    const std::string time = " 0 分  1 秒 ";
    const std::string format = "22050Hz  8bit Monoral";
    RunResult r = playspan(dir);
    ::close(sock);
    expect_success(r, lines_in_directory_order(dir, {
                          {"GOOD.WAV", file_line("GOOD.WAV", time, format)},
                          {"Mixed.Wav", file_line("Mixed.Wav", time, format)},
                          {"lower.wav", file_line("lower.wav", time, format)},
                          {"x.wAV", file_line("x.wAV", time, format)},
                          {"LINK.WAV", file_line("LINK.WAV", time, format)},
                      }) + totals(5, " 0 分  5 秒 "));
}

// A directory of a few hundred files, with entries the scan passes over
// (a FIFO, a directory and a dangling link named *.WAV) among them, lists
// every file in directory order, each opened and closed before the next;
// with a text file among them the run ends there, whatever comes after, and
// a tight descriptor limit changes nothing.
TEST(Scan, ManyFilesWithOddEntriesAmongThem)
{
    const std::string time = " 0 分  1 秒 ";
    const std::string format = "22050Hz  8bit Monoral";
    for (bool with_text : {false, true}) {
        // With a limit of 8, a program that kept its files open would run out of descriptors long
        // before the 300th.
        for (long limit : {-1L, 8L}) {
            const std::string what = std::string(with_text ? "with" : "without") + " a text file, descriptor limit " +
                                     std::to_string(limit);
            TempDir dir;
            std::map<std::string, std::string> good;
            for (int i = 0; i < 300; ++i) {
                const std::string name = "F" + std::to_string(i) + ".WAV";
                put_wav(dir, name, 22050, 8, 1, 22050);
                good[name] = file_line(name, time, format);
                // The odd entries are created after a third of the files, so that they need not
                // sit at either end of the directory; where they really stand is up to the file
                // system.
                if (i == 100) {
                    ASSERT_EQ(::mkfifo(dir.file("PIPE.WAV").c_str(), 0666), 0);
                    ASSERT_EQ(::mkdir(dir.file("X.WAV").c_str(), 0755), 0);
                    ASSERT_EQ(::symlink("MISSING.WAV", dir.file("GONE.WAV").c_str()), 0);
                    if (with_text)
                        write_file(dir.file("TEXT.WAV"), "plain text, no header\r\n");
                }
            }
            RunOptions options;
            options.open_files_limit = limit;
            if (with_text) {
                std::string expected;
                // The same walk as in expect_run_ends_at, written out here because that helper
                // takes no RunOptions and the limit has to reach the program.
                for (const std::string& name : directory_order(dir)) {
                    if (name == "TEXT.WAV") {
                        expected += error_line;
                        break;
                    }
                    auto it = good.find(name);
                    if (it != good.end())
                        expected += it->second;
                }
                RunResult r = playspan(dir, {}, options);
                EXPECT_EQ(r.exit_code, 1) << what;
                EXPECT_EQ(r.out, expected) << what;
                EXPECT_EQ(r.err, fault_line("TEXT.WAV", reason_too_short)) << what;
            } else {
                expect_success(playspan(dir, {}, options), lines_in_directory_order(dir, good) + totals(300, " 5 分  0 秒 "),
                               what);
            }
        }
    }
}

TEST(Output, OnAFullDevice)
{
    TempDir dir;
    put_wav(dir, "A.WAV", 44100, 16, 2, 176400);
    RunOptions to_full;
    // On Linux every write to /dev/full fails as if the disk had no space left.
    to_full.stdout_path = "/dev/full";
    TempDir empty;
    // Normally these two runs end with 0 and with 1. The failed write overrides both, so a script
    // cannot take a lost listing for a success.
    for (const TempDir* d : {&dir, &empty}) {
        // The listing, then the usage screen.
        RunResult r = playspan(*d, {}, to_full);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.err, "Runtime error 101 at stdout.\r\n");
    }
}

TEST(Output, ClosedStandardOutput)
{
    TempDir dir;
    put_wav(dir, "A.WAV", 44100, 16, 2, 176400);
    RunOptions closed;
    // With descriptor 1 free, the next file or directory opened could be given that number, as
    // POSIX hands out the lowest one available. The run has to end in an error, not print into
    // something else.
    closed.close_stdout = true;
    RunResult r = playspan(dir, {}, closed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(r.err, "Runtime error 009 at stdout.\r\n");
}

TEST(Output, APipeClosedEarly)
{
    // Far more than a pipe holds, so the program is still writing when the
    // reader goes.
    TempDir dir;
    // 200 letters, up to 4 digits and ".WAV" stay within the usual limit of 255 bytes for a name.
    // 2000 such lines are over 400000 bytes, against the 65536 a Linux pipe holds by default.
    const std::string stem(200, 'n');
    for (int i = 0; i < 2000; ++i)
        put_wav(dir, stem + std::to_string(i) + ".WAV", 44100, 16, 2, 176400);
    // The reader takes one read and then closes its end, as a pager that
    // quits early does.
    RunOptions options;
    // Set up by hand instead of through the playspan helper, which would put the timeout back to
    // 15 seconds.
    options.cwd = dir.path();
    options.stdout_read_once = true;
    options.timeout_seconds = 30;
    RunResult run = run_program(program_path("playspan"), {}, options);
    // How much a single read returns is not fixed, so the test asks only that something arrived.
    EXPECT_FALSE(run.out.empty());
    // By default SIGPIPE kills a process that writes to a pipe without a reader. A signal of 0
    // shows that the program instead sees the failed write and reports it in its own words.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 32);
    EXPECT_EQ(run.err, "Runtime error 032 at stdout.\r\n");
}

} // namespace
