// SLICEPCM against hostile inputs and faults: one row per case, each run as a
// user would run it, each held to the same rules. The exit code is 0, 1 or
// the failed-write report's number, never a signal or a hang; every file
// that was there before the run is there afterwards with the same bytes and
// mode; a new file appears only where the row expects the output, and that
// output declares exactly the length it has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <tuple>
#include <vector>

#include "expected_screens.h"
#include "deep_path.h"
#include "fault_line.h"
#include "field_extremes.h"
#include "hardening_table.h"
#include "run_as_user.h"
#include "run_outcome.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "tree_snapshot.h"
#include "wav_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Fixture files.

// 8000 bytes per second, 8-bit mono: a time of 5 hundredths is 400 bytes.
HeaderFields base_header(uint32_t data_size = 1000)
{
    return consistent_header(8000, 8, 1, data_size);
}

std::string base_source()
{
    return wav_file(base_header(), 1000, 7);
}

HeaderFields encoder_header(uint16_t channels, uint16_t bits)
{
    return ::encoder_header(base_header(), channels, bits);
}

// A sparse file of the given length whose first 1044 bytes are header and
// data: the header's sizes are the length's, in their 32 bits.
void write_sparse_source(const std::string& path, uint64_t length)
{
    HeaderFields h = base_header();
    h.riff_size = static_cast<uint32_t>(length - 8);
    h.data_size = static_cast<uint32_t>(length - 44);
    write_file(path, wav_file(h, 1000, 7));
    if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0)
        throw std::runtime_error("cannot make a sparse file");
}

// ---------------------------------------------------------------------------
// The rows.

enum class Output {
    none,     // the run creates no file at all
    complete, // output holds 44 + count bytes and says so
};

struct Row : HardeningRow {
    Output output = Output::none;
    std::string output_name = "b.wav";
    std::string source_name = "a.wav"; // whose sample bytes the output holds
    long count = 0;                    // data bytes in a complete output
    long offset = 44;                  // where in the source they come from; -1: not compared
    bool output_existed = false;       // the output replaces a file of its name
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

void with_source(const std::string& dir)
{
    write_file(dir + "/a.wav", base_source());
}

std::function<void(const std::string&)> source_of(std::string bytes, std::string name = "a.wav")
{
    return [bytes = std::move(bytes), name = std::move(name)](const std::string& dir) {
        write_at(dir, name, bytes);
    };
}

std::function<void(const std::string&)> header_source(const HeaderFields& h, std::size_t data_bytes = 1000)
{
    return source_of(wav_file(h, data_bytes, 7));
}

Row fails(std::string name, std::function<void(const std::string&)> setup, std::vector<std::string> args,
          const char* message)
{
    Row row;
    row.name = std::move(name);
    row.setup = std::move(setup);
    row.args = std::move(args);
    row.exit_code = 1;
    row.out = sjis_line(message);
    return row;
}

Row succeeds(std::string name, std::function<void(const std::string&)> setup, std::vector<std::string> args,
             long count, long offset)
{
    Row row;
    row.name = std::move(name);
    row.setup = std::move(setup);
    row.args = std::move(args);
    row.exit_code = 0;
    row.output = Output::complete;
    row.count = count;
    row.offset = offset;
    return row;
}

constexpr const char* not_wave = "WAVEフォーマットではありません.";

// The row, with the line on standard error that names the file and the reason.
Row naming(Row row, const std::string& file, const std::string& reason)
{
    row.err = fault_line(file, reason);
    return row;
}

// a.wav of these bytes, whose header is not taken: the message, and the
// reason on standard error.
Row not_wave_row(std::string name, const std::string& bytes, std::vector<std::string> args)
{
    return naming(fails(std::move(name), source_of(bytes), std::move(args), not_wave), "a.wav", reason_for_header(bytes));
}
constexpr const char* bad_format = "フォーマットが不正です.";
constexpr const char* no_file = "ファイルがありません.";
constexpr const char* too_long = "指定時間が再生時間を越えています.";
constexpr const char* error_occurred = "エラーが発生しました.";
constexpr const char* internal_error = "内部エラー!!作者まで緊急報告を!!";

std::string usage_screen()
{
    return slicepcm_usage_screen();
}

void add_size_and_junk_rows(std::vector<Row>& rows)
{
    const std::string whole = base_source();
    const std::vector<std::string> cut = {"/F", "a.wav", "b.wav", "5"};
    rows.push_back(not_wave_row("EmptyFile", "", cut));
    rows.push_back(not_wave_row("OneByte", "R", cut));
    rows.push_back(not_wave_row("FortyThreeBytes", whole.substr(0, 43), cut));
    rows.push_back(not_wave_row("FortyFourZeros", std::string(44, '\0'), cut));
    rows.push_back(not_wave_row("NoiseBehindRiff", "RIFF" + noise(1040, 1), cut));
    // The four tags in place and noise in every number.
    std::string tagged = noise(1044, 2);
    tagged.replace(0, 4, "RIFF");
    tagged.replace(8, 8, "WAVEfmt ");
    tagged.replace(36, 4, "data");
    rows.push_back(fails("NoiseBetweenTags", source_of(tagged), cut, bad_format));
    // A header with no data at all is sound; only a time of 0 fits it.
    rows.push_back(succeeds("HeaderOnlyTimeZero", header_source(base_header(0), 0), {"/F", "a.wav", "b.wav", "0"},
                            0, 44));
    rows.push_back(fails("HeaderOnlyTimeOne", header_source(base_header(0), 0), {"/M", "a.wav", "b.wav", "1"},
                         too_long));
}

// Every field of the header, one at a time, at the extremes of its width.
void add_field_rows(std::vector<Row>& rows)
{
    const std::vector<std::string> cut = {"/F", "a.wav", "b.wav", "5"};
    // A field the cutter does not look at lets the cut go on.
    for (const FieldExtreme& f : number_extremes(base_header())) {
        if (f.checked)
            rows.push_back(fails(f.name, header_source(f.header), cut, bad_format));
        else
            rows.push_back(succeeds(f.name, header_source(f.header), cut, 600, 444));
    }
    for (const FieldExtreme& f : tag_extremes(base_header()))
        rows.push_back(not_wave_row(f.name, wav_file(f.header, 1000, 7), cut));
}

// Channel counts and sample widths other than 1 or 2 and 8 or 16, each in a
// header that an encoder would write for them.
void add_layout_rows(std::vector<Row>& rows)
{
    for (uint16_t channels : {0, 3, 65535}) {
        rows.push_back(fails("Channels" + std::to_string(channels) + "AsEncoded", header_source(encoder_header(channels, 8)),
                             {"/F", "a.wav", "b.wav", "5"}, bad_format));
    }
    // No bytes per second: every time is 0 bytes.
    rows.push_back(succeeds("Bits0AsEncoded", header_source(encoder_header(1, 0)), {"/M", "a.wav", "b.wav", "500"}, 0, 44));
    // The check counts whole bytes per sample (bits / 8), an encoder rounds
    // up: 4, 12 and 65535 bits disagree with it, 24 bits agree.
    for (uint16_t bits : {4, 12, 65535}) {
        rows.push_back(fails("Bits" + std::to_string(bits) + "AsEncoded", header_source(encoder_header(1, bits)),
                             {"/F", "a.wav", "b.wav", "5"}, bad_format));
    }
    rows.push_back(succeeds("Bits24AsEncoded", header_source(encoder_header(1, 24)), {"/U", "a.wav", "b.wav", "4"}, 960, 84));

    HeaderFields silent = base_header();
    silent.sample_rate = 0;
    silent.byte_rate = 0;
    rows.push_back(succeeds("SampleRate0Consistent", header_source(silent), {"/U", "a.wav", "b.wav", "500"}, 0, 1044));
    HeaderFields largest = base_header();
    largest.sample_rate = 0x7FFFFFFFu;
    largest.byte_rate = 0x7FFFFFFFu;
    rows.push_back(fails("SampleRate7FFFFFFFConsistent", header_source(largest), {"/B", "a.wav", "b.wav", "1"}, too_long));
    rows.push_back(succeeds("SampleRate7FFFFFFFTimeZero", header_source(largest), {"/B", "a.wav", "b.wav", "0"}, 1000, 44));
    // A byte rate of 2^31, negative as a signed number, gives a negative count.
    HeaderFields negative = base_header();
    negative.sample_rate = 0x80000000u;
    negative.byte_rate = 0x80000000u;
    for (const char* option : {"/B", "/F", "/M", "/U"}) {
        rows.push_back(fails(std::string("SampleRate80000000Consistent") + (option + 1), header_source(negative),
                             {option, "a.wav", "b.wav", "1"}, too_long));
    }
    // Far below -2^31 bytes the count is 0 again, as it is far above.
    rows.push_back(succeeds("SampleRate80000000LargestTime", header_source(negative),
                            {"/U", "a.wav", "b.wav", "2147483647"}, 0, 1044));
    // A byte rate of -1: a hundredth is -0.01 bytes, which counts as 0; a
    // second is -1 byte, which does not fit.
    HeaderFields minus_one = base_header();
    minus_one.sample_rate = 0xFFFFFFFFu;
    minus_one.byte_rate = 0xFFFFFFFFu;
    rows.push_back(succeeds("SampleRateFFFFFFFFConsistentTime1", header_source(minus_one), {"/U", "a.wav", "b.wav", "1"},
                            0, 1044));
    rows.push_back(fails("SampleRateFFFFFFFFConsistentTime100", header_source(minus_one),
                         {"/U", "a.wav", "b.wav", "100"}, too_long));

    // Sparse sources past 2 GiB: the sizes are unsigned 32-bit lengths, so
    // up to 4 GiB - 1 a source is checked and cut like a small one; from
    // 4 GiB on no header describes it.
    const auto sparse = [](uint64_t length) {
        return [length](const std::string& dir) { write_sparse_source(dir + "/a.wav", length); };
    };
    rows.push_back(succeeds("SparseSourceWith2GiBMinus1OfData", sparse(0x7FFFFFFFull + 44), {"/M", "a.wav", "b.wav", "5"},
                            400, 44));
    rows.push_back(succeeds("SparseSourceWith2GiBOfData", sparse(0x80000000ull + 44), {"/M", "a.wav", "b.wav", "5"},
                            400, 44));
    rows.push_back(succeeds("SparseSourceOf4GiBMinus1", sparse(0xFFFFFFFFull), {"/M", "a.wav", "b.wav", "5"}, 400, 44));
    rows.push_back(fails("SparseSourceWith4GiBMinus1OfData", sparse(0xFFFFFFFFull + 44), {"/M", "a.wav", "b.wav", "5"},
                         bad_format));
    rows.push_back(fails("SparseSourceOf4GiBPlus44", sparse((1ull << 32) + 44), {"/M", "a.wav", "b.wav", "5"},
                         bad_format));
    // The count itself keeps its 32-bit arithmetic: 2^31 bytes or more is 0,
    // though the source holds that much.
    rows.push_back(succeeds("SparseSourceOf3GiBTimeOf2GiB", sparse(3ull << 30), {"/M", "a.wav", "b.wav", "26843546"},
                            0, 44));
}

void add_time_rows(std::vector<Row>& rows)
{
    rows.push_back(succeeds("TimeHex80000000IsNegative", with_source, {"/U", "a.wav", "b.wav", "$80000000"}, 0, 1044));
    // 2147483647 hundredths make far more than 2^31 bytes: the count is 0.
    rows.push_back(succeeds("TimeHex7FFFFFFFCountsAsZero", with_source, {"/U", "a.wav", "b.wav", "$7FFFFFFF"}, 0, 1044));
    rows.push_back(succeeds("TimeOf4096Digits", with_source, {"/M", "a.wav", "b.wav", std::string(4096, '9')}, 0, 44));
    rows.push_back(succeeds("TimeBelowTheSmallestInteger", with_source, {"/M", "a.wav", "b.wav", "-2147483649"}, 0, 44));
}

void add_source_kind_rows(std::vector<Row>& rows)
{
    // The source that cannot be opened has a message of its own, which needs
    // no line on standard error.
    const auto kind = [&](std::string name, std::function<void(const std::string&)> setup, std::string source) {
        rows.push_back(fails(std::move(name), std::move(setup), {"/B", std::move(source), "b.wav", "5"}, no_file));
    };
    kind("SourceIsDirectory", [](const std::string& dir) { ::mkdir((dir + "/a.wav").c_str(), 0755); }, "a.wav");
    kind("SourceIsFifo", [](const std::string& dir) { ::mkfifo((dir + "/a.wav").c_str(), 0666); }, "a.wav");
    kind("SourceIsDevZero", [](const std::string&) {}, "/dev/zero");
    kind("SourceIsDevNull", [](const std::string&) {}, "/dev/null");
    kind("SourceIsDanglingLink", [](const std::string& dir) { ::symlink("gone.wav", (dir + "/a.wav").c_str()); },
         "a.wav");
    kind("SourceMissing", [](const std::string&) {}, "a.wav");
    kind("SourceIsSymlinkLoop", [](const std::string& dir) { ::symlink("a.wav", (dir + "/a.wav").c_str()); }, "a.wav");
    kind("SourceNameWithTrailingSlash", with_source, "a.wav/");
    // Mode 000: refused by the open for any user but root, and for root by
    // the rule that a source without a write bit is read-only.
    kind("SourceMode000", [](const std::string& dir) {
        with_source(dir);
        ::chmod((dir + "/a.wav").c_str(), 0);
    }, "a.wav");

    Row unreadable = fails("SourceMode000AsOtherUser", [](const std::string& dir) {
        with_source(dir);
        hand_to_runner(dir + "/a.wav");
        ::chmod((dir + "/a.wav").c_str(), 0);
    }, {"/B", "a.wav", "b.wav", "5"}, no_file);
    unreadable.runner = Runner::other_user;
    rows.push_back(unreadable);
    // Writable but not readable: the open for reading and writing fails.
    Row write_only = fails("SourceWriteOnlyAsOtherUser", [](const std::string& dir) {
        with_source(dir);
        hand_to_runner(dir + "/a.wav");
        ::chmod((dir + "/a.wav").c_str(), 0200);
    }, {"/B", "a.wav", "b.wav", "5"}, no_file);
    write_only.runner = Runner::other_user;
    rows.push_back(write_only);
    // Readable but someone else's: the same open fails for want of write access.
    Row foreign = fails("SourceOfAnotherOwnerAsOtherUser", [](const std::string& dir) {
        with_source(dir);
        if (::geteuid() != 0)
            ::chmod((dir + "/a.wav").c_str(), 0444);
    }, {"/B", "a.wav", "b.wav", "5"}, no_file);
    foreign.runner = Runner::other_user;
    rows.push_back(foreign);
    // The same switch with a file of the runner's own: the cut works, so the
    // rows above fail for their permissions and not for the switch.
    Row own = succeeds("SourceOfItsOwnAsOtherUser", [](const std::string& dir) {
        with_source(dir);
        hand_to_runner(dir + "/a.wav");
    }, {"/U", "a.wav", "b.wav", "5"}, 400, 644);
    own.runner = Runner::other_user;
    rows.push_back(own);
}

void add_name_rows(std::vector<Row>& rows)
{
    // The command line is split at blanks even inside one argument: "my
    // song.wav" names the source "my", and "my out.wav" the output "my"
    // with "out.wav" as its time, which counts as 0.
    rows.push_back(fails("BlankInsideSourceArgument", source_of(base_source(), "my song.wav"),
                         {"/U", "my song.wav", "b.wav", "5"}, no_file));
    Row blank_output = succeeds("BlankInsideOutputArgument", with_source, {"/U", "a.wav", "my out.wav", "5"}, 0, 1044);
    blank_output.output_name = "my";
    rows.push_back(blank_output);
    rows.push_back(succeeds("WholeCommandInOneArgument", with_source, {"/U a.wav\tb.wav  5"}, 400, 644));
    // Empty arguments and arguments of blanks only hold no word at all.
    rows.push_back(succeeds("EmptyArgumentsHoldNoWord", with_source, {"", "/U", " ", "a.wav", "\t", "b.wav", "", "5"},
                            400, 644));

    auto named = [&](std::string row_name, std::string source, std::string output, long count, long offset) {
        Row row = succeeds(std::move(row_name), source_of(base_source(), source), {"/F", source, output, "5"}, count,
                           offset);
        row.source_name = source;
        row.output_name = output;
        rows.push_back(row);
    };
    named("Utf8Names", "音声.wav", "切り出し.wav", 600, 444);
    // Shift_JIS names whose second bytes are 5Ch, a backslash in ASCII.
    named("ShiftJisNames", "\x83\x5C.wav", "\x95\x5C.wav", 600, 444);
    named("NamesEndingInUnderscore", "a.wa_", "b.wa_", 600, 444);
    named("Names255Bytes", padded_name(255, "a.wav"), padded_name(255, "b.wav"), 600, 444);
    named("Paths4095Bytes", deep_path(4095, "a.wav"), deep_path(4095, "b.wav"), 600, 444);

    Row long_source = fails("SourceName256Bytes", with_source, {"/F", padded_name(256, "a.wav"), "b.wav", "5"}, no_file);
    rows.push_back(long_source);
    rows.push_back(naming(fails("OutputName256Bytes", with_source, {"/F", "a.wav", padded_name(256, "b.wav"), "5"},
                                error_occurred),
                          padded_name(256, "b.wav"), reason_cannot_create(ENAMETOOLONG)));
    // 4096 bytes with the terminating zero exceed the longest path.
    const std::string deep_source = deep_path(4096, "a.wav");
    rows.push_back(fails("SourcePath4096Bytes", source_of(base_source(), deep_source), {"/F", deep_source, "b.wav", "5"},
                         no_file));
    const std::string deep_output = deep_path(4096, "b.wav");
    rows.push_back(naming(fails("OutputPath4096Bytes",
                                [deep_output](const std::string& dir) {
                                    with_source(dir);
                                    write_at(dir, deep_output.substr(0, deep_output.rfind('/')) + "/keep", "");
                                },
                                {"/F", "a.wav", deep_output, "5"}, error_occurred),
                          deep_output, reason_cannot_create(ENAMETOOLONG)));
}

void add_output_rows(std::vector<Row>& rows)
{
    const auto refused = [&](std::string name, std::function<void(const std::string&)> extra, std::string output,
                             std::string reason) {
        rows.push_back(naming(fails(std::move(name),
                                    [extra = std::move(extra)](const std::string& dir) {
                                        with_source(dir);
                                        extra(dir);
                                    },
                                    {"/F", "a.wav", output, "5"}, error_occurred),
                              output, reason));
    };
    const auto nothing = [](const std::string&) {};
    refused("OutputIsSourceByDotPath", nothing, "./a.wav", reason_output_is_source);
    refused("OutputIsSourceByOwnName", nothing, "a.wav", reason_output_is_source);
    refused("OutputIsSourceThroughSymlink",
            [](const std::string& dir) { ::symlink("a.wav", (dir + "/soft.wav").c_str()); }, "soft.wav",
            reason_output_is_source);
    refused("OutputIsSourceThroughHardLink",
            [](const std::string& dir) { ::link((dir + "/a.wav").c_str(), (dir + "/hard.wav").c_str()); }, "hard.wav",
            reason_output_is_source);
    refused("OutputIsSourceThroughParent",
            [](const std::string& dir) { ::mkdir((dir + "/sub").c_str(), 0755); }, "sub/../a.wav",
            reason_output_is_source);
    refused("OutputIsDirectory", [](const std::string& dir) { ::mkdir((dir + "/out").c_str(), 0755); }, "out",
            reason_directory);
    refused("OutputIsFifo", [](const std::string& dir) { ::mkfifo((dir + "/b.wav").c_str(), 0666); }, "b.wav",
            reason_not_regular);
    refused("OutputIsDevNull", nothing, "/dev/null", reason_not_regular);
    refused("OutputIsDevFull", nothing, "/dev/full", reason_not_regular);
    refused("OutputInMissingDirectory", nothing, "nowhere/b.wav", reason_cannot_create(ENOENT));
    // A link to a name that does not exist yet is not written through.
    refused("OutputIsDanglingLink",
            [](const std::string& dir) { ::symlink("made.wav", (dir + "/b.wav").c_str()); }, "b.wav",
            reason_cannot_create(ENOENT));
    refused("OutputIsSymlinkLoop", [](const std::string& dir) { ::symlink("b.wav", (dir + "/b.wav").c_str()); },
            "b.wav", reason_cannot_create(ELOOP));
    refused("OutputBelowAFile", nothing, "a.wav/b.wav", reason_cannot_create(ENOTDIR));
    refused("OutputIsDot", nothing, ".", reason_directory);
    refused("OutputReadOnlyFile", [](const std::string& dir) {
        write_file(dir + "/b.wav", "keep me");
        ::chmod((dir + "/b.wav").c_str(), 0444);
    }, "b.wav", reason_no_write_permission);

    Row locked = fails("OutputInDirectoryWithoutWritePermissionAsOtherUser", [](const std::string& dir) {
        with_source(dir);
        hand_to_runner(dir + "/a.wav");
        ::mkdir((dir + "/locked").c_str(), 0555);
        ::chmod((dir + "/locked").c_str(), 0555);
    }, {"/F", "a.wav", "locked/b.wav", "5"}, error_occurred);
    locked = naming(locked, "locked/b.wav", reason_no_write_permission);
    locked.runner = Runner::other_user;
    rows.push_back(locked);

    // A full disk: the output may not grow past the limit. The short copy is
    // reported and leaves nothing behind; an older output of the same name
    // keeps its bytes.
    const auto full = [&](std::string name, long limit, std::vector<std::string> args, long) {
        Row row;
        row.name = name;
        row.setup = with_source;
        row.args = std::move(args);
        row.exit_code = 1;
        row.out = sjis_line(internal_error);
        // After the fixed text, the system's reason: the program is not at fault.
        row.err = fault_line("b.wav", reason_copy_incomplete(EFBIG));
        row.options.file_size_limit = limit;
        rows.push_back(row);
        row.name = name + "WithAnOlderOutput";
        row.setup = [](const std::string& dir) {
            with_source(dir);
            write_file(dir + "/b.wav", "older output");
        };
        rows.push_back(row);
    };
    full("FullDiskInsideTheData", 500, {"/B", "a.wav", "b.wav", "0"}, 1000);
    full("FullDiskInsideTheHeader", 20, {"/U", "a.wav", "b.wav", "5"}, 400);
    full("FullDiskAtOnce", 0, {"/M", "a.wav", "b.wav", "5"}, 400);
    // A shell's `ulimit -f` leaves SIGXFSZ at its default: the cut must still
    // fail with its messages, not end by the signal.
    full("FileSizeLimitOfTheShellInsideTheData", 500, {"/B", "a.wav", "b.wav", "0"}, 1000);
    rows[rows.size() - 2].runner = Runner::shell_size_limit;
    rows.back().runner = Runner::shell_size_limit;
    // Under a descriptor limit the source's length is still its own, so a
    // sound source is never called corrupt. The cut needs three descriptors
    // besides the standard streams (the source, the output's directory and
    // the new file); with fewer it fails and leaves nothing.
    Row few = fails("CutUnderFourDescriptors", with_source, {"/M", "a.wav", "b.wav", "5"}, error_occurred);
    few.options.open_files_limit = 4;
    few.err = fault_line("b.wav", reason_cannot_create(EMFILE));
    rows.push_back(few);
    Row enough = succeeds("CutUnderSixDescriptors", with_source, {"/M", "a.wav", "b.wav", "5"}, 400, 44);
    enough.options.open_files_limit = 6;
    rows.push_back(enough);

    // A standard stream on the source never takes a byte. A cut writes
    // nothing on success, so it goes on and succeeds; a failure's message
    // goes to the other stream where that one is safe, nowhere where both
    // are on the source, and the run ends as it would have ended anyway.
    using enum StreamsOn;
    const std::vector<std::string> cut = {"/M", "a.wav", "b.wav", "5"};
    const std::tuple<const char*, StreamsOn> sides[] = {
        {"Stdout", stdout_only}, {"Stderr", stderr_only}, {"StdoutAndStderr", both}};
    for (const auto& [label, on] : sides) {
        const std::string side = label;
        rows.push_back(with_streams_on(succeeds(side + "AppendedToTheSource", with_source, cut, 400, 44), "a.wav", on));
        rows.push_back(with_streams_on(fails(side + "AppendedToTheSourceOfTooLongACut", with_source,
                                    {"/M", "a.wav", "b.wav", "13"}, too_long), "a.wav", on));
        rows.push_back(with_streams_on(not_wave_row(side + "AppendedToANotWaveSource", std::string(60, 'w'), cut), "a.wav", on));
        rows.push_back(with_streams_on(naming(fails(side + "AppendedToTheSourceOfAnOutputOfNoName", with_source,
                                           {"/M", "a.wav", "missing/b.wav", "5"}, error_occurred),
                                     "missing/b.wav", reason_cannot_create(ENOENT)),
                              "a.wav", on));
    }
    // "SLICEPCM a.wav b.wav 0 2>> a.wav": the whole data.
    Row whole = with_streams_on(succeeds("WholeCutWithStderrAppendedToTheSource", with_source, {"a.wav", "b.wav", "0"}, 1000, 44),
                       "a.wav", stderr_only);
    rows.push_back(whole);

    // A standard stream on an older output that a new file replaces takes
    // what the run writes there, as the user asked: nothing on success.
    // "SLICEPCM a.wav b.wav 1 >> b.wav", "> b.wav", "2>> b.wav": 80 bytes
    // off the end.
    const auto with_earlier_output = [](const std::string& dir) {
        with_source(dir);
        write_file(dir + "/b.wav", "an earlier output");
    };
    const std::vector<std::string> tail = {"a.wav", "b.wav", "1"};
    for (const auto& [label, on] : sides) {
        Row row = with_streams_on(succeeds(std::string(label) + "AppendedToAnEarlierOutput", with_earlier_output, tail, 920, 44),
                         "b.wav", on);
        row.output_existed = true;
        rows.push_back(row);
        rows.push_back(with_streams_on(succeeds(std::string(label) + "AppendedToANewOutput", with_source, tail, 920, 44),
                              "b.wav", on));
    }
    Row truncated = succeeds("StdoutTruncatingAnEarlierOutput", with_earlier_output, tail, 920, 44);
    truncated.options.stdout_path = "b.wav";
    truncated.output_existed = true;
    rows.push_back(truncated);

    Row fits = succeeds("FullDiskJustAfterTheHeader", with_source, {"/M", "a.wav", "b.wav", "0"}, 0, 44);
    fits.options.file_size_limit = 44;
    rows.push_back(fits);
    Row exactly = succeeds("FullDiskJustAfterTheData", with_source, {"/M", "a.wav", "b.wav", "5"}, 400, 44);
    exactly.options.file_size_limit = 444;
    rows.push_back(exactly);
}

void add_console_rows(std::vector<Row>& rows)
{
    HeaderFields broken = base_header();
    broken.riff_size = 5;
    const auto console = [&](std::string name, std::function<void(const std::string&)> setup,
                             std::vector<std::string> args, int code) {
        Row row;
        row.name = std::move(name);
        row.setup = std::move(setup);
        row.args = std::move(args);
        row.exit_code = code;
        row.err = failed_write_report(code);
        return row;
    };
    const std::vector<std::string> cut = {"/U", "a.wav", "b.wav", "5"};

    // Nothing is written on success, so a broken standard output goes unnoticed.
    Row closed_ok = succeeds("StdoutClosedOnSuccess", with_source, cut, 400, 644);
    closed_ok.options.close_stdout = true;
    rows.push_back(closed_ok);
    // With standard output closed, the source is opened where standard
    // output was: the message must still not land in it.
    Row closed = console("StdoutClosedOnError", header_source(broken), cut, 9);
    closed.options.close_stdout = true;
    rows.push_back(closed);
    Row closed_usage = console("StdoutClosedOnUsage", with_source, {}, 9);
    closed_usage.options.close_stdout = true;
    rows.push_back(closed_usage);
    Row closed_stdin = succeeds("StdinAndStdoutClosed", with_source, cut, 400, 644);
    closed_stdin.options.close_stdout = true;
    closed_stdin.options.close_stdin = true;
    rows.push_back(closed_stdin);

    Row full_ok = succeeds("StdoutOnDevFullOnSuccess", with_source, cut, 400, 644);
    full_ok.options.stdout_path = "/dev/full";
    rows.push_back(full_ok);
    Row full = console("StdoutOnDevFullOnError", header_source(broken), cut, 101);
    full.options.stdout_path = "/dev/full";
    full.err = failed_write_report(101, "No space left on device");
    rows.push_back(full);
    // The report has nowhere to go, and the source sits where standard
    // error was.
    Row no_report = console("StdoutOnDevFullAndStderrClosed", header_source(broken), cut, 101);
    no_report.err.clear();
    no_report.runner = Runner::full_without_stderr;
    rows.push_back(no_report);

    Row pipe_ok = succeeds("StdoutOnPipeClosedEarlyOnSuccess", with_source, cut, 400, 644);
    pipe_ok.runner = Runner::pipe_without_reader;
    rows.push_back(pipe_ok);
    Row pipe = console("StdoutOnPipeClosedEarlyOnError", header_source(broken), cut, 32);
    pipe.runner = Runner::pipe_without_reader;
    rows.push_back(pipe);
    Row pipe_usage = console("StdoutOnPipeClosedEarlyOnUsage", with_source, {"a.wav"}, 32);
    pipe_usage.runner = Runner::pipe_without_reader;
    rows.push_back(pipe_usage);
    Row usage;
    usage.name = "UsageScreenTouchesNoFile";
    usage.setup = with_source;
    usage.args = {"a.wav", "b.wav"};
    usage.out = usage_screen();
    rows.push_back(usage);
}

std::vector<Row> all_rows()
{
    std::vector<Row> rows;
    add_size_and_junk_rows(rows);
    add_field_rows(rows);
    add_layout_rows(rows);
    add_time_rows(rows);
    add_source_kind_rows(rows);
    add_name_rows(rows);
    add_output_rows(rows);
    add_console_rows(rows);
    return rows;
}

// ---------------------------------------------------------------------------
// Running a row.

// A complete output declares the length it has and holds the source's
// sample bytes from the row's offset.
void check_output(const Row& row, const std::string& dir, const Snapshot& before, Snapshot& after)
{
    if (row.output == Output::none)
        return;
    ASSERT_EQ(row.output_existed, before.count(row.output_name) == 1);
    ASSERT_TRUE(after.count(row.output_name)) << "no output " << row.output_name;
    std::string written = read_at(dir, row.output_name);
    after.erase(row.output_name);
    if (row.output_existed)
        after[row.output_name] = before.at(row.output_name);
    if (row.output == Output::complete) {
        ASSERT_EQ(static_cast<std::size_t>(44 + row.count), written.size());
        HeaderFields h = parse_header_bytes(written);
        EXPECT_EQ(written.size() - 8, h.riff_size);
        EXPECT_EQ(written.size() - 44, h.data_size);
        if (row.offset >= 0) {
            // Only as far as the output's bytes go: a sparse source may
            // be gigabytes long.
            std::string source =
                read_at(dir, row.source_name, static_cast<std::size_t>(std::max(row.offset + row.count, 44L)));
            // Tags and rates come from the source unchanged; fmt_size
            // (bytes 16 to 19) may be replaced by 16.
            EXPECT_EQ(source.substr(8, 8), written.substr(8, 8));
            EXPECT_EQ(source.substr(20, 16), written.substr(20, 16));
            EXPECT_TRUE(written.substr(44) == source.substr(static_cast<std::size_t>(row.offset),
                                                             static_cast<std::size_t>(row.count)))
                << "wrong sample bytes";
        }
    }
}

using SlicepcmHardening = HardeningTable<Row>;

TEST_P(SlicepcmHardening, Row)
{
    run_row("slicepcm", usage_screen(), {0, 1}, [this](const Row& row, const Snapshot& before, Snapshot& after) {
        check_output(row, dir, before, after);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, SlicepcmHardening, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
