// The Windows side's files as Windows users and other programs meet them:
// standard streams on the source, a source that another program holds open
// for writing, names outside the ANSI code page, reserved device names, long
// paths and what a run leaves behind. Names are made here with the W calls,
// as Explorer or a recorder makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "fault_line.h"
#include "run_exe.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// Converts in two calls, the first for the length and the second for the bytes. The explicit
// source length keeps a terminator out of the count, and an empty string returns early because the
// API rejects a length of zero.
std::string utf8_of(const std::wstring& w)
{
    if (w.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// The name's characters in code page 932, or nothing when one has no form
// there.
bool cp932_form(const std::string& utf8, std::string& bytes)
{
    std::wstring w = wide(utf8);
    BOOL lossy = FALSE;
    // Without best fit, a character such as "ü" sets lossy instead of quietly turning into a plain
    // "u". That is what lets the caller tell an exact form from a lookalike.
    int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                     nullptr, &lossy);
    // An empty name also ends here, since its conversion yields length 0.
    if (length <= 0 || lossy)
        return false;
    bytes.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), bytes.data(), length,
                        nullptr, &lossy);
    return !lossy;
}

// Creates or truncates the file. The ASSERT macros return from this helper only, so the calling
// test goes on after a failure here, though it is marked as failed.
void write_w(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << utf8_of(path) << " error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
}

// Shares reading, writing and deleting, so a handle held elsewhere gets in the way as little as
// possible. Any failed open gives "<missing>", which keeps an absent file distinct from an empty
// one in a comparison.
std::string read_w(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string out;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        out.append(buffer, n);
    CloseHandle(h);
    return out;
}

// The data size is rate times bytes per sample times channels times seconds: 8000 Hz, 8 bit, mono
// and 2 seconds give 16000 bytes. The product is 32 bits wide, so it suits short sounds only.
std::string wav_of_seconds(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t seconds)
{
    uint32_t size = rate * (bits / 8u) * channels * seconds;
    return wav_file(consistent_header(rate, bits, channels, size), size);
}

// Only riff_size differs from the consistent header, by one. A mended copy can therefore be
// compared with a file built from consistent_header(44100, 16, 2, data_size).
HeaderFields corrupt_header(uint32_t data_size)
{
    HeaderFields h = consistent_header(44100, 16, 2, data_size);
    h.riff_size += 1;
    return h;
}

// The folder's entries with their attributes, hidden ones included.
std::vector<std::pair<std::string, DWORD>> listing_of(const std::wstring& folder)
{
    // An empty result can also mean that the folder could not be searched.
    std::vector<std::pair<std::string, DWORD>> out;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return out;
    do {
        std::string name = utf8_of(found.cFileName);
        if (name != "." && name != "..")
            out.emplace_back(name, found.dwFileAttributes);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Pairs compare by name first, so callers can rely on positions, as the next test does with
    // entries[0] to entries[2].
    std::sort(out.begin(), out.end());
    return out;
}

// The security identifier of this process's user, as text (S-1-5-...).
std::wstring own_sid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"";
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD length = 0;
    std::wstring text;
    LPWSTR sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// A file's access list (DACL) in the system's text form, as icacls and
// Get-Acl read it.
std::wstring access_list(const std::wstring& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return L"<unreadable>";
    LPWSTR text = nullptr;
    std::wstring out = L"<unreadable>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        out = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return out;
}

void set_access_list(const std::wstring& path, const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    EXPECT_TRUE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor)) << GetLastError();
    LocalFree(descriptor);
}

// Gives each test a temporary folder and runs the programs with that folder as their current
// directory. Commands can thus use bare file names, while the tests reach the same files through
// path() and wpath().
class Files : public ::testing::Test {
protected:
    ExeResult run(const std::string& name, const std::string& tail, ExeOptions options = {})
    {
        // Replaces any cwd the caller set. The options are taken by value, so the caller's object
        // stays as it was.
        options.cwd = dir.path();
        return run_exe(name, tail, options);
    }

    // The UTF-8 name inside the test's folder, in UTF-16 and UTF-8.
    std::wstring wpath(const std::string& name) const { return wide(dir.path() + "\\" + name); }
    std::string path(const std::string& name) const { return dir.path() + "\\" + name; }

    // The folder's entries, UTF-8, sorted, joined by blanks.
    std::string entries() const
    {
        // FindFirstFileW gives no order to rely on, hence the sort, which goes by UTF-8 bytes.
        // Every name is followed by a blank, so a folder holding just X.WAV gives "X.WAV " with
        // the blank at its end, and an expected string needs it too.
        std::vector<std::string> names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((wide(dir.path()) + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::string name = utf8_of(found.cFileName);
                if (name != "." && name != "..")
                    names.push_back(name);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& n : names)
            out += n + " ";
        return out;
    }

    TempDir dir;
};

// ---------------------------------------------- standard streams on the source

TEST_F(Files, NothingIsAppendedToTheSourceThroughAStandardStream)
{
    const std::string error = sjis_line("エラーが発生しました.");
    const std::string too_long = sjis_line("指定時間が再生時間を越えています.");
    const std::string corrupt = wav_file(corrupt_header(4000), 4000);
    const std::string sound = wav_file(consistent_header(8000, 8, 1, 4000), 4000);
    const std::string declined = sjis_lines({"このファイルは不正です.", ""}) + sjis("更新しますか？ (y/else): ") + "\r\n";
    struct Case {
        const char* program;
        const char* tail;
        const std::string& bytes;
        bool out_on_source, err_on_source;
        int exit_code;
        std::string out, err; // what the other stream gets
        const char* entries;
    };
    // The checker's screen there is refused; a run that writes nothing to
    // a stream on the source goes on, and a message goes to the other one.
    const Case cases[] = {
        {"FMTMEND", " X.WAV", corrupt, true, false, 1, "", error, "X.WAV "},
        {"FMTMEND", " X.WAV", corrupt, false, true, 0, declined, "", "X.WAV "},
        {"FMTMEND", " X.WAV", corrupt, true, true, 1, "", "", "X.WAV "},
        // A sound file would get its verdict there.
        {"FMTMEND", " X.WAV", sound, true, false, 1, "", error, "X.WAV "},
        {"SLICEPCM", " X.WAV O.WAV 10", sound, true, false, 0, "", "", "O.WAV X.WAV "},
        {"SLICEPCM", " X.WAV O.WAV 10", sound, false, true, 0, "", "", "O.WAV X.WAV "},
        {"SLICEPCM", " X.WAV O.WAV 99999", sound, true, false, 1, "", too_long, "X.WAV "},
    };
    for (bool data_only : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.program) + c.tail + (c.out_on_source ? " >>X.WAV" : "") +
                         (c.err_on_source ? " 2>>X.WAV" : "") + (data_only ? " (append only)" : ""));
            write_file(path("X.WAV"), c.bytes);
            ExeOptions options;
            options.append_data_only = data_only;
            if (c.out_on_source)
                options.stdout_append_path = path("X.WAV");
            if (c.err_on_source)
                options.stderr_append_path = path("X.WAV");
            ExeResult r = run(c.program, c.tail, options);
            EXPECT_EQ(c.exit_code, r.exit_code);
            EXPECT_TRUE(read_file(path("X.WAV")) == c.bytes) << "the source was written";
            if (!c.out_on_source) {
                EXPECT_EQ(c.out, r.out);
            }
            if (!c.err_on_source) {
                EXPECT_EQ(c.err, r.err);
            }
            EXPECT_EQ(c.entries, entries());
            std::remove(path("O.WAV").c_str());
        }
    }
}

// ------------------------------------------- a source held open for writing

TEST_F(Files, ASourceThatARecorderHoldsOpenIsCheckedCutAndListed)
{
    // Two seconds at 8000 bytes each, so 16000 bytes of data; the sizes and the listing line below
    // follow from this.
    const std::string sound = wav_of_seconds(8000, 8, 1, 2);
    write_file(path("REC.WAV"), sound);
    // A recorder: writing, letting others read (and, as some do, write).
    for (DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(share);
        // While this write handle exists, Windows lets another open succeed only if it shares
        // writing itself, whatever share mode the recorder chose. Each of the three programs has
        // to open the source that way.
        HANDLE recorder = CreateFileW(wpath("REC.WAV").c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, recorder);
        ExeOptions keys;
        keys.stdin_data = "";
        ExeResult checked = run("FMTMEND", " REC.WAV", keys);
        ExeResult cut = run("SLICEPCM", " /M REC.WAV OUT.WAV 100", {});
        ExeResult listed = run("PLAYSPAN", "", {});
        // Closed before the checks and before the next round, which opens the file again with the
        // other share mode.
        CloseHandle(recorder);
        EXPECT_EQ(0, checked.exit_code);
        EXPECT_EQ(sjis_line("このファイルは正常です."), checked.out);
        EXPECT_EQ("", checked.err);
        EXPECT_EQ(0, cut.exit_code);
        EXPECT_EQ("", cut.err);
        // One hundredth of a second is 80 bytes here, so a length of 100 stands for 8000 bytes,
        // half of the 16000.
        EXPECT_EQ(wav_file(consistent_header(8000, 8, 1, 8000), 8000), read_file(path("OUT.WAV")));
        EXPECT_EQ(0, listed.exit_code);
        EXPECT_NE(std::string::npos, listed.out.find(sjis_line("REC.WAV       :  0 分  2 秒 8000Hz  8bit Monoral")));
        EXPECT_EQ("", listed.err);
        EXPECT_EQ(sound, read_file(path("REC.WAV")));
        // Removed so that the second round makes its own output and does not pass on the first
        // one's.
        DeleteFileW(wpath("OUT.WAV").c_str());
    }
}

// ------------------------------------------------------ every name Windows allows

// How a listed name is shown: its code page 932 bytes; for a name that code
// page 932 cannot hold, the file's 8.3 short name where it has one that it
// can, else "?" for each character without a form.
std::string shown(const std::wstring& folder, const std::string& name)
{
    std::string bytes;
    if (cp932_form(name, bytes))
        return bytes;
    wchar_t short_path[MAX_PATH * 4];
    std::wstring full = folder + L"\\" + wide(name);
    // Returns 0 on failure and, when the buffer is too small, the size needed. Only a length below
    // the buffer's size means that short_path was filled.
    DWORD length = GetShortPathNameW(full.c_str(), short_path, MAX_PATH * 4);
    if (length > 0 && length < MAX_PATH * 4) {
        std::wstring s(short_path, length);
        std::string base = utf8_of(s.substr(s.find_last_of(L'\\') + 1));
        // A file without a short name comes back under its long one, so an equal base gives
        // nothing new and the marks below are used.
        if (base != name && cp932_form(base, bytes))
            return bytes;
    }
    std::string marks;
    std::wstring w = wide(name);
    for (std::size_t i = 0; i < w.size(); ++i) {
        // A high surrogate is taken together with the unit after it, so a character outside the
        // Basic Multilingual Plane gives one mark, not two: "🎵.wav" becomes "?.wav". In the same
        // way "Müll.wav" becomes "M?ll.wav".
        std::size_t n = (w[i] >= 0xD800 && w[i] < 0xDC00) ? 2 : 1;
        marks += cp932_form(utf8_of(w.substr(i, n)), bytes) ? bytes : "?";
        i += n - 1;
    }
    return marks;
}

// Pads to the listing's name column of 13, counted in bytes and not in characters, so the name
// must already be in code page 932. "A.WAV" gets 8 blanks; a name of 13 bytes or more stays as it
// is.
std::string padded(std::string name)
{
    if (name.size() < 13)
        name.append(13 - name.size(), ' ');
    return name;
}

// The literals have to reach wide() as UTF-8. The listing test expects totals of 6 files and 6
// seconds, one second for each name, so a change in the number of names must be made there as
// well.
const char* const unusual_names[] = {
    "Müll.wav",    // Latin-1, no code page 932 form
    "🎵.wav",      // outside the Basic Multilingual Plane
    "한글.wav",    // Hangul
    "波〜.wav",    // U+301C, which code page 932 maps only by best fit
    "表ソ.wav",    // trail bytes 5Ch in code page 932
    "ｶﾅ.WAV",      // half-width katakana, single bytes there
};

TEST_F(Files, NamesOutsideTheAnsiCodePageAreListedCheckedAndCut)
{
    // The programs take names in UTF-16 whatever the ANSI code page; the
    // code page of this prefix only says how much of this test's own
    // expectations come out as typed.
    SCOPED_TRACE("ANSI code page " + std::to_string(GetACP()));
    const std::string sound = wav_of_seconds(8000, 8, 1, 1);
    for (const char* name : unusual_names)
        write_w(wpath(name), sound);

    ExeResult listed = run("PLAYSPAN", "");
    EXPECT_EQ(0, listed.exit_code);
    EXPECT_EQ("", listed.err);
    // Each expected line is cut out of this copy, so the lines may come in any order. What remains
    // at the end must be exactly the totals, which shows that no other file was listed.
    std::string listing = listed.out;
    for (const char* name : unusual_names) {
        // The name is already in code page 932 and is joined as it is; only the rest of the line
        // goes through sjis_line.
        const std::string line = padded(shown(wide(dir.path()), name)) + sjis_line(" :  0 分  1 秒 8000Hz  8bit Monoral");
        std::size_t at = listing.find(line);
        // Has to stop the test, as erase with npos would throw.
        ASSERT_NE(std::string::npos, at) << name;
        listing.erase(at, line.size());
    }
    EXPECT_EQ(sjis_lines({"6 ファイル", "総時間  0 分  6 秒 "}), listing);

    for (const char* name : unusual_names) {
        SCOPED_TRACE(name);
        // The outputs land in the same folder, which is why the listing is taken before this loop.
        // The prefix keeps the characters of the name under test in the output's name too.
        const std::string out = std::string("cut-") + name;
        ExeResult cut = run("SLICEPCM", std::string(" /M ") + name + " " + out + " 50");
        EXPECT_EQ(0, cut.exit_code);
        EXPECT_EQ("", cut.out + cut.err);
        EXPECT_EQ(wav_file(consistent_header(8000, 8, 1, 4000), 4000), read_w(wpath(out)));
        ExeOptions keys;
        keys.stdin_data = "";
        EXPECT_EQ(sjis_line("このファイルは正常です."), run("FMTMEND", std::string(" ") + name, keys).out);
    }
}

TEST_F(Files, TheCopysNameReplacesTheLastByteInCodePage932AndAFaultNamesTheFileAsShown)
{
    const std::string corrupt = wav_file(corrupt_header(400), 400);
    const std::pair<const char*, const char*> names[] = {
        // Names code page 932 holds: the last byte of that form, so a
        // double-byte character keeps its lead byte (ソ 83h 5Ch, ト 83h 67h,
        // ダ 83h 5Fh).
        {"ソ", "ダ"},
        {"テスト", "テスダ"},
        {"曲ソ", "曲ダ"},
        {"ｶﾅ", "ｶ_"},
        {"X.WAV", "X.WA_"},
        // 亜 is 88h 9Fh, and 88h 5Fh stands for no character: the last
        // character whole gives way, as for names code page 932 cannot hold.
        {"亜", "_"},
        {"Müll.wav", "Müll.wa_"},
        {"歌🎵", "歌_"},
        {"한글", "한_"},
    };
    for (const auto& [name, copy] : names) {
        SCOPED_TRACE(name);
        write_w(wpath(name), corrupt);
        ExeOptions keys;
        keys.stdin_data = "y\n";
        ExeResult r = run("FMTMEND", std::string(" ") + name, keys);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(wav_file(consistent_header(44100, 16, 2, 400), 400), read_w(wpath(copy)));
        EXPECT_EQ(corrupt, read_w(wpath(name)));
    }
    // A file that is no WAVE file: the fault line names it as the listing
    // would show it.
    write_w(wpath("🎵.wav"), "not a wave file at all, but long enough to hold a header");
    ExeResult r = run("SLICEPCM", " 🎵.wav OUT.WAV 10");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(fault_line(shown(wide(dir.path()), "🎵.wav"),
                         reason_misplaced(0, "RIFF", "not ")),
              r.err);
}

TEST_F(Files, ATrailByte5CIsNoSeparator)
{
    // "ソ" and "表" both end in byte 5Ch in code page 932, the value of a backslash. Code that
    // searched those bytes for a separator would split the name in the middle of a character.
    const std::string sound = wav_of_seconds(8000, 8, 1, 1);
    write_file(path("A.WAV"), sound);
    // A length of 10 takes 800 bytes, a tenth of a second, from the 8000 and leaves 7200.
    const std::string cut = wav_file(consistent_header(8000, 8, 1, 7200), 7200);
    ExeResult r = run("SLICEPCM", " A.WAV Xソ 10");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.out + r.err);
    EXPECT_EQ(cut, read_w(wpath("Xソ")));

    ASSERT_TRUE(CreateDirectoryW(wpath("表").c_str(), nullptr));
    // Here a real separator follows the character that ends in 5Ch, so exactly one split is right.
    r = run("SLICEPCM", " A.WAV 表\\OUT.WAV 10");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.out + r.err);
    EXPECT_EQ(cut, read_w(wpath("表\\OUT.WAV")));
    // Shows that no stray file was made under a half name. UTF-8 order puts "表" last.
    EXPECT_EQ("A.WAV Xソ 表 ", entries());
}

// ---------------------------------------------------------- reserved names

TEST_F(Files, ReservedDeviceNamesAreRefusedAsOutputsAndListedAsFiles)
{
    const std::string sound = wav_of_seconds(8000, 8, 1, 1);
    write_file(path("A.WAV"), sound);
    for (const char* output : {"CON", "prn", "AUX", "NUL", "com1", "LPT9", "aux.WAV", "Con.txt", "nul.tar.gz",
                               "sub\\LPT1.wav", "CONOUT$", "NUL.", "COM¹.wav", "lpt².WAV", "Com³", "LPT³.x.y"}) {
        SCOPED_TRACE(output);
        ExeResult r = run("SLICEPCM", std::string(" A.WAV ") + output + " 10");
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ(sjis_line("エラーが発生しました."), r.out);
        EXPECT_EQ(fault_line(shown(wide(dir.path()), output), reason_reserved_device_name), r.err);
    }
    // Names that only begin like one.
    for (const char* output : {"CONSOLE.WAV", "COM10.WAV", "NULL", "COM⁴.WAV", "COM¹¹.WAV"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(0, run("SLICEPCM", std::string(" A.WAV ") + output + " 10").exit_code);
        DeleteFileW(wpath(output).c_str());
    }

    // Real files of such names, as another system or the "\\?\" form makes
    // them, are listed and cut, never taken for the device.
    const std::wstring verbatim = L"\\\\?\\" + wide(dir.path()) + L"\\";
    for (const char* name : {"aux.WAV", "nul.wav", "COM1.wav"})
        write_w(verbatim + wide(name), sound);
    ExeResult listed = run("PLAYSPAN", "");
    EXPECT_EQ(0, listed.exit_code);
    EXPECT_EQ("", listed.err);
    for (const char* name : {"aux.WAV", "nul.wav", "COM1.wav"})
        EXPECT_NE(std::string::npos, listed.out.find(sjis_line(padded(name) + " :  0 分  1 秒 8000Hz  8bit Monoral")))
            << name;
    EXPECT_NE(std::string::npos, listed.out.find(sjis_line("4 ファイル")));
    ExeResult cut = run("SLICEPCM", " /M aux.WAV OUT.WAV 50");
    EXPECT_EQ(0, cut.exit_code);
    EXPECT_EQ(wav_file(consistent_header(8000, 8, 1, 4000), 4000), read_file(path("OUT.WAV")));
    // Removed here the same way: the folder's own cleanup would reach the
    // devices.
    for (const char* name : {"aux.WAV", "nul.wav", "COM1.wav"})
        DeleteFileW((verbatim + wide(name)).c_str());
}

TEST_F(Files, AnOutputAnotherProgramHoldsIsRefusedWithTheReasonBeforeTheDialogue)
{
    // A player that lets others read and write the file but not delete it,
    // and an indexer or a preview that lets them delete it too: no rename
    // can replace a file either holds.
    for (DWORD share : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
                        DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        SCOPED_TRACE(share);
        write_file(path("X.WAV"), wav_file(corrupt_header(400), 400));
        write_file(path("X.WA_"), "kept");
        write_file(path("A.WAV"), wav_of_seconds(8000, 8, 1, 1));
        write_file(path("B.WAV"), "kept");
        HANDLE player = CreateFileW(wpath("X.WA_").c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE other = CreateFileW(wpath("B.WAV").c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, player);
        ASSERT_NE(INVALID_HANDLE_VALUE, other);
        ExeOptions keys;
        keys.stdin_data = "y\n";
        ExeResult mended = run("FMTMEND", " X.WAV", keys);
        ExeResult cut = run("SLICEPCM", " A.WAV B.WAV 10");
        CloseHandle(player);
        CloseHandle(other);
        EXPECT_EQ(1, mended.exit_code);
        EXPECT_EQ(sjis_lines({"このファイルは不正です.", ""}) + sjis("更新しますか？ (y/else): ") + "\r\n" +
                      sjis_line("エラーが発生しました."),
                  mended.out);
        EXPECT_EQ(fault_line("X.WA_", reason_in_use), mended.err);
        EXPECT_EQ(1, cut.exit_code);
        EXPECT_EQ(fault_line("B.WAV", reason_in_use), cut.err);
        EXPECT_EQ("kept", read_file(path("X.WA_")));
        EXPECT_EQ("kept", read_file(path("B.WAV")));
        EXPECT_EQ("A.WAV B.WAV X.WAV X.WA_ ", entries());
    }
}

// A name with a trailing dot is the name without it to every Windows
// program: the output takes the place of the older file of that name.
TEST_F(Files, ATrailingDotNamesTheFileWithoutIt)
{
    write_file(path("X.WAV"), wav_of_seconds(8000, 8, 1, 1));
    ASSERT_TRUE(CreateDirectoryW(wpath("sub").c_str(), nullptr));
    const std::string cut = wav_file(consistent_header(8000, 8, 1, 7200), 7200);
    const std::pair<const char*, const char*> names[] = {
        {"Y.WAV.", "Y.WAV"},
        {"Y.WAV..", "Y.WAV"},
        {"sub\\Y.WAV.", "sub\\Y.WAV"},
        {"NEW.WAV.", "NEW.WAV"},
    };
    for (const auto& [typed, written] : names) {
        SCOPED_TRACE(typed);
        if (std::string(written) != "NEW.WAV")
            write_file(path(written), "older");
        ExeResult r = run("SLICEPCM", std::string(" X.WAV ") + typed + " 10");
        EXPECT_EQ(0, r.exit_code);
        EXPECT_EQ("", r.out + r.err);
        EXPECT_EQ(cut, read_w(wpath(written)));
    }
    EXPECT_EQ("NEW.WAV X.WAV Y.WAV sub ", entries());
    std::string in_sub;
    for (const auto& [name, attributes] : listing_of(wpath("sub")))
        in_sub += name + " ";
    EXPECT_EQ("Y.WAV ", in_sub);
    // A file that kept the dot is reached only in the "\\?\" form, which
    // the folder's own cleanup does not use.
    for (const auto& [typed, written] : names)
        DeleteFileW((L"\\\\?\\" + wpath(typed)).c_str());
}

// An owner-only output stays owner-only: the new file takes the replaced
// file's access list before it takes the name.
TEST_F(Files, AReplacedOutputKeepsItsAccessRules)
{
    const std::wstring owner_only = L"D:P(A;;FA;;;SY)(A;;FA;;;" + own_sid() + L")";
    write_file(path("X.WAV"), wav_file(corrupt_header(400), 400));
    write_file(path("A.WAV"), wav_of_seconds(8000, 8, 1, 1));
    for (const char* output : {"O.WAV", "X.WA_"}) {
        write_file(path(output), "older");
        set_access_list(wpath(output), owner_only);
    }
    const std::wstring before = access_list(wpath("O.WAV"));
    ASSERT_EQ(before, access_list(wpath("X.WA_")));

    ExeResult cut = run("SLICEPCM", " A.WAV O.WAV 10");
    ExeOptions keys;
    keys.stdin_data = "y\n";
    ExeResult mended = run("FMTMEND", " X.WAV", keys);
    ExeResult fresh = run("SLICEPCM", " A.WAV NEW.WAV 10");
    EXPECT_EQ(0, cut.exit_code);
    EXPECT_EQ("", cut.err);
    EXPECT_EQ(0, mended.exit_code);
    EXPECT_EQ("", mended.err);
    EXPECT_EQ(0, fresh.exit_code);
    EXPECT_EQ(wav_file(consistent_header(8000, 8, 1, 7200), 7200), read_file(path("O.WAV")));
    EXPECT_EQ(wav_file(consistent_header(44100, 16, 2, 400), 400), read_file(path("X.WA_")));
    EXPECT_EQ(utf8_of(before), utf8_of(access_list(wpath("O.WAV"))));
    EXPECT_EQ(utf8_of(before), utf8_of(access_list(wpath("X.WA_"))));
    // A new name gets the folder's rules, which are not these: the two above
    // were carried over, not made so by the folder.
    EXPECT_NE(utf8_of(before), utf8_of(access_list(wpath("NEW.WAV"))));
    EXPECT_EQ("A.WAV NEW.WAV O.WAV X.WAV X.WA_ ", entries());
}

// --------------------------------------------------------------- long paths

TEST_F(Files, PathsLongerThan260CharactersAreReadAndWritten)
{
    // Three folders of 100 characters: every file below them has a full
    // path of more than 300.
    std::string relative;
    // The prefix lifts the MAX_PATH limit for the test's own calls; without it the deeper folders
    // could not be made. full serves those calls, while relative, which has no prefix, goes into
    // the programs' command lines.
    std::wstring full = L"\\\\?\\" + wide(dir.path());
    for (char letter : {'a', 'b', 'c'}) {
        std::string folder(100, letter);
        relative += folder + "\\";
        full += L"\\" + wide(folder);
        ASSERT_TRUE(CreateDirectoryW(full.c_str(), nullptr)) << GetLastError();
    }
    // The relative part alone has 3 times 101 characters, 303, so the limit is passed however
    // short the temporary folder's path is.
    ASSERT_GT(dir.path().size() + relative.size(), 300u);
    write_w(full + L"\\A.WAV", wav_of_seconds(8000, 8, 1, 1));
    // The current directory itself is short; only joined with these names does the path grow too
    // long, so the program has to cope with the length by itself.
    ExeResult cut = run("SLICEPCM", " /M " + relative + "A.WAV " + relative + "B.WAV 50");
    EXPECT_EQ(0, cut.exit_code);
    EXPECT_EQ("", cut.out + cut.err);
    EXPECT_EQ(wav_file(consistent_header(8000, 8, 1, 4000), 4000), read_w(full + L"\\B.WAV"));

    write_w(full + L"\\X.WAV", wav_file(corrupt_header(400), 400));
    ExeOptions keys;
    keys.stdin_data = "y\n";
    // The copy's name is derived from the long path, so writing X.WA_ meets the same limit as
    // reading X.WAV.
    ExeResult mended = run("FMTMEND", " " + relative + "X.WAV", keys);
    EXPECT_EQ(0, mended.exit_code);
    EXPECT_EQ("", mended.err);
    EXPECT_EQ(wav_file(consistent_header(44100, 16, 2, 400), 400), read_w(full + L"\\X.WA_"));
}

// ------------------------------------------------- what a run leaves behind

TEST_F(Files, TheOutputIsVisibleOnlyOnceCompleteAndKeepsTheReplacedFilesAttributes)
{
    write_file(path("A.WAV"), wav_of_seconds(8000, 8, 1, 1));
    // No NEW.WAV exists yet, so there are no attributes to take over and the result must not be
    // hidden.
    EXPECT_EQ(0, run("SLICEPCM", " A.WAV NEW.WAV 10").exit_code);
    write_file(path("OLD.WAV"), "old");
    // Hidden is the telling attribute: an output that simply got the defaults for a new file would
    // lose it.
    ASSERT_TRUE(SetFileAttributesW(wpath("OLD.WAV").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(0, run("SLICEPCM", " A.WAV OLD.WAV 10").exit_code);
    // This local hides the fixture's entries(), which gives names without attributes.
    const auto entries = listing_of(wide(dir.path()));
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("A.WAV", entries[0].first);
    EXPECT_EQ("NEW.WAV", entries[1].first);
    EXPECT_EQ(0u, entries[1].second & FILE_ATTRIBUTE_HIDDEN) << "a new output is visible";
    EXPECT_EQ("OLD.WAV", entries[2].first);
    EXPECT_NE(0u, entries[2].second & FILE_ATTRIBUTE_HIDDEN) << "a replaced file's attributes are kept";
}

TEST_F(Files, ARunEndedDuringTheCopyLeavesNoFile)
{
    // Large enough that the copy takes a while; the run is ended as Task
    // Manager ends it once its new file is there.
    const uint32_t size = 192u << 20;
    {
        HANDLE h = CreateFileW(wpath("BIG.WAV").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        std::string head = header_bytes(consistent_header(44100, 16, 2, size));
        DWORD written = 0;
        WriteFile(h, head.data(), static_cast<DWORD>(head.size()), &written, nullptr);
        LARGE_INTEGER end;
        // 44 bytes of header and then the data. Moving the end of the file sets its full size
        // without the test having to write 192 MiB.
        end.QuadPart = 44 + static_cast<LONGLONG>(size);
        SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
    }
    // CreateProcessW may write into its command line, so this must be a modifiable string and not
    // a literal.
    std::wstring line = L"SLICEPCM BIG.WAV OUT.WAV 10";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const std::wstring folder = wide(dir.path());
    // Started directly because the test has to act while the program runs, whereas run() comes
    // back with a finished result.
    ASSERT_TRUE(CreateProcessW(wide(exe_path("SLICEPCM")).c_str(), line.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, folder.c_str(), &si, &pi));
    bool seen = false;
    bool hidden = false;
    std::string new_file;
    // Polls without a pause, since the new file may be there only briefly. The attributes are
    // taken from the same listing that first shows it.
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const auto& [name, attributes] : listing_of(folder))
            if (name.rfind(".wavesuite-", 0) == 0) {
                seen = true;
                hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
                new_file = name;
            }
        // Asked only after a listing without the file, so a run that has ended cannot keep the
        // loop going.
        if (!seen && WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0)
            break;
    }
    // The run is ended once the copy is under way, its data past the header:
    // by then the file is marked for deletion, which comes a step after its
    // making.
    for (int i = 0; seen && i < 20000 && WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // Past 1 MiB the data is well beyond the 44 bytes of header. A nonzero high half means 4
        // GiB or more, whatever the low half says.
        if (GetFileAttributesExW((folder + L"\\" + wide(new_file)).c_str(), GetFileExInfoStandard, &data) &&
            (data.nFileSizeHigh != 0 || data.nFileSizeLow >= (1u << 20)))
            break;
        Sleep(1);
    }
    // If the run has already ended, this call fails and the exit code stays the program's own,
    // which the test for 0 below relies on.
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The scheduler decides whether the file is caught in time, so missing it skips the test and
    // does not fail it.
    if (!seen)
        GTEST_SKIP() << "the copy ended before its new file was seen (exit " << code << ")";
    // Exit code 0 means the program finished its work first, as a run ended above reports 1.
    if (code == 0)
        GTEST_SKIP() << "the copy ended before the run could be ended";
    EXPECT_TRUE(hidden) << "the new file is hidden while it is written";
    std::string left;
    // The file may go a moment after the process has ended, so the folder gets up to 50 looks 100
    // ms apart, about 5 seconds.
    for (int i = 0; i < 50; ++i) {
        left.clear();
        for (const auto& [name, attributes] : listing_of(folder))
            left += name + " ";
        if (left == "BIG.WAV ")
            break;
        Sleep(100);
    }
    // Only the source may remain: neither OUT.WAV nor the hidden working file.
    EXPECT_EQ("BIG.WAV ", left);
}

} // namespace
