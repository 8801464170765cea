// FMTMEND against hostile inputs and faults: one row per case, each run as a
// user would run it, the answers given through a pipe, each row held to the
// same rules. The exit code is 0, 1, 255 after a break or the failed-write
// report's number, never a signal or a hang; every file that was there before
// the run is there afterwards with the same bytes and mode; a new file
// appears only where the row expects the repaired copy, and that copy
// declares exactly the length it has, with rates that fit its own rate,
// width and channels and the source's sample bytes behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

// 8000 bytes per second, 8-bit mono, 1000 bytes of data: sound as it stands.
HeaderFields sound_header(uint32_t data_size = 1000)
{
    return consistent_header(8000, 8, 1, data_size);
}

// The same with riff_size one too large, the only fault.
HeaderFields corrupt_header(uint32_t data_size = 1000)
{
    HeaderFields h = sound_header(data_size);
    h.riff_size += 1;
    return h;
}

HeaderFields encoder_header(uint16_t channels, uint16_t bits)
{
    return ::encoder_header(sound_header(), channels, bits);
}

// A sparse file of the given length whose first 1044 bytes are the header h
// and data.
void write_sparse_source(const std::string& path, uint64_t length, const HeaderFields& h)
{
    write_file(path, wav_file(h, 1000, 7));
    if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0)
        throw std::runtime_error("cannot make a sparse file");
}

std::string with_last_byte_replaced(std::string name)
{
    name.back() = '_';
    return name;
}

// ---------------------------------------------------------------------------
// Expected screens, from readable text.

const char* const error_occurred = "エラーが発生しました.";
const char* const to_8_bit = "8bitに変更しますか？(現在16bit) : (Y/else)";
const char* const to_16_bit = "16bitに変更しますか？(現在8bit) : (Y/else)";
const char* const to_mono = "モノラルデータに変更しますか？(現在ステレオ) : (Y/else)";
const char* const to_stereo = "ステレオデータに変更しますか？(現在モノラル) : (Y/else)";

std::string usage_screen()
{
    return fmtmend_usage_screen();
}

std::string verdict_sound()
{
    return sjis_line("このファイルは正常です.");
}

// Up to the line end after the update question.
std::string intro()
{
    return sjis_lines({"このファイルは不正です.", ""}) + sjis("更新しますか？ (y/else): ") + "\r\n";
}

std::string rate_prompt(const HeaderFields& h)
{
    return sjis("周波数は？(現在") + std::to_string(static_cast<int32_t>(h.sample_rate)) + sjis("Hz) : ");
}

// The whole dialogue after a yes, echoed as typed; the width and channel
// questions follow the header as read.
std::string dialogue(const HeaderFields& h, const std::string& echoed = "")
{
    return intro() + rate_prompt(h) + echoed + "\r\n" +
           sjis_lines({h.bits_per_sample == 16 ? to_8_bit : to_16_bit, h.channels == 2 ? to_mono : to_stereo});
}

// ---------------------------------------------------------------------------
// The rows.

enum class Output {
    none,       // the run creates no file at all
    repaired,   // the copy holds the header and `count` data bytes
};

// What the answers make of the header as read.
struct Edits {
    std::optional<uint32_t> rate; // nullopt: the rate is kept
    bool other_width = false;
    bool other_channels = false;
};

struct Row : HardeningRow {
    Output output = Output::none;
    std::string source_name = "X.WAV";
    std::string output_name = "X.WA_";
    bool output_existed = false; // the copy replaces a file of its name
    long count = 0;              // data bytes in the repaired copy
    Edits edits;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

std::function<void(const std::string&)> source_of(std::string bytes, std::string name = "X.WAV")
{
    return [bytes = std::move(bytes), name = std::move(name)](const std::string& dir) {
        write_at(dir, name, bytes);
    };
}

void with_corrupt_source(const std::string& dir)
{
    write_file(dir + "/X.WAV", wav_file(corrupt_header(), 1000, 7));
}

void with_sound_source(const std::string& dir)
{
    write_file(dir + "/X.WAV", wav_file(sound_header(), 1000, 7));
}

// The data bytes a repair copies: the copy ends at whichever comes first,
// the end of the file or the end of the declared data. A data size of 0 in
// front of data was never filled in and declares no end, unless the RIFF
// size describes the whole file: then the data chunk is empty and another
// chunk follows it.
long copied_count(const HeaderFields& h, std::size_t file_length)
{
    const uint64_t present = file_length - 44;
    if (h.data_size == 0 && h.riff_size == file_length - 8)
        return 0;
    const uint64_t declared_end = h.data_size == 0 ? UINT64_MAX : h.data_size;
    return static_cast<long>(std::min(present, declared_end));
}

// The source as the program takes it: the first word of the command line.
std::string first_word(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& a : args)
        line += a + " ";
    std::size_t start = 0;
    while (start < line.size() && static_cast<unsigned char>(line[start]) <= 0x20)
        ++start;
    std::size_t end = start;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > 0x20)
        ++end;
    return line.substr(start, end - start);
}

// Refused before any question, whatever the keys would say; standard error
// names the source and the reason.
Row refused_at_once(std::string name, std::function<void(const std::string&)> setup, std::vector<std::string> args,
                    std::string reason)
{
    Row row;
    row.name = std::move(name);
    row.setup = std::move(setup);
    row.args = std::move(args);
    row.keys = "y\n";
    row.exit_code = 1;
    row.out = sjis_line(error_occurred);
    row.err = fault_line(first_word(row.args), reason);
    return row;
}

// X.WAV of these bytes, whose header is not taken.
Row refused_at_once(std::string name, const std::string& bytes)
{
    return refused_at_once(std::move(name), source_of(bytes), {"X.WAV"}, reason_for_header(bytes));
}

Row sound(std::string name, std::function<void(const std::string&)> setup, std::vector<std::string> args = {"X.WAV"})
{
    Row row;
    row.name = std::move(name);
    row.setup = std::move(setup);
    row.args = std::move(args);
    row.keys = "y\n";
    row.exit_code = 0;
    row.out = verdict_sound();
    return row;
}

Row declined(std::string name, std::function<void(const std::string&)> setup, std::optional<std::string> keys,
             std::vector<std::string> args = {"X.WAV"})
{
    Row row;
    row.name = std::move(name);
    row.setup = std::move(setup);
    row.args = std::move(args);
    row.keys = std::move(keys);
    row.exit_code = 0;
    row.out = intro();
    return row;
}

// A repair of X.WAV holding the given bytes, with every answer but the first
// left to the end of the input (Enter: the rate kept, both switches no).
Row repaired(std::string name, const std::string& bytes, std::string keys = "y\n", std::string echoed = "",
             Edits edits = {})
{
    const HeaderFields h = parse_header_bytes(bytes);
    Row row;
    row.name = std::move(name);
    row.setup = source_of(bytes);
    row.args = {"X.WAV"};
    row.keys = std::move(keys);
    row.exit_code = 0;
    row.out = dialogue(h, echoed);
    row.output = Output::repaired;
    row.count = copied_count(h, bytes.size());
    row.edits = edits;
    return row;
}

Row repaired(std::string name, const HeaderFields& h, std::size_t data_bytes = 1000)
{
    return repaired(std::move(name), wav_file(h, data_bytes, 7));
}

// The whole dialogue, then the error: the copy could not be made, for the
// reason given on standard error with the name of the output.
Row refused_after_dialogue(std::string name, std::function<void(const std::string&)> setup, std::string reason,
                           std::vector<std::string> args = {"X.WAV"}, const HeaderFields& h = corrupt_header())
{
    Row row;
    row.name = std::move(name);
    row.setup = std::move(setup);
    row.args = std::move(args);
    row.keys = "y\n";
    row.exit_code = 1;
    row.out = dialogue(h) + sjis_line(error_occurred);
    row.err = fault_line(with_last_byte_replaced(first_word(row.args)), reason);
    return row;
}

// Refused right after the yes, before the questions that could not help.
Row refused_after_yes(std::string name, std::function<void(const std::string&)> setup, std::string reason)
{
    Row row;
    row.name = std::move(name);
    row.setup = std::move(setup);
    row.args = {"X.WAV"};
    row.keys = "y\n";
    row.exit_code = 1;
    row.out = intro() + sjis_line(error_occurred);
    row.err = fault_line("X.WAV", reason);
    return row;
}

// The yes, then the error: a copy that can never be made is refused before
// the questions that would be answered for nothing.
Row refused_after_update(std::string name, std::function<void(const std::string&)> setup, std::string reason,
                         std::vector<std::string> args = {"X.WAV"})
{
    Row row = refused_after_dialogue(std::move(name), std::move(setup), std::move(reason), std::move(args));
    row.out = intro() + sjis_line(error_occurred);
    return row;
}

void add_size_and_junk_rows(std::vector<Row>& rows)
{
    const std::string whole = wav_file(corrupt_header(), 1000, 7);
    rows.push_back(refused_at_once("EmptyFile", ""));
    rows.push_back(refused_at_once("OneByte", "R"));
    rows.push_back(refused_at_once("FortyThreeBytes", whole.substr(0, 43)));
    rows.push_back(refused_at_once("FortyFourZeros", std::string(44, '\0')));
    rows.push_back(refused_at_once("NoiseBehindRiff", "RIFF" + noise(1040, 1)));
    rows.push_back(refused_at_once("RiffAloneInFourBytes", "RIFF"));

    // The four tags in place and noise in every number: the rate question
    // shows whatever rate the noise holds, and the copy takes what the noise
    // declares where the file holds it.
    for (uint32_t seed : {2u, 3u, 4u}) {
        std::string tagged = noise(1044, seed);
        tagged.replace(0, 4, "RIFF");
        tagged.replace(8, 8, "WAVEfmt ");
        tagged.replace(36, 4, "data");
        rows.push_back(repaired("NoiseBetweenTags" + std::to_string(seed), tagged));
    }
    // The same noise but a small data size, so that part of the data is
    // copied and the bytes behind it are left out.
    std::string small = noise(1044, 5);
    small.replace(0, 4, "RIFF");
    small.replace(8, 8, "WAVEfmt ");
    small.replace(36, 8, std::string("data\x2c\x01\0\0", 8));
    rows.push_back(repaired("NoiseBetweenTagsDeclaring300Bytes", small));

    rows.push_back(sound("HeaderAloneSound", source_of(header_bytes(sound_header(0)))));
    rows.push_back(repaired("HeaderAloneDeclaring1000Bytes", header_bytes(sound_header(1000))));
    rows.push_back(repaired("FewerBytesThanDeclared", wav_file(sound_header(1000), 600, 7)));
    rows.push_back(repaired("MoreBytesThanDeclared", wav_file(sound_header(1000), 1500, 7)));
    rows.push_back(repaired("OneByteOfDataLessThanHalfDeclared", wav_file(sound_header(1000), 1, 7)));
}

// Every field of the header, one at a time, at the extremes of its width.
void add_field_rows(std::vector<Row>& rows)
{
    // A field the check does not look at leaves the file sound.
    for (const FieldExtreme& f : number_extremes(sound_header())) {
        if (f.checked)
            rows.push_back(repaired(f.name, f.header));
        else
            rows.push_back(sound(f.name, source_of(wav_file(f.header, 1000, 7))));
    }
    for (const FieldExtreme& f : tag_extremes(corrupt_header()))
        rows.push_back(refused_at_once(f.name, wav_file(f.header, 1000, 7)));
    // Tags in lower case are other tags.
    HeaderFields lower = corrupt_header();
    lower.riff_tag = "riff";
    rows.push_back(refused_at_once("RiffTagInLowerCase", wav_file(lower, 1000, 7)));
}

// Channel counts and sample widths other than 1 or 2 and 8 or 16, each in a
// header that an encoder would write for them, repaired as they are and with
// the switches answered yes.
void add_layout_rows(std::vector<Row>& rows)
{
    for (uint16_t channels : {0, 3, 65535}) {
        const std::string bytes = wav_file(encoder_header(channels, 8), 1000, 7);
        const std::string name = "Channels" + std::to_string(channels);
        rows.push_back(repaired(name + "Kept", bytes));
        rows.push_back(repaired(name + "MadeStereo", bytes, "y\nny", "", Edits{std::nullopt, false, true}));
        rows.push_back(repaired(name + "Made16BitStereo", bytes, "y\nyy", "", Edits{std::nullopt, true, true}));
    }
    // The check counts whole bytes per sample (bits / 8), an encoder rounds
    // up: 4, 12 and 65535 bits disagree with it; 0 bits (no bytes per second
    // either way) and 24 bits agree.
    rows.push_back(sound("Bits0AsEncoded", source_of(wav_file(encoder_header(1, 0), 1000, 7))));
    rows.push_back(sound("Bits24AsEncoded", source_of(wav_file(encoder_header(1, 24), 1000, 7))));
    for (uint16_t bits : {4, 12, 65535}) {
        const std::string bytes = wav_file(encoder_header(1, bits), 1000, 7);
        const std::string name = "Bits" + std::to_string(bits);
        rows.push_back(repaired(name + "Kept", bytes));
        rows.push_back(repaired(name + "Made16Bit", bytes, "y\ny", "", Edits{std::nullopt, true, false}));
    }
    for (uint16_t bits : {0, 24}) {
        HeaderFields h = encoder_header(2, bits);
        h.riff_size += 1;
        const std::string bytes = wav_file(h, 1000, 7);
        const std::string name = "Bits" + std::to_string(bits) + "Stereo";
        rows.push_back(repaired(name + "Kept", bytes));
        rows.push_back(repaired(name + "Made16BitMono", bytes, "y\nyy", "", Edits{std::nullopt, true, true}));
    }
    // Rates and counts whose products wrap around in 32 and 16 bits.
    HeaderFields largest = corrupt_header();
    largest.channels = 65535;
    largest.bits_per_sample = 65535;
    largest.sample_rate = 0x7FFFFFFFu;
    rows.push_back(repaired("EveryCountAtItsLargest", largest));
    HeaderFields cd_quality = consistent_header(44100, 16, 2, 1000);
    cd_quality.byte_rate = 0;
    rows.push_back(repaired("LargestRateTypedForStereo16Bit", wav_file(cd_quality, 1000, 7),
                            "y2147483647\nnn", "2147483647", Edits{0x7FFFFFFFu, false, false}));
    rows.push_back(repaired("Bits16StereoMade8BitMono", wav_file(corrupt_header(), 1000, 7), "y\nyy", "",
                            Edits{std::nullopt, true, true}));

    // Sparse sources past 2 GiB. The sizes are unsigned 32-bit lengths, so a
    // file of up to 4 GiB - 1 is checked like a small one; from 4 GiB on no
    // header can describe it, and the repair is refused at once.
    const auto sparse = [](uint64_t length, const HeaderFields& h) {
        return [length, h](const std::string& dir) { write_sparse_source(dir + "/X.WAV", length, h); };
    };
    const auto sizes_of = [](uint64_t length) {
        HeaderFields h = sound_header();
        h.riff_size = static_cast<uint32_t>(length - 8);
        h.data_size = static_cast<uint32_t>(length - 44);
        return h;
    };
    const std::pair<const char*, uint64_t> data_sizes[] = {
        {"SparseSoundWith2GiBMinus1OfData", 0x7FFFFFFFull},
        {"SparseSoundWith2GiBOfData", 0x80000000ull},
        {"SparseSoundOf4GiBMinus1", 0xFFFFFFFFull - 44},
    };
    for (const auto& [label, data] : data_sizes)
        rows.push_back(sound(label, sparse(data + 44, sizes_of(data + 44))));
    const char* const too_long = "4GiB以上あり, 長さをヘッダに書けません";
    rows.push_back(refused_after_yes("SparseWith4GiBMinus1OfData", sparse(0xFFFFFFFFull + 44, sizes_of(0xFFFFFFFFull + 44)),
                                     too_long));
    rows.push_back(refused_after_yes("SparseOf4GiB", sparse(1ull << 32, sizes_of(1ull << 32)), too_long));
    rows.push_back(refused_after_yes("SparseOf4GiBPlus44", sparse((1ull << 32) + 44, sizes_of((1ull << 32) + 44)),
                                     too_long));
    // A corrupt source of 3 GiB that declares 1000 bytes of data: the copy
    // takes those, as from a small file.
    Row declared = repaired("SparseCorruptOf3GiBDeclaring1000Bytes", corrupt_header());
    declared.setup = sparse(3ull << 30, corrupt_header());
    rows.push_back(declared);
}

// The typed rate, hostile texts included.
void add_rate_rows(std::vector<Row>& rows)
{
    const std::string bytes = wav_file(corrupt_header(), 1000, 7);
    const auto rate = [&](std::string name, std::string typed, std::string echoed, std::optional<uint32_t> stored) {
        rows.push_back(repaired(std::move(name), bytes, "y" + typed + "\nnn", echoed, Edits{stored, false, false}));
    };
    rate("RateTyped", "22050", "22050", 22050);
    rate("RateLargest", "2147483647", "2147483647", 0x7FFFFFFFu);
    rate("RateLargestNegative", "-2147483647", "-2147483647", 0x80000001u);
    // The magnitude is read first: 2^31 does not fit, even behind a minus.
    rate("RateSmallest", "-2147483648", "-2147483648", 0);
    rate("RateOutOfRange", "2147483648", "2147483648", 0);
    rate("RateHexadecimalAllOnes", "$FFFFFFFF", "$FFFFFFFF", 0xFFFFFFFFu);
    rate("RateHexadecimalSignBit", "$80000000", "$80000000", 0x80000000u);
    // Only 126 bytes are taken; a number of 126 digits does not fit.
    rate("RateOf4096Digits", std::string(4096, '9'), std::string(126, '9'), 0);
    rate("RateOf4096Letters", std::string(4096, 'x'), std::string(126, 'x'), 0);
    // Control bytes other than Enter, Backspace and Esc are neither stored nor shown.
    rate("RateWithControlBytes", std::string("8\x01\x02" "000\x7f", 7), "8000\b \b", 800);
    rate("RateWithCtrlAInside", "220\x01" "50", "22050", 22050);
    // A byte that forms no character goes to a pipe as it was typed, and
    // stays in the line; so does a lead byte that Enter cuts off, and
    // neither line is a number.
    for (auto [label, unformed] : {std::pair{"80", "\x80"}, std::pair{"A0", "\xa0"}, std::pair{"FD", "\xfd"}})
        rate(std::string("RateWithTheByte") + label, std::string("1") + unformed + "2", std::string("1") + unformed + "2",
             0);
    rate("RateEndingInALeadByte", "22050\x82", "22050\x82", 0);
    rate("RateOfOneDigitAndALeadByte", "1\x82", "1\x82", 0);
    rate("RateOfALeadByteAlone", "\x82", "\x82", 0);
    // Backspace takes a whole character off the line and the screen, a
    // scripted answer being read as Shift_JIS: the line left is empty, so the
    // rate is kept.
    rate("RateOfAKanjiTakenBack", sjis("音") + "\x7f", sjis("音") + "\b\b  \b\b", std::nullopt);
    rate("RateTakenBackPastItsStart", "12\b\b\b\x7f" "8000", "12\b \b\b \b8000", 8000);
    // Esc clears the line typed so far.
    rate("RateClearedByEscape", "123\x1b" "4", "123\b\b\b   \b\b\b4", 4);
    // The line ends at the CR; the LF behind it is the width question's Enter.
    rows.push_back(repaired("RateEndedByCrLf", bytes, "y11025\r\nn", "11025", Edits{11025u, false, false}));
    // End of input in the middle of the line ends it.
    rows.push_back(repaired("RateCutByEndOfInput", bytes, "y4410", "4410", Edits{4410u, false, false}));
}

void add_source_kind_rows(std::vector<Row>& rows)
{
    const auto kind = [&](std::string name, std::function<void(const std::string&)> setup, std::string source,
                          std::string reason, std::vector<std::string> absent = {}) {
        Row row = refused_at_once(std::move(name), std::move(setup), {std::move(source)}, std::move(reason));
        row.absent = std::move(absent);
        rows.push_back(row);
    };
    const auto nothing = [](const std::string&) {};
    kind("SourceIsDirectory", [](const std::string& dir) { ::mkdir((dir + "/X.WAV").c_str(), 0755); }, "X.WAV",
         reason_directory);
    kind("SourceIsFifo", [](const std::string& dir) { ::mkfifo((dir + "/X.WAV").c_str(), 0666); }, "X.WAV",
         reason_not_regular);
    kind("SourceIsDevZero", nothing, "/dev/zero", reason_not_regular, {"/dev/zer_"});
    kind("SourceIsDevNull", nothing, "/dev/null", reason_not_regular, {"/dev/nul_"});
    kind("SourceIsDevFull", nothing, "/dev/full", reason_not_regular, {"/dev/ful_"});
    kind("SourceIsDanglingLink", [](const std::string& dir) { ::symlink("gone.wav", (dir + "/X.WAV").c_str()); },
         "X.WAV", reason_cannot_open(ENOENT));
    kind("SourceIsSymlinkLoop", [](const std::string& dir) { ::symlink("X.WAV", (dir + "/X.WAV").c_str()); }, "X.WAV",
         reason_cannot_open(ELOOP));
    kind("SourceIsLinkToFifo", [](const std::string& dir) {
        ::mkfifo((dir + "/pipe").c_str(), 0666);
        ::symlink("pipe", (dir + "/X.WAV").c_str());
    }, "X.WAV", reason_not_regular);
    kind("SourceIsLinkToDevZero", [](const std::string& dir) { ::symlink("/dev/zero", (dir + "/X.WAV").c_str()); },
         "X.WAV", reason_not_regular);
    kind("SourceMissing", nothing, "X.WAV", reason_cannot_open(ENOENT));
    kind("SourceNameWithTrailingSlash", with_corrupt_source, "X.WAV/", reason_cannot_open(ENOTDIR));
    kind("SourceBelowAFile", with_corrupt_source, "X.WAV/Y.WAV", reason_cannot_open(ENOTDIR));
    kind("SourceIsDot", nothing, ".", reason_directory);
    // Without a write bit the file counts as read-only, even for root.
    kind("SourceReadOnly", [](const std::string& dir) {
        with_corrupt_source(dir);
        ::chmod((dir + "/X.WAV").c_str(), 0444);
    }, "X.WAV", reason_no_write_permission);
    kind("SourceMode000", [](const std::string& dir) {
        with_corrupt_source(dir);
        ::chmod((dir + "/X.WAV").c_str(), 0);
    }, "X.WAV", reason_no_write_permission);

    const auto as_other_user = [&](std::string name, mode_t mode, bool own, std::string reason) {
        Row row = refused_at_once(std::move(name), [mode, own](const std::string& dir) {
            with_corrupt_source(dir);
            if (own) {
                hand_to_runner(dir + "/X.WAV");
                ::chmod((dir + "/X.WAV").c_str(), mode);
            } else if (::geteuid() != 0) {
                // Run as the tests' own user, the file is someone else's
                // only in that it may not be written.
                ::chmod((dir + "/X.WAV").c_str(), 0444);
            }
        }, {"X.WAV"}, std::move(reason));
        row.runner = Runner::other_user;
        rows.push_back(row);
    };
    as_other_user("SourceMode000AsOtherUser", 0, true, reason_no_write_permission);
    // Writable but not readable: the open for reading and writing fails.
    as_other_user("SourceWriteOnlyAsOtherUser", 0200, true, reason_cannot_open(EACCES));
    // Readable but someone else's: the same open fails for want of write access.
    as_other_user("SourceOfAnotherOwnerAsOtherUser", 0, false, reason_no_write_permission);
    // The same switch with a file of the runner's own: the repair works, so
    // the rows above fail for their permissions and not for the switch.
    Row own = repaired("SourceOfItsOwnAsOtherUser", corrupt_header());
    own.setup = [](const std::string& dir) {
        with_corrupt_source(dir);
        hand_to_runner(dir + "/X.WAV");
    };
    own.runner = Runner::other_user;
    rows.push_back(own);

    // A link to a regular file is followed; the copy is named after the
    // link and is a file of its own, beside the link.
    Row linked = repaired("SourceThroughSymlink", corrupt_header());
    linked.setup = [](const std::string& dir) {
        with_corrupt_source(dir);
        ::symlink("X.WAV", (dir + "/L.WAV").c_str());
    };
    linked.args = {"L.WAV"};
    linked.output_name = "L.WA_";
    rows.push_back(linked);
}

void add_name_rows(std::vector<Row>& rows)
{
    // The command line is split at blanks even inside one argument: "my
    // song.WAV" names the source "my", which does not exist, and in
    // "X.WAV other words" only the first word counts.
    rows.push_back(refused_at_once("BlankInsideTheSourceArgument", source_of(wav_file(corrupt_header(), 1000, 7),
                                                                             "my song.WAV"),
                                   {"my song.WAV"}, reason_cannot_open(ENOENT)));
    Row first_word = repaired("BlankInsideAnArgumentFirstWordCounts", corrupt_header());
    first_word.args = {"X.WAV other words"};
    rows.push_back(first_word);
    Row tabs = repaired("WholeLineInOneArgumentWithTabs", corrupt_header());
    tabs.args = {"\t X.WAV\tY.WAV \r\n"};
    rows.push_back(tabs);
    Row empties = repaired("EmptyArgumentsHoldNoWord", corrupt_header());
    empties.args = {"", " ", "\t", "X.WAV", ""};
    rows.push_back(empties);
    Row blanks_only;
    blanks_only.name = "BlankArgumentsOnlyGiveTheUsageScreen";
    blanks_only.setup = with_corrupt_source;
    blanks_only.args = {"", "  ", "\x01\x1f"};
    blanks_only.keys = "y\n";
    blanks_only.out = usage_screen();
    rows.push_back(blanks_only);

    const auto named = [&](std::string row_name, std::string source) {
        Row row = repaired(std::move(row_name), corrupt_header());
        row.setup = source_of(wav_file(corrupt_header(), 1000, 7), source);
        row.args = {source};
        row.source_name = source;
        row.output_name = with_last_byte_replaced(source);
        rows.push_back(row);
    };
    named("Utf8Name", "音声.WAV");
    // Only the last byte of a multi-byte character is replaced.
    named("Utf8NameEndingInAKanji", "録音");
    // A Shift_JIS name whose last byte is 5Ch, a backslash in ASCII.
    named("ShiftJisNameEndingIn5C", "\x83\x5C");
    named("NameOfOneByte", "A");
    named("NameOfHighBytes", "\xff\xfe\x80");
    named("NameOfADash", "-");
    named("Name255Bytes", padded_name(255, ".WAV"));
    named("Path4095Bytes", deep_path(4095, ".WAV"));
    named("NameWithLeadingDash", "-x.WAV");
    // Other spellings of X.WAV give other spellings of X.WA_.
    Row dot_slash = repaired("DotSlashName", corrupt_header());
    dot_slash.args = {"./X.WAV"};
    rows.push_back(dot_slash);
    Row parent = repaired("NameThroughParent", corrupt_header());
    parent.setup = [](const std::string& dir) {
        with_corrupt_source(dir);
        ::mkdir((dir + "/sub").c_str(), 0755);
    };
    parent.args = {"sub/../X.WAV"};
    rows.push_back(parent);
    // The program has no options: a word like one is a name, here an
    // absolute one.
    Row slash = refused_at_once("NameLikeAnOptionIsAPath", with_corrupt_source, {"/CD"}, reason_cannot_open(ENOENT));
    slash.absent = {"/C_"};
    rows.push_back(slash);

    rows.push_back(refused_at_once("Name256Bytes", with_corrupt_source, {padded_name(256, ".WAV")},
                                   reason_cannot_open(ENAMETOOLONG)));
    rows.push_back(refused_at_once("Path4096Bytes", source_of(wav_file(corrupt_header(), 1000, 7), deep_path(4096, ".WAV")),
                                   {deep_path(4096, ".WAV")}, reason_cannot_open(ENAMETOOLONG)));

    // A name whose copy would be itself is refused after the yes, before
    // the questions and before anything is created.
    const auto itself = [&](std::string row_name, std::string source) {
        rows.push_back(refused_after_update(std::move(row_name), source_of(wav_file(corrupt_header(), 1000, 7), source),
                                            reason_output_is_source, {source}));
    };
    itself("NameEndingInUnderscore", "X.WA_");
    itself("NameOfAnUnderscore", "_");
    itself("DotSlashNameEndingInUnderscore", "./X.WA_");
    itself("Name255BytesEndingInUnderscore", padded_name(255, ".WA_"));
    Row sound_underscore = sound("SoundNameEndingInUnderscore", source_of(wav_file(sound_header(), 1000, 7), "X.WA_"),
                                 {"X.WA_"});
    rows.push_back(sound_underscore);
    rows.push_back(declined("NoToANameEndingInUnderscore", source_of(wav_file(corrupt_header(), 1000, 7), "X.WA_"),
                            "n", {"X.WA_"}));
}

void add_output_rows(std::vector<Row>& rows)
{
    const auto refused = [&](std::string name, std::function<void(const std::string&)> extra, std::string reason) {
        rows.push_back(refused_after_dialogue(std::move(name), [extra = std::move(extra)](const std::string& dir) {
            with_corrupt_source(dir);
            extra(dir);
        }, std::move(reason)));
    };
    const auto at_output = [](std::string target) {
        return [target = std::move(target)](const std::string& dir) {
            ::symlink(target.c_str(), (dir + "/X.WA_").c_str());
        };
    };
    const auto refused_early = [&](std::string name, std::function<void(const std::string&)> extra) {
        rows.push_back(refused_after_update(std::move(name), [extra = std::move(extra)](const std::string& dir) {
            with_corrupt_source(dir);
            extra(dir);
        }, reason_output_is_source));
    };
    refused_early("OutputIsSourceThroughSymlink", at_output("X.WAV"));
    refused_early("OutputIsSourceThroughDotSlashSymlink", at_output("./X.WAV"));
    refused_early("OutputIsSourceThroughAbsoluteSymlink", [](const std::string& dir) {
        ::symlink((dir + "/X.WAV").c_str(), (dir + "/X.WA_").c_str());
    });
    refused_early("OutputIsSourceThroughHardLink",
                  [](const std::string& dir) { ::link((dir + "/X.WAV").c_str(), (dir + "/X.WA_").c_str()); });
    refused("OutputIsDirectory", [](const std::string& dir) { ::mkdir((dir + "/X.WA_").c_str(), 0755); },
            reason_directory);
    refused("OutputIsFifo", [](const std::string& dir) { ::mkfifo((dir + "/X.WA_").c_str(), 0666); },
            reason_not_regular);
    refused("OutputIsLinkToDevNull", at_output("/dev/null"), reason_not_regular);
    refused("OutputIsLinkToDevFull", at_output("/dev/full"), reason_not_regular);
    refused("OutputIsDanglingLink", at_output("made.wav"), reason_cannot_create(ENOENT));
    refused("OutputIsSymlinkLoop", at_output("X.WA_"), reason_cannot_create(ELOOP));
    refused("OutputReadOnlyFile", [](const std::string& dir) {
        write_file(dir + "/X.WA_", "keep me");
        ::chmod((dir + "/X.WA_").c_str(), 0444);
    }, reason_no_write_permission);

    // An older copy is replaced by the new one.
    Row older = repaired("OutputReplacesAnOlderCopy", corrupt_header());
    older.setup = [](const std::string& dir) {
        with_corrupt_source(dir);
        write_file(dir + "/X.WA_", std::string(5000, 'z'));
    };
    older.output_existed = true;
    rows.push_back(older);

    // A link to another regular file is an existing file of the copy's
    // name: the copy goes through it into that file, and the link stays.
    // A verdict or a no writes nothing, and an older copy stays as it was.
    const auto with_older_copy = [](void (*source)(const std::string&)) {
        return [source](const std::string& dir) {
            source(dir);
            write_file(dir + "/X.WA_", "older copy");
        };
    };
    rows.push_back(sound("SoundFileLeavesAnOlderCopyAlone", with_older_copy(with_sound_source)));
    rows.push_back(declined("NoLeavesAnOlderCopyAlone", with_older_copy(with_corrupt_source), "n"));

    Row through = repaired("OutputIsLinkToAnotherFile", corrupt_header());
    through.setup = [](const std::string& dir) {
        with_corrupt_source(dir);
        write_file(dir + "/other.wav", "older contents");
        ::symlink("other.wav", (dir + "/X.WA_").c_str());
    };
    through.output_name = "other.wav";
    through.output_existed = true;
    rows.push_back(through);

    // A mask that takes the write bits off new files: the copy is written
    // through the descriptor it was made with, and gets the mode the mask
    // asks for. As an ordinary user too, and with a mask that takes the
    // owner's read bit as well.
    for (mode_t mask : {0222, 0277, 0477}) {
        char label[8];
        std::snprintf(label, sizeof label, "%04o", static_cast<unsigned>(mask));
        Row masked = repaired(std::string("UmaskWithoutWriteBits") + label, corrupt_header());
        masked.runner = Runner::masked;
        masked.umask = mask;
        rows.push_back(masked);
        Row as_user = repaired(std::string("UmaskAsOtherUser") + label, corrupt_header());
        as_user.setup = [](const std::string& dir) {
            with_corrupt_source(dir);
            hand_to_runner(dir + "/X.WAV");
        };
        as_user.runner = Runner::other_user;
        as_user.options.umask = static_cast<int>(mask);
        rows.push_back(as_user);
    }

    // An older copy that its owner may write but not read is replaced all
    // the same, and keeps its mode.
    Row unreadable = repaired("OutputWritableButUnreadableAsOtherUser", corrupt_header());
    unreadable.setup = [](const std::string& dir) {
        with_corrupt_source(dir);
        hand_to_runner(dir + "/X.WAV");
        write_file(dir + "/X.WA_", "older copy");
        hand_to_runner(dir + "/X.WA_");
        ::chmod((dir + "/X.WA_").c_str(), 0200);
    };
    unreadable.output_existed = true;
    unreadable.runner = Runner::other_user;
    rows.push_back(unreadable);

    Row locked = refused_after_dialogue("OutputInDirectoryWithoutWritePermissionAsOtherUser", [](const std::string& dir) {
        ::mkdir((dir + "/locked").c_str(), 0755);
        write_file(dir + "/locked/X.WAV", wav_file(corrupt_header(), 1000, 7));
        hand_to_runner(dir + "/locked/X.WAV");
        ::chmod((dir + "/locked").c_str(), 0555);
    }, reason_no_write_permission, {"locked/X.WAV"});
    locked.runner = Runner::other_user;
    rows.push_back(locked);
    // An older copy that may be written, in a directory that may not: no new
    // copy can be made beside it, so the older one is written in place.
    Row locked_older = repaired("OlderCopyInDirectoryWithoutWritePermissionAsOtherUser", corrupt_header());
    locked_older.args = {"locked/X.WAV"};
    locked_older.source_name = "locked/X.WAV";
    locked_older.output_name = "locked/X.WA_";
    locked_older.output_existed = true;
    locked_older.runner = Runner::other_user;
    locked_older.name = "OlderCopyInDirectoryWithoutWritePermissionAsOtherUser";
    locked_older.setup = [](const std::string& dir) {
        ::mkdir((dir + "/locked").c_str(), 0755);
        write_file(dir + "/locked/X.WAV", wav_file(corrupt_header(), 1000, 7));
        hand_to_runner(dir + "/locked/X.WAV");
        write_file(dir + "/locked/X.WA_", "older copy");
        hand_to_runner(dir + "/locked/X.WA_");
        ::chmod((dir + "/locked").c_str(), 0555);
    };
    rows.push_back(locked_older);
    // The screen appended to that older copy: the dialogue lands there
    // before the first byte of the copy, which then takes the whole file.
    Row locked_screen = locked_older;
    locked_screen.name = "OlderCopyWrittenInPlaceWithTheScreenAppendedToIt";
    locked_screen.out.clear();
    locked_screen.options.stdout_path = "locked/X.WA_";
    locked_screen.options.stdout_append = true;
    rows.push_back(locked_screen);

    // A full disk: the copy may not grow past the limit. The failed copy is
    // reported and leaves nothing behind; an older copy of the same name
    // keeps its bytes.
    const auto full = [&](std::string name, long limit) {
        Row row = refused_after_dialogue(name, with_corrupt_source, reason_copy_incomplete(EFBIG));
        row.options.file_size_limit = limit;
        rows.push_back(row);
        row.name = name + "WithAnOlderCopy";
        row.setup = [](const std::string& dir) {
            with_corrupt_source(dir);
            write_file(dir + "/X.WA_", "older copy");
        };
        rows.push_back(row);
    };
    const auto shell_limit = [&](std::string name, long limit) {
        full(std::move(name), limit);
        rows[rows.size() - 2].runner = Runner::shell_size_limit;
        rows.back().runner = Runner::shell_size_limit;
    };
    shell_limit("FileSizeLimitOfTheShellInsideTheHeader", 20);
    shell_limit("FileSizeLimitOfTheShellInsideTheData", 500);
    Row shell_fits = repaired("FileSizeLimitOfTheShellJustFits", corrupt_header());
    shell_fits.options.file_size_limit = 1044;
    shell_fits.runner = Runner::shell_size_limit;
    rows.push_back(shell_fits);
    full("FullDiskAtOnce", 0);
    full("FullDiskInsideTheHeader", 20);
    full("FullDiskJustAfterTheHeader", 44);
    full("FullDiskInsideTheData", 500);
    full("FullDiskOneByteShort", 1043);
    // Under a descriptor limit the verdict is still the file's own: its
    // length needs no descriptor. A repair needs three besides the standard
    // streams (the source, the output's directory and the new file); with
    // fewer it fails and leaves nothing.
    Row few_sound = sound("SoundFileUnderFourDescriptors", with_sound_source);
    few_sound.options.open_files_limit = 4;
    rows.push_back(few_sound);
    Row few_repair = refused_after_dialogue("RepairUnderFourDescriptors", with_corrupt_source,
                                             reason_cannot_create(EMFILE));
    few_repair.options.open_files_limit = 4;
    rows.push_back(few_repair);
    Row enough = repaired("RepairUnderSixDescriptors", corrupt_header());
    enough.options.open_files_limit = 6;
    rows.push_back(enough);

    // A standard stream on the source never takes a byte; the snapshot shows
    // the source as it was. The screen there is refused, since the verdict
    // could only be written into the file itself: the message goes to
    // standard error where that one is safe, nowhere where both are on the
    // source. Standard error there changes nothing for a run that writes
    // nothing to it, and a line meant for it goes to the screen.
    using enum StreamsOn;
    const std::string not_wave(60, 'w');
    for (bool corrupt : {false, true}) {
        const auto setup = corrupt ? with_corrupt_source : with_sound_source;
        const std::string kind = corrupt ? "ACorruptSource" : "ASoundSource";
        Row refused;
        refused.name = "StdoutAppendedTo" + kind;
        refused.setup = setup;
        refused.args = {"X.WAV"};
        refused.keys = "y\n";
        refused.exit_code = 1;
        refused.err = sjis_line(error_occurred);
        put_streams_on(refused, "X.WAV", stdout_only, refused.err);
        rows.push_back(refused);
        refused.name = "StdoutAndStderrAppendedTo" + kind;
        put_streams_on(refused, "X.WAV", both, "");
        rows.push_back(refused);
    }
    // "FMTMEND X.WAV 2>> X.WAV".
    rows.push_back(with_streams_on(sound("StderrAppendedToASoundSource", with_sound_source), "X.WAV", stderr_only));
    rows.push_back(with_streams_on(repaired("StderrAppendedToACorruptSource", corrupt_header()), "X.WAV", stderr_only));
    Row short_copy = refused_after_dialogue("StderrAppendedToTheSourceOfACopyCutShort", with_corrupt_source,
                                            reason_copy_incomplete(EFBIG));
    short_copy.options.file_size_limit = 500;
    rows.push_back(with_streams_on(short_copy, "X.WAV", stderr_only));
    for (auto [label, on] : {std::pair{"Stdout", stdout_only}, std::pair{"Stderr", stderr_only},
                             std::pair{"StdoutAndStderr", both}})
        rows.push_back(with_streams_on(refused_at_once(std::string(label) + "AppendedToANotWaveSource", not_wave), "X.WAV", on));

    // A standard stream on an older copy that the new one replaces takes the
    // screen, as the user asked: "FMTMEND X.WAV > X.WA_", ">> X.WA_",
    // "2>> X.WA_".
    const auto with_earlier_copy = [](const std::string& dir) {
        with_corrupt_source(dir);
        write_file(dir + "/X.WA_", "an earlier copy");
    };
    for (auto [label, on] : {std::pair{"Stdout", stdout_only}, std::pair{"Stderr", stderr_only},
                             std::pair{"StdoutAndStderr", both}}) {
        Row row = repaired(std::string(label) + "AppendedToTheCopysFile", corrupt_header());
        row.setup = with_earlier_copy;
        row.output_existed = true;
        const std::string screen = row.out;
        put_streams_on(row, "X.WA_", on, "");
        row.out = on == stderr_only ? screen : "";
        rows.push_back(row);
    }
    Row truncated = repaired("StdoutTruncatingTheCopysFile", corrupt_header());
    truncated.setup = with_earlier_copy;
    truncated.output_existed = true;
    truncated.out.clear();
    truncated.options.stdout_path = "X.WA_";
    rows.push_back(truncated);
    Row fresh = repaired("StdoutAppendedToANewCopysFile", corrupt_header());
    put_streams_on(fresh, "X.WA_", stdout_only, "");
    rows.push_back(fresh);

    Row fits = repaired("FullDiskJustFits", corrupt_header());
    fits.options.file_size_limit = 1044;
    rows.push_back(fits);
    Row header_only = repaired("FullDiskHeaderOnlyCopyFits", header_bytes(corrupt_header(0)));
    header_only.options.file_size_limit = 44;
    rows.push_back(header_only);
}

void add_console_rows(std::vector<Row>& rows)
{
    const auto console = [&](std::string name, std::function<void(const std::string&)> setup,
                             std::vector<std::string> args, int code) {
        Row row;
        row.name = std::move(name);
        row.setup = std::move(setup);
        row.args = std::move(args);
        row.keys = "y\n";
        row.exit_code = code;
        row.err = failed_write_report(code);
        return row;
    };
    const std::vector<std::string> x = {"X.WAV"};

    // With standard output closed, the source is opened where standard
    // output was: the message must still not land in it.
    using Setup = void (*)(const std::string&);
    const std::tuple<const char*, Setup, std::vector<std::string>> moments[] = {
        {"Verdict", with_sound_source, x},
        {"Dialogue", with_corrupt_source, x},
        {"Error", with_sound_source, {"NONE.WAV"}},
        {"Usage", with_sound_source, {}},
    };
    for (const auto& [label, setup, args] : moments) {
        Row closed = console(std::string("StdoutClosedAtThe") + label, setup, args, 9);
        closed.options.close_stdout = true;
        rows.push_back(closed);
        Row full = console(std::string("StdoutOnDevFullAtThe") + label, setup, args, 101);
        full.options.stdout_path = "/dev/full";
        full.err = failed_write_report(101, "No space left on device");
        rows.push_back(full);
        Row pipe = console(std::string("StdoutOnPipeClosedEarlyAtThe") + label, setup, args, 32);
        pipe.runner = Runner::pipe_without_reader;
        rows.push_back(pipe);
    }
    // The report has nowhere to go, and the source sits where standard
    // error was.
    Row no_report = console("StdoutOnDevFullAndStderrClosed", with_corrupt_source, x, 101);
    no_report.err.clear();
    no_report.runner = Runner::full_without_stderr;
    rows.push_back(no_report);
    // The screen sent to a file beside the row's directory, under a limit
    // that the first line passes.
    Row screen = console("ScreenToAFileOverTheFileSizeLimitOfTheShell", with_corrupt_source, x, 101);
    screen.runner = Runner::shell_size_limit;
    screen.options.file_size_limit = 10;
    screen.options.stdout_path = "../screen.txt";
    screen.err = failed_write_report(101, "File too large");
    rows.push_back(screen);
    Row both_closed = console("StdinAndStdoutClosed", with_corrupt_source, x, 9);
    both_closed.options.close_stdout = true;
    both_closed.options.close_stdin = true;
    rows.push_back(both_closed);
}

void add_keyboard_rows(std::vector<Row>& rows)
{
    // Standard input closed, ended, empty or of no use answers no to the
    // update question.
    Row closed = declined("StdinClosedAtTheUpdateQuestion", with_corrupt_source, std::nullopt);
    closed.options.close_stdin = true;
    rows.push_back(closed);
    rows.push_back(declined("StdinAtItsEndAtTheUpdateQuestion", with_corrupt_source, std::nullopt));
    rows.push_back(declined("StdinEmptyPipeAtTheUpdateQuestion", with_corrupt_source, ""));
    rows.push_back(declined("KeyWithoutCharacterAtTheUpdateQuestion", with_corrupt_source, std::string("\0\x15", 2)));
    rows.push_back(declined("EscapeSequenceAtTheUpdateQuestion", with_corrupt_source, "\x1b[A"));
    rows.push_back(declined("NoiseAtTheUpdateQuestion", with_corrupt_source, noise(4096, 9).replace(0, 1, "n")));
    // Reading standard input then fails at once (a directory, a descriptor
    // open for writing only) or gives only zero bytes.
    for (auto [label, path, flags] : {std::tuple{"DevZero", "/dev/zero", O_RDONLY}, std::tuple{"Directory", ".", O_RDONLY},
                                      std::tuple{"OpenForWritingOnly", "/dev/null", O_WRONLY}}) {
        Row row = declined(std::string("StdinIs") + label, with_corrupt_source, std::nullopt);
        row.runner = Runner::stdin_from_path;
        row.stdin_path = path;
        row.stdin_flags = flags;
        rows.push_back(row);
    }
    // A sound file asks nothing: the state of standard input does not matter.
    Row sound_closed = sound("StdinClosedForASoundFile", with_sound_source);
    sound_closed.options.close_stdin = true;
    rows.push_back(sound_closed);

    // A yes and then the end: every later answer is Enter.
    rows.push_back(repaired("StdinEndsAfterTheYes", wav_file(corrupt_header(), 1000, 7), "y"));
    rows.push_back(repaired("StdinEndsAfterAnUpperCaseYes", wav_file(corrupt_header(), 1000, 7), "Y"));
    // Keys typed beyond the last question are left unread.
    rows.push_back(repaired("KeysBeyondTheLastQuestion", wav_file(corrupt_header(), 1000, 7),
                            "y\nnn" + std::string(30000, 'y'), "", Edits{}));

    // Ctrl-C while the program waits: "^C" on a line of its own, 255, no copy.
    Row at_update = declined("BreakAtTheUpdateQuestion", with_corrupt_source, "");
    at_update.runner = Runner::break_at_prompt;
    at_update.break_after = sjis("更新しますか？ (y/else): ");
    at_update.out = sjis_lines({"このファイルは不正です.", ""}) + sjis("更新しますか？ (y/else): ") + "^C\r\n";
    at_update.exit_code = 255;
    rows.push_back(at_update);
    Row at_rate = at_update;
    at_rate.name = "BreakInTheRateLine";
    at_rate.keys = "y441";
    at_rate.break_after = "441";
    at_rate.out = intro() + rate_prompt(corrupt_header()) + "441^C\r\n";
    rows.push_back(at_rate);
    Row at_width = at_update;
    at_width.name = "BreakAtTheWidthQuestion";
    at_width.keys = "y\n";
    at_width.break_after = sjis_line(to_16_bit);
    at_width.out = intro() + rate_prompt(corrupt_header()) + "\r\n" + sjis_line(to_16_bit) + "^C\r\n";
    rows.push_back(at_width);
}

std::vector<Row> all_rows()
{
    std::vector<Row> rows;
    add_size_and_junk_rows(rows);
    add_field_rows(rows);
    add_layout_rows(rows);
    add_rate_rows(rows);
    add_source_kind_rows(rows);
    add_name_rows(rows);
    add_output_rows(rows);
    add_console_rows(rows);
    add_keyboard_rows(rows);
    return rows;
}

// ---------------------------------------------------------------------------
// Running a row.

// The repaired copy as it must be: the source header with the answers
// applied and every size and rate rebuilt, then the source's data bytes.
void expect_repaired_copy(const Row& row, const std::string& written, const std::string& source)
{
    ASSERT_GE(source.size(), 44u + static_cast<std::size_t>(row.count));
    ASSERT_EQ(static_cast<std::size_t>(44 + row.count), written.size());
    HeaderFields was = parse_header_bytes(source);
    HeaderFields h = parse_header_bytes(written);
    EXPECT_EQ(written.size() - 8, h.riff_size);
    EXPECT_EQ(written.size() - 44, h.data_size);
    EXPECT_EQ(16u, h.fmt_size);
    // Tags and format_tag come over as they were.
    EXPECT_EQ(source.substr(0, 4), written.substr(0, 4));
    EXPECT_EQ(source.substr(8, 8), written.substr(8, 8));
    EXPECT_EQ(source.substr(20, 2), written.substr(20, 2));
    EXPECT_EQ(source.substr(36, 4), written.substr(36, 4));

    uint32_t rate = row.edits.rate.value_or(was.sample_rate);
    uint16_t bits = row.edits.other_width ? (was.bits_per_sample == 16 ? 8 : 16) : was.bits_per_sample;
    uint16_t channels = row.edits.other_channels ? (was.channels == 2 ? 1 : 2) : was.channels;
    EXPECT_EQ(rate, h.sample_rate);
    EXPECT_EQ(bits, h.bits_per_sample);
    EXPECT_EQ(channels, h.channels);
    const uint32_t bytes_per_sample = bits / 8u;
    EXPECT_EQ(static_cast<uint32_t>(channels * rate * bytes_per_sample), h.byte_rate);
    EXPECT_EQ(static_cast<uint16_t>(bytes_per_sample * channels), h.block_align);
    EXPECT_TRUE(written.substr(44) == source.substr(44, static_cast<std::size_t>(row.count))) << "wrong sample bytes";
}

// The repaired copy, where the row expects one, replaces a file of its name
// only where one was there.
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
    std::string source = read_at(dir, row.source_name, 44 + static_cast<std::size_t>(std::max(row.count, 0L)));
    expect_repaired_copy(row, written, source);
}

using FmtmendHardening = HardeningTable<Row>;

// 0, 1 and 255 (after a break) are the program's own.
TEST_P(FmtmendHardening, Row)
{
    run_row("fmtmend", usage_screen(), {0, 1, 255}, [this](const Row& row, const Snapshot& before, Snapshot& after) {
        check_output(row, dir, before, after);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, FmtmendHardening, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
