// PLAYSPAN against hostile directory entries and faults. Each row of the
// entry table is run in a directory holding the entry alone, and again beside
// a sound file, once with the sound file ahead of the entry in directory order
// and once behind it wherever the file system allows both. Every run must end
// on its own with a documented exit code and the exact expected output, leave
// every file's bytes as they were and create nothing in the directory.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "expected_screens.h"
#include "fault_line.h"
#include "fifo_swap.h"
#include "lease_holder.h"
#include "run_as_user.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

constexpr int run_timeout_seconds = 10;

const std::string usage_screen = playspan_usage_screen();

const std::string error_line = sjis_line("エラーが発生しました.");

// The sound file placed beside an entry: 22050 Hz 8-bit mono, 30 seconds.
const std::string sound_header = header_bytes(consistent_header(22050, 8, 1, 661500));
constexpr int32_t sound_seconds = 30;
const std::string sound_format = "22050Hz  8bit Monoral";

// The entry's own header where a row wants a file that lists: CD format,
// 10 seconds.
const HeaderFields cd_header = consistent_header(44100, 16, 2, 1764000);
const std::string cd_format = "44100Hz 16bit Stereo";

// The time text, in UTF-8: whole minutes and the seconds left, each right
// aligned in two columns (a wider number takes more), a negative part shown
// as 0.
std::string time_text(int64_t seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%2lld 分 %2lld 秒 ", static_cast<long long>(std::max<int64_t>(0, seconds / 60)),
                  static_cast<long long>(std::max<int64_t>(0, seconds % 60)));
    return text;
}

// The name bytes as they are, padded to 13 bytes; the rest from UTF-8 text.
std::string file_line(const std::string& name, int64_t seconds, const std::string& format)
{
    std::string padded = name;
    if (padded.size() < 13)
        padded.resize(13, ' ');
    return padded + " : " + sjis(time_text(seconds)) + format + "\r\n";
}

std::vector<std::string> directory_order(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        throw std::runtime_error("opendir failed on " + dir);
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// What the directory tree holds, one description per path below it: the
// kind, the mode, the owner, and for a regular file its length and the hash
// of its bytes. Equal snapshots before and after a run mean nothing was
// written, created, removed or re-permitted.
void describe_tree(const std::string& dir, const std::string& prefix, const std::string& except,
                   std::map<std::string, std::string>& entries)
{
    for (const std::string& entry : directory_order(dir)) {
        std::string name = prefix + entry;
        if (name == except)
            continue;
        std::string path = dir + "/" + entry;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            throw std::runtime_error("lstat failed on " + path);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) != 0)
            what += " unreadable file " + std::to_string(st.st_size); // to a test run without root
        else if (S_ISREG(st.st_mode))
            what += " file " + std::to_string(st.st_size) + " " + std::to_string(file_hash(path));
        else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            what += " link " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            describe_tree(path, name + "/", except, entries);
        }
        entries[name] = what;
    }
}

std::map<std::string, std::string> snapshot(const std::string& dir, const std::string& except = "")
{
    std::map<std::string, std::string> entries;
    describe_tree(dir, "", except, entries);
    return entries;
}

// The names whose descriptions differ between two snapshots, or that only
// one of them holds.
std::vector<std::string> changed_names(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after)
{
    std::vector<std::string> names;
    for (const auto& [name, what] : before) {
        auto it = after.find(name);
        if (it == after.end() || it->second != what)
            names.push_back(name);
    }
    for (const auto& [name, what] : after)
        if (!before.count(name))
            names.push_back(name);
    return names;
}

void hand_to_other_user(const std::string& path)
{
    if (::lchown(path.c_str(), other_user_id, other_user_id) != 0)
        throw std::runtime_error("lchown failed on " + path);
}

// --- The table of hostile entries ---

enum class Seen {
    listed,      // the entry gets its line
    passed_over, // the scan does not take it
    ends_run,    // the run ends at it with the error message
    no_scan,     // the directory cannot be read at all: nothing is listed
};

struct Row {
    std::string id;
    std::string name = "HOSTILE.WAV";
    // Makes the entry `name` (and whatever it needs beside it) in the directory.
    std::function<void(const std::string& dir, const std::string& name)> make;
    Seen seen = Seen::listed;
    std::string reason;   // where the run ends at it: the reason on standard error
    int64_t seconds = 0;  // where listed
    std::string format;   // where listed
    std::vector<std::string> args;
    bool cd_filter = false;     // the words select /CD, which the sound file fails
    bool unprivileged = false;  // run as a user whom permissions bind
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.id;
}

auto file_of(const std::string& bytes, mode_t mode = 0644)
{
    return [bytes, mode](const std::string& dir, const std::string& name) {
        write_file(dir + "/" + name, bytes);
        if (::chmod((dir + "/" + name).c_str(), mode) != 0)
            throw std::runtime_error("chmod failed");
    };
}

auto link_to(const std::string& target)
{
    return [target](const std::string& dir, const std::string& name) {
        if (::symlink(target.c_str(), (dir + "/" + name).c_str()) != 0)
            throw std::runtime_error("symlink failed");
    };
}

Row ends_run(std::string id, std::function<void(const std::string&, const std::string&)> make, std::string reason)
{
    Row row;
    row.id = std::move(id);
    row.make = std::move(make);
    row.seen = Seen::ends_run;
    row.reason = std::move(reason);
    return row;
}

// A file of these bytes that is not taken as a header.
Row ends_run_at_bytes(std::string id, const std::string& bytes, mode_t mode = 0644)
{
    return ends_run(std::move(id), file_of(bytes, mode), reason_for_header(bytes));
}

Row passed_over(std::string id, std::function<void(const std::string&, const std::string&)> make,
                std::string name = "HOSTILE.WAV")
{
    Row row;
    row.id = std::move(id);
    row.name = std::move(name);
    row.make = std::move(make);
    row.seen = Seen::passed_over;
    return row;
}

Row listed(std::string id, const HeaderFields& h, int64_t seconds, std::string format,
           std::string name = "HOSTILE.WAV")
{
    Row row;
    row.id = std::move(id);
    row.name = std::move(name);
    row.make = file_of(header_bytes(h));
    row.seen = Seen::listed;
    row.seconds = seconds;
    row.format = std::move(format);
    return row;
}

std::string random_bytes(std::size_t count, uint32_t seed)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(seed >> 16));
    }
    return bytes;
}

// A tag's four bytes holding a 32-bit value, little-endian.
std::string tag_bytes(uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::vector<Row> content_rows()
{
    const std::string cd = header_bytes(cd_header);
    return {
        ends_run_at_bytes("Empty", ""),
        ends_run_at_bytes("OneByte", "R"),
        ends_run_at_bytes("FirstFortyThreeBytesOfAHeader", cd.substr(0, 43)),
        listed("ExactlyAFortyFourByteHeader", cd_header, 10, cd_format),
        ends_run_at_bytes("FortyFourZeros", std::string(44, '\0')),
        ends_run_at_bytes("RandomBytesBehindRiff", "RIFF" + random_bytes(40, 7)),
        ends_run_at_bytes("RandomBytesBehindRiffLong", "RIFF" + random_bytes(65536, 11)),
        ends_run("AGoodHeaderWithoutWriteBits", file_of(cd, 0444), reason_no_write_permission),
        ends_run("AGoodHeaderWithModeZero", file_of(cd, 0), reason_no_write_permission),
    };
}

// Every field at 0, 7FFFFFFFh and 80000000h (the 16-bit fields at their own
// 0, 7FFFh and 8000h), on the CD header of 10 seconds.
std::vector<Row> field_rows()
{
    struct Field {
        const char* name;
        bool is_16_bit;
        void (*set)(HeaderFields&, uint32_t);
    };
    const Field fields[] = {
        {"RiffTag", false, [](HeaderFields& h, uint32_t v) { h.riff_tag = tag_bytes(v); }},
        {"RiffSize", false, [](HeaderFields& h, uint32_t v) { h.riff_size = v; }},
        {"WaveTag", false, [](HeaderFields& h, uint32_t v) { h.wave_tag = tag_bytes(v); }},
        {"FmtTag", false, [](HeaderFields& h, uint32_t v) { h.fmt_tag = tag_bytes(v); }},
        {"FmtSize", false, [](HeaderFields& h, uint32_t v) { h.fmt_size = v; }},
        {"FormatTag", true, [](HeaderFields& h, uint32_t v) { h.format_tag = static_cast<uint16_t>(v); }},
        {"Channels", true, [](HeaderFields& h, uint32_t v) { h.channels = static_cast<uint16_t>(v); }},
        {"SampleRate", false, [](HeaderFields& h, uint32_t v) { h.sample_rate = v; }},
        {"ByteRate", false, [](HeaderFields& h, uint32_t v) { h.byte_rate = v; }},
        {"BlockAlign", true, [](HeaderFields& h, uint32_t v) { h.block_align = static_cast<uint16_t>(v); }},
        {"BitsPerSample", true, [](HeaderFields& h, uint32_t v) { h.bits_per_sample = static_cast<uint16_t>(v); }},
        {"DataTag", false, [](HeaderFields& h, uint32_t v) { h.data_tag = tag_bytes(v); }},
        {"DataSize", false, [](HeaderFields& h, uint32_t v) { h.data_size = v; }},
    };
    struct Listing {
        int64_t seconds;
        const char* format;
    };
    // Where a value changes the line; every other numeric field keeps
    // 10 seconds of CD format, and every tag value ends the run.
    const std::map<std::string, Listing> changed = {
        {"Channels0", {0, "44100Hz 16bit Monoral"}},  // no bytes per second
        {"Channels7FFF", {0, "44100Hz 16bit Monoral"}}, // a divisor that wraps negative
        {"Channels8000", {0, "44100Hz 16bit Monoral"}},
        {"SampleRate0", {0, "0Hz 16bit Stereo"}},
        // 2 x 7FFFFFFFh x 2 wraps to -4: 1764000 / -4.
        {"SampleRate7FFFFFFF", {-441000, "2147483647Hz 16bit Stereo"}},
        {"SampleRate80000000", {0, "-2147483648Hz 16bit Stereo"}}, // wraps to 0
        {"BitsPerSample0", {0, "44100Hz  8bit Stereo"}},
        {"BitsPerSample7FFF", {0, "44100Hz  8bit Stereo"}},
        {"BitsPerSample8000", {0, "44100Hz  8bit Stereo"}},
        {"DataSize0", {0, cd_format.c_str()}},
        // The data size is a length: 80000000h is 2^31 bytes, not a negative number.
        {"DataSize7FFFFFFF", {12173, cd_format.c_str()}},
        {"DataSize80000000", {12173, cd_format.c_str()}},
    };
    std::vector<Row> rows;
    for (const Field& f : fields) {
        const uint32_t values[3] = {0, f.is_16_bit ? 0x7FFFu : 0x7FFFFFFFu, f.is_16_bit ? 0x8000u : 0x80000000u};
        for (uint32_t v : values) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", v);
            std::string id = std::string(f.name) + hex;
            HeaderFields h = cd_header;
            f.set(h, v);
            std::string field = f.name;
            if (field.size() > 3 && field.compare(field.size() - 3, 3, "Tag") == 0 && field != "FormatTag") {
                rows.push_back(ends_run_at_bytes(id, header_bytes(h)));
                continue;
            }
            auto it = changed.find(id);
            if (it != changed.end())
                rows.push_back(listed(id, h, it->second.seconds, it->second.format));
            else
                rows.push_back(listed(id, h, 10, cd_format));
        }
    }
    return rows;
}

std::vector<Row> width_and_channel_rows()
{
    auto with = [](uint16_t channels, uint16_t bits) {
        HeaderFields h = cd_header;
        h.channels = channels;
        h.bits_per_sample = bits;
        return h;
    };
    // 1764000 bytes over 44100 x channels x (bits div 8).
    HeaderFields odd_quotient = consistent_header(0xFFFFFFFFu, 8, 1, 0x80000000u);
    return {
        listed("ThreeChannels", with(3, 16), 6, "44100Hz 16bit Monoral"),
        listed("Channels65535", with(65535, 16), 0, "44100Hz 16bit Monoral"),
        listed("FourBits", with(2, 4), 0, "44100Hz  8bit Stereo"),
        listed("TwelveBits", with(2, 12), 20, "44100Hz  8bit Stereo"),
        listed("TwentyFourBits", with(2, 24), 6, "44100Hz  8bit Stereo"),
        listed("Bits65535", with(2, 65535), 0, "44100Hz  8bit Stereo"),
        // 2^31 bytes over a divisor of -1 (a rate of -1): -2^31 seconds.
        listed("QuotientBeyond31Bits", odd_quotient, INT32_MIN, "-1Hz  8bit Monoral"),
    };
}

std::vector<Row> kind_rows()
{
    const std::string cd = header_bytes(cd_header);
    auto other_file = [cd](const std::string& dir) { write_file(dir + "/OTHER.DAT", cd); };
    Row link_to_sound = listed("LinkToASoundFile", cd_header, 10, cd_format);
    link_to_sound.make = [other_file](const std::string& dir, const std::string& name) {
        other_file(dir);
        link_to("OTHER.DAT")(dir, name);
    };
    Row hard_link = listed("HardLinkToASoundFile", cd_header, 10, cd_format);
    hard_link.make = [other_file](const std::string& dir, const std::string& name) {
        other_file(dir);
        if (::link((dir + "/OTHER.DAT").c_str(), (dir + "/" + name).c_str()) != 0)
            throw std::runtime_error("link failed");
    };
    return {
        passed_over("Directory",
                    [cd](const std::string& dir, const std::string& name) {
                        if (::mkdir((dir + "/" + name).c_str(), 0755) != 0)
                            throw std::runtime_error("mkdir failed");
                        write_file(dir + "/" + name + "/INSIDE.WAV", "not a header");
                    }),
        passed_over("Fifo",
                    [](const std::string& dir, const std::string& name) {
                        if (::mkfifo((dir + "/" + name).c_str(), 0666) != 0)
                            throw std::runtime_error("mkfifo failed");
                    }),
        passed_over("LinkToDevZero", link_to("/dev/zero")),
        passed_over("LinkToAFifo",
                    [](const std::string& dir, const std::string& name) {
                        if (::mkfifo((dir + "/PIPE").c_str(), 0666) != 0)
                            throw std::runtime_error("mkfifo failed");
                        link_to("PIPE")(dir, name);
                    }),
        passed_over("DanglingLink", link_to("MISSING.WAV")),
        passed_over("LinkToItself", link_to("HOSTILE.WAV")),
        passed_over("LinkToTheDirectory", link_to(".")),
        link_to_sound,
        hard_link,
        passed_over("Hidden", file_of("not a header"), ".HOSTILE.WAV"),
    };
}

std::vector<Row> name_rows()
{
    const std::string sjis_name = "\x83\x5c.WAV"; // ソ in Shift_JIS: its second byte is a backslash
    return {
        listed("BlankInTheName", cd_header, 10, cd_format, "MY SONG.WAV"),
        listed("TabInTheName", cd_header, 10, cd_format, "MY\tSONG.WAV"),
        listed("LineBreakInTheName", cd_header, 10, cd_format, "LINE\r\nBREAK.WAV"),
        listed("Utf8Name", cd_header, 10, cd_format, "\xe9\x9f\xb3\xe5\xa3\xb0.wav"),
        listed("ShiftJisName", cd_header, 10, cd_format, sjis_name),
        listed("InvalidUtf8Name", cd_header, 10, cd_format, "\xff\xfe\x80.WAV"),
        listed("NameOf255Bytes", cd_header, 10, cd_format, std::string(251, 'L') + ".WAV"),
        listed("NameEndingInUnderscoreBeforeTheDot", cd_header, 10, cd_format, "SONG_.WAV"),
        passed_over("NameEndingInUnderscore", file_of("not a header"), "SONG.WA_"),
        listed("DashName", cd_header, 10, cd_format, "-CD.WAV"),
    };
}

// The option word is split at blanks and control bytes inside an argument.
std::vector<Row> argument_rows()
{
    auto with_args = [](std::string id, std::vector<std::string> args, bool cd_filter) {
        Row row = listed(std::move(id), cd_header, 10, cd_format);
        row.args = std::move(args);
        row.cd_filter = cd_filter;
        return row;
    };
    return {
        with_args("OptionAndMoreInOneArgument", {"/cd more"}, true),
        with_args("OptionAfterAnotherWordInOneArgument", {"x /CD"}, false),
        with_args("OptionBrokenByABlank", {"/C D"}, false),
        with_args("OptionBehindControlBytes", {"\t\x01/cd\x1f"}, true),
        with_args("OnlyControlBytes", {"\t\x01 \x1f"}, false),
        with_args("ArgumentOf100000Bytes", {std::string(100000, 'A')}, false),
        with_args("OptionAsAPathWord", {"/CD/"}, false),
    };
}

// Permissions that bind only a user other than root.
std::vector<Row> unprivileged_rows()
{
    const std::string cd = header_bytes(cd_header);
    auto owned_file = [cd](mode_t mode, bool ours) {
        return [cd, mode, ours](const std::string& dir, const std::string& name) {
            file_of(cd, mode)(dir, name);
            if (ours)
                hand_to_other_user(dir + "/" + name);
        };
    };
    Row writable_by_all = listed("WritableByAllFile", cd_header, 10, cd_format);
    writable_by_all.make = owned_file(0666, false);
    std::vector<Row> rows = {
        ends_run("UnreadableFile", owned_file(0, true), reason_no_write_permission),
        ends_run("WriteOnlyFile", owned_file(0200, true), reason_cannot_open(EACCES)),
        ends_run("ReadableButNotWritableFile", owned_file(0644, false), reason_no_write_permission),
        writable_by_all,
        passed_over("LinkIntoADirectoryThatCannotBeSearched",
                    [cd](const std::string& dir, const std::string& name) {
                        if (::mkdir((dir + "/LOCKED").c_str(), 0700) != 0)
                            throw std::runtime_error("mkdir failed");
                        write_file(dir + "/LOCKED/IN.WAV", cd);
                        link_to("LOCKED/IN.WAV")(dir, name);
                    }),
    };
    Row unreadable_directory;
    unreadable_directory.id = "CurrentDirectoryCannotBeRead";
    unreadable_directory.seen = Seen::no_scan;
    unreadable_directory.make = [cd](const std::string& dir, const std::string& name) {
        write_file(dir + "/" + name, cd);
        hand_to_other_user(dir + "/" + name);
        if (::chmod(dir.c_str(), 0311) != 0)
            throw std::runtime_error("chmod failed");
    };
    rows.push_back(unreadable_directory);
    for (Row& row : rows)
        row.unprivileged = true;
    return rows;
}

struct Expected {
    std::string out;
    int exit_code = 0;
    std::string err;
};

// The listing of the directory in its own order, with the sound file named
// `sound` (empty: none) and the row's entry.
Expected expected_listing(const std::string& dir, const Row& row, const std::string& sound)
{
    if (row.seen == Seen::no_scan)
        return {usage_screen, 1, ""};
    std::string out;
    int count = 0;
    int64_t total = 0;
    for (const std::string& name : directory_order(dir)) {
        if (name == sound && !row.cd_filter) {
            out += file_line(sound, sound_seconds, sound_format);
            ++count;
            total += sound_seconds;
        } else if (name == row.name && row.seen == Seen::listed) {
            out += file_line(row.name, row.seconds, row.format);
            ++count;
            total += row.seconds;
        } else if (name == row.name && row.seen == Seen::ends_run) {
            return {out + error_line, 1, fault_line(row.name, row.reason)};
        }
    }
    if (count == 0)
        return {usage_screen, 1, ""};
    return {out + sjis_lines({std::to_string(count) + " ファイル", "総時間 " + time_text(total)}), 0, ""};
}

// Whether uid 65534 can be switched to and can run the built program from
// where it lies.
bool other_user_reaches_program()
{
    static const bool reaches = [] {
        if (!can_run_as_other_user())
            return false;
        TempDir dir;
        hand_to_other_user(dir.path());
        RunOptions options;
        options.cwd = dir.path();
        options.timeout_seconds = run_timeout_seconds;
        RunResult r = run_program_as_other_user(program_path("playspan"), {}, options);
        return r.exit_code == 1 && r.out == usage_screen;
    }();
    return reaches;
}

RunResult run_lister(const std::string& cwd, const Row& row)
{
    RunOptions options;
    options.cwd = cwd;
    options.timeout_seconds = run_timeout_seconds;
    if (row.unprivileged)
        return run_program_as_other_user(program_path("playspan"), row.args, options);
    return run_program(program_path("playspan"), row.args, options);
}

// One run in a directory already made, against every invariant.
void check_run(const std::string& dir, const Row& row, const std::string& sound, const std::string& what)
{
    SCOPED_TRACE(what);
    Expected expected = expected_listing(dir, row, sound);
    auto before = snapshot(dir);
    RunResult r = run_lister(dir, row);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, expected.exit_code);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, expected.err);
    EXPECT_EQ(changed_names(before, snapshot(dir)), std::vector<std::string>{}) << "changed, created or removed";
}

class EntryTable : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        if (GetParam().unprivileged && !other_user_reaches_program())
            GTEST_SKIP() << "needs a run as root that may switch to uid " << other_user_id
                         << " and reach the built program from there: the files are handed to that user,"
                            " whom permissions bind, unlike root";
    }

    // A fresh directory, given to the other user where the row runs as it.
    void prepare(const TempDir& dir) const
    {
        if (GetParam().unprivileged)
            hand_to_other_user(dir.path());
    }

    void put_sound(const TempDir& dir, const std::string& sound) const
    {
        write_file(dir.file(sound), sound_header);
        if (GetParam().unprivileged)
            hand_to_other_user(dir.file(sound));
    }
};

TEST_P(EntryTable, AloneAndBesideASoundFile)
{
    const Row& row = GetParam();
    {
        TempDir dir;
        prepare(dir);
        row.make(dir.path(), row.name);
        check_run(dir.path(), row, "", "the entry alone");
    }
    // The sound file's name decides where the directory puts it; names are
    // tried until it has come both before and after the entry, or the tries
    // run out.
    bool seen_before = false, seen_after = false;
    for (int attempt = 0; attempt < 24 && !(seen_before && seen_after); ++attempt) {
        TempDir dir;
        prepare(dir);
        std::string sound = "SOUND" + std::to_string(attempt) + ".WAV";
        if (attempt % 2 == 0)
            put_sound(dir, sound);
        row.make(dir.path(), row.name);
        if (attempt % 2 == 1)
            put_sound(dir, sound);
        bool before = false;
        for (const std::string& name : directory_order(dir.path())) {
            if (name == row.name)
                break;
            if (name == sound) {
                before = true;
                break;
            }
        }
        bool& seen = before ? seen_before : seen_after;
        if (seen)
            continue;
        seen = true;
        check_run(dir.path(), row, sound, before ? "the sound file first" : "the sound file after the entry");
    }
}

std::vector<Row> all_rows()
{
    std::vector<Row> rows;
    for (auto part : {content_rows, field_rows, width_and_channel_rows, kind_rows, name_rows, argument_rows,
                      unprivileged_rows})
        for (Row& row : part())
            rows.push_back(std::move(row));
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Playspan, EntryTable, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.id; });

// The rule above against the lines of worked examples.
TEST(PlayspanTimeText, WorkedExamples)
{
    const std::pair<int64_t, const char*> examples[] = {
        {0, " 0 分  0 秒 "},    {30, " 0 分 30 秒 "},    {245, " 4 分  5 秒 "},   {275, " 4 分 35 秒 "},
        {599, " 9 分 59 秒 "},  {600, "10 分  0 秒 "},   {5999, "99 分 59 秒 "},  {6000, "100 分  0 秒 "},
        {-1, " 0 分  0 秒 "},   {-61, " 0 分  0 秒 "},
        {24347, "405 分 47 秒 "}, // 4 GiB - 1 of CD-quality data
    };
    for (const auto& [seconds, text] : examples)
        EXPECT_EQ(text, time_text(seconds)) << seconds;
}

// --- What a mount or a file's flags forbid ---

// A listing of A.WAV (sound) and B.WAV (refused for the reason given), in
// directory order.
void expect_b_refused(const std::string& dir, const RunResult& r, const std::string& reason)
{
    Row row = ends_run("Refused", nullptr, reason);
    row.name = "B.WAV";
    Expected expected = expected_listing(dir, row, "A.WAV");
    EXPECT_EQ(expected.exit_code, r.exit_code);
    EXPECT_EQ(expected.out, r.out);
    EXPECT_EQ(expected.err, r.err);
}

// B.WAV alone is mounted read-only over its own name, on the same device as
// A.WAV beside it: whichever comes first, the read-only one is refused.
// What a run in a directory whose only *.WAV entry, X.WAV, holds the CD
// file or a FIFO did, or empty where it did anything else: the search may
// see the FIFO and pass it over (the usage screen), or the file, which is
// then listed or, where a FIFO has taken its name by the open, refused. A
// directory read while the entry is renamed over may give it more than once.
std::string what_the_run_did(const RunResult& r)
{
    if (r.exit_code == 1 && r.out == usage_screen && r.err.empty())
        return "passed over";
    const std::string line = file_line("X.WAV", 10, cd_format);
    std::size_t listed = 0;
    while (r.out.compare(listed * line.size(), line.size(), line) == 0)
        ++listed;
    const std::string rest = r.out.substr(listed * line.size());
    const auto count = static_cast<int64_t>(listed);
    if (count > 0 && r.exit_code == 0 && r.err.empty() &&
        rest == sjis_lines({std::to_string(count) + " ファイル", "総時間 " + time_text(10 * count)}))
        return "listed";
    if (r.exit_code == 1 && rest == error_line && r.err == fault_line("X.WAV", reason_not_regular))
        return "refused";
    return {};
}

// The listed name changes between a sound file and a FIFO with a writer
// waiting on it, between the search and the open. A FIFO renamed in at the
// very moment of the open is opened without waiting and closed unread,
// which lets the writer go on; each run lists the file, passes over the
// FIFO or refuses it, and none reads a byte the writer put into the FIFO (a
// header of its own, which a run that read it would list).
TEST(PlayspanSourceSwap, AFifoSwappedInAfterTheSearchIsNeverRead)
{
    TempDir dir;
    const std::string fifo_header = header_bytes(consistent_header(11025, 8, 1, 2000));
    FifoSwapper swapper(dir.path(), "X.WAV", wav_file(cd_header, 1000, 3), fifo_header);
    RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = run_timeout_seconds;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    std::map<std::string, int> done;
    while (runs < 3000 && std::chrono::steady_clock::now() < end) {
        RunResult r = run_program(program_path("playspan"), {}, options);
        ++runs;
        const std::string what = what_the_run_did(r);
        if (what.empty())
            FAIL() << "run " << runs << ": exit " << r.exit_code << ", signal " << r.signal << ", out " << r.out
                   << ", err " << r.err;
        ++done[what];
    }
    swapper.stop();
    EXPECT_EQ(0, swapper.bytes_taken()) << "of " << swapper.releases() << " writes into the FIFO";
    for (const auto& [what, times] : done)
        RecordProperty(what, times);
    RecordProperty("writer_released", static_cast<int>(swapper.releases()));
}

// The owner of a listed file holds a write lease on it: the run does not
// wait for the holder, or for the system to break the lease, but ends at the
// file, refused with the system's reason, after the files before it.
TEST(PlayspanSourceSwap, ALeasedFileIsRefusedAtOnce)
{
    TempDir dir;
    write_file(dir.file("X.WAV"), wav_file(cd_header, 1000, 3));
    LeaseHolder holder(dir.file("X.WAV"));
    if (!holder.failure().empty())
        GTEST_SKIP() << holder.failure();
    write_file(dir.file("A.WAV"), sound_header);
    Row row = ends_run("Leased", nullptr, reason_cannot_open(EWOULDBLOCK));
    row.name = "X.WAV";
    Expected expected = expected_listing(dir.path(), row, "A.WAV");
    RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = run_timeout_seconds;
    RunResult r = run_program(program_path("playspan"), {}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(expected.exit_code, r.exit_code);
    EXPECT_EQ(expected.out, r.out);
    EXPECT_EQ(expected.err, r.err);
    EXPECT_TRUE(holder.holding());
}

TEST(PlayspanMounts, AFileOnAReadOnlyMountBesideOneOnAWritableMountOfTheSameDevice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a mount namespace";
    TempDir dir;
    write_file(dir.file("A.WAV"), sound_header);
    write_file(dir.file("B.WAV"), sound_header);
    // The mounts live in a child's own namespace, which goes with it.
    pid_t pid = ::fork();
    if (pid == 0) {
        const std::string b = dir.file("B.WAV");
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(b.c_str(), b.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, b.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(77);
        RunOptions options;
        options.cwd = dir.path();
        options.timeout_seconds = run_timeout_seconds;
        RunResult r = run_program(program_path("playspan"), {}, options);
        write_file(dir.file("out"), r.out);
        write_file(dir.file("err"), r.err);
        _exit(r.exit_code < 0 ? 70 : r.exit_code);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace with a read-only bind mount here";
    RunResult r;
    r.exit_code = WEXITSTATUS(status);
    r.out = read_file(dir.file("out"));
    r.err = read_file(dir.file("err"));
    ::unlink(dir.file("out").c_str());
    ::unlink(dir.file("err").c_str());
    expect_b_refused(dir.path(), r, reason_cannot_open(EROFS));
}

// An immutable file cannot be written by anyone, root and its owner
// included, whatever its mode says.
TEST(PlayspanMounts, AnImmutableFileIsRefusedLikeAReadOnlyOne)
{
    TempDir dir;
    write_file(dir.file("A.WAV"), sound_header);
    write_file(dir.file("B.WAV"), sound_header);
    int fd = ::open(dir.file("B.WAV").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    bool made = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    int immutable = flags | FS_IMMUTABLE_FL;
    made = made && ::ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
    if (!made) {
        ::close(fd);
        GTEST_SKIP() << "the immutable flag cannot be set here (needs root and a file system that has it)";
    }
    RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = run_timeout_seconds;
    RunResult r = run_program(program_path("playspan"), {}, options);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags); // so that the directory can be removed
    ::close(fd);
    expect_b_refused(dir.path(), r, reason_cannot_open(EPERM));
}

// --- Faults of the standard streams ---

// Runs the lister with its standard streams set up as told. Standard output
// is captured in a file of a directory of its own, never in the listed one;
// standard error on a pipe, which no file-size limit touches.
RunResult run_with_streams(const std::string& cwd, const RunOptions& streams)
{
    TempDir capture;
    RunOptions o = streams;
    o.cwd = cwd;
    o.timeout_seconds = run_timeout_seconds;
    if (o.stdout_path.empty() && !o.stdout_reader_gone)
        o.stdout_path = capture.file("out");
    RunResult r = run_program(program_path("playspan"), {}, o);
    struct stat st;
    if (!o.stdout_reader_gone && !o.close_stdout && ::stat(o.stdout_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        r.out = read_file(o.stdout_path);
    return r;
}

const std::string report_009 = "Runtime error 009 at stdout.\r\n";
const std::string report_032 = "Runtime error 032 at stdout.\r\n";
const std::string report_101 = "Runtime error 101 at stdout.\r\n";

struct StreamFault {
    const char* what;
    RunOptions streams;
    int exit_code;                 // -1: the listing's own, as with sound streams
    const std::string* err;        // nullptr: standard error is closed or silent
    std::size_t out_bytes = 0;     // of the listing, where standard output is a file
    int long_names = 0;            // further sound files, enough to flush mid-scan
};

// The listing goes to streams that fail or are missing. The directory holds
// a sound file and a text file named *.WAV, so that the run ends through
// the error message with a source open; with closed streams, no source may
// take a standard stream's place and receive the console's bytes.
TEST(PlayspanStreams, FaultsOfTheStandardStreams)
{
    auto closing = [](bool in, bool out, bool err) {
        RunOptions s;
        s.close_stdin = in;
        s.close_stdout = out;
        s.close_stderr = err;
        return s;
    };
    RunOptions full;
    full.stdout_path = "/dev/full";
    RunOptions broken;
    broken.stdout_reader_gone = true;
    auto limited = [](long bytes) {
        RunOptions s;
        s.file_size_limit = bytes;
        return s;
    };
    const std::vector<StreamFault> faults = {
        {"standard input closed", closing(true, false, false), -1, nullptr},
        {"standard output closed", closing(false, true, false), 9, &report_009},
        {"standard input and output closed", closing(true, true, false), 9, &report_009},
        {"standard output and error closed", closing(false, true, true), 9, nullptr},
        {"all three standard streams closed", closing(true, true, true), 9, nullptr},
        {"standard input and output closed, a listing past the console buffer", closing(true, true, false), 9,
         &report_009, 0, 250},
        {"standard output and error closed, a listing past the console buffer", closing(false, true, true), 9,
         nullptr, 0, 250},
        {"standard output on /dev/full", full, 101, &report_101},
        {"standard output on /dev/full, a listing past the console buffer", full, 101, &report_101, 0, 250},
        {"standard output on a pipe closed before the start", broken, 32, &report_032},
        {"standard output on a file that may not grow", limited(0), 101, &report_101, 0},
        {"standard output on a file that may hold 20 bytes", limited(20), 101, &report_101, 20},
    };
    const std::string stem(150, 'n');
    for (const StreamFault& f : faults) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        write_file(dir.file("SOUND.WAV"), sound_header);
        write_file(dir.file("BAD.WAV"), "plain text, not a header\r\n");
        for (int i = 0; i < f.long_names; ++i)
            write_file(dir.file(stem + std::to_string(i) + ".WAV"), sound_header);
        Row bad;
        bad.name = "BAD.WAV";
        bad.seen = Seen::ends_run;
        bad.reason = reason_for_header("plain text, not a header\r\n");
        Expected listing = expected_listing(dir.path(), bad, "SOUND.WAV");
        auto before = snapshot(dir.path());
        RunResult r = run_with_streams(dir.path(), f.streams);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(changed_names(before, snapshot(dir.path())), std::vector<std::string>{})
            << "changed, created or removed";
        if (f.exit_code < 0) {
            // Nothing is wrong with the output: the listing as usual.
            EXPECT_EQ(r.exit_code, listing.exit_code);
            EXPECT_EQ(r.out, listing.out);
            EXPECT_EQ(r.err, listing.err);
            continue;
        }
        EXPECT_EQ(r.exit_code, f.exit_code);
        EXPECT_EQ(r.err, f.err ? *f.err : std::string());
        if (f.streams.file_size_limit >= 0) {
            EXPECT_EQ(r.out, listing.out.substr(0, f.out_bytes));
        }
    }
}

TEST(PlayspanStreams, StandardOutputOnAWavFileInTheListedDirectory)
{
    // As `playspan > LIST.WAV` does: the shell has made the empty file before
    // the scan finds it, so the run ends there; what was written before it
    // reaches the file at the end.
    TempDir dir;
    write_file(dir.file("SOUND.WAV"), sound_header);
    write_file(dir.file("LIST.WAV"), "");
    Row list;
    list.name = "LIST.WAV";
    list.seen = Seen::ends_run;
    list.reason = reason_too_short;
    Expected expected = expected_listing(dir.path(), list, "SOUND.WAV");
    auto before = snapshot(dir.path(), "LIST.WAV");
    RunOptions to_list;
    to_list.stdout_path = dir.file("LIST.WAV");
    RunResult r = run_with_streams(dir.path(), to_list);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, expected.err);
    EXPECT_EQ(changed_names(before, snapshot(dir.path(), "LIST.WAV")), std::vector<std::string>{})
        << "changed, created or removed";
}

// --- A current directory deeper than any path can name ---

// A chain of nested directories under a TempDir, reached by descriptors only,
// and removed the same way.
class DeepDirectory {
public:
    DeepDirectory(const std::string& base, int levels, const std::string& component) : component_(component)
    {
        int fd = ::open(base.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("open failed");
        fds_.push_back(fd);
        length_ = base.size();
        for (int i = 0; i < levels; ++i) {
            if (::mkdirat(fds_.back(), component.c_str(), 0755) != 0)
                throw std::runtime_error("mkdirat failed");
            fd = ::openat(fds_.back(), component.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("openat failed");
            fds_.push_back(fd);
            length_ += 1 + component.size();
        }
    }

    ~DeepDirectory()
    {
        for (const std::string& name : names_)
            ::unlinkat(fds_.back(), name.c_str(), 0);
        for (std::size_t i = fds_.size() - 1; i > 0; --i) {
            ::close(fds_[i]);
            ::unlinkat(fds_[i - 1], component_.c_str(), AT_REMOVEDIR);
        }
        ::close(fds_[0]);
    }

    DeepDirectory(const DeepDirectory&) = delete;
    DeepDirectory& operator=(const DeepDirectory&) = delete;

    int fd() const { return fds_.back(); }
    std::size_t path_length() const { return length_; }

    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        // The duplicate shares the position of earlier reads: start over.
        DIR* d = ::fdopendir(::dup(fds_.back()));
        if (!d)
            throw std::runtime_error("fdopendir failed");
        ::rewinddir(d);
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
        return names;
    }

    std::string read(const std::string& name) const
    {
        int fd = ::openat(fds_.back(), name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("openat failed");
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return bytes;
    }

    void put(const std::string& name, const std::string& bytes)
    {
        int fd = ::openat(fds_.back(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("write failed");
        ::close(fd);
        names_.push_back(name);
    }

private:
    std::string component_;
    std::vector<int> fds_;
    std::vector<std::string> names_;
    std::size_t length_ = 0;
};

// Runs the lister in the directory behind fd: the test moves its own working
// directory there (no path could reach it) and back again.
RunResult run_in(int fd)
{
    int home = ::open(".", O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    if (home < 0 || ::fchdir(fd) != 0)
        throw std::runtime_error("fchdir failed");
    RunOptions options;
    options.timeout_seconds = run_timeout_seconds;
    RunResult r = run_program(program_path("playspan"), {}, options);
    if (::fchdir(home) != 0)
        throw std::runtime_error("fchdir back failed");
    ::close(home);
    return r;
}

TEST(PlayspanDeepDirectory, AFileWhosePathIsBeyond4096Bytes)
{
    TempDir dir;
    DeepDirectory deep(dir.path(), 17, std::string(250, 'd'));
    const std::string name = std::string(251, 'L') + ".WAV";
    ASSERT_GT(deep.path_length() + 1 + name.size(), 4096u);
    const std::string text = "plain text, not a header\r\n";
    deep.put(name, header_bytes(cd_header));
    deep.put("TEXT.WAV", text);
    std::string expected;
    for (const std::string& entry : deep.order()) {
        if (entry == "TEXT.WAV") {
            expected += error_line;
            break;
        }
        expected += file_line(name, 10, cd_format);
    }
    RunResult r = run_in(deep.fd());
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, fault_line("TEXT.WAV", reason_for_header(text)));
    EXPECT_EQ(deep.order().size(), 2u);
    EXPECT_EQ(deep.read(name), header_bytes(cd_header));
    EXPECT_EQ(deep.read("TEXT.WAV"), text);
}

} // namespace
