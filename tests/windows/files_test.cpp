// The Windows side's files as Windows users and other programs meet them:
// standard streams on the source, a source that another program holds open
// for writing, names outside the ANSI code page, reserved device names, long
// paths and what a run leaves behind. Names are made here with the W calls,
// as Explorer or a recorder makes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "fault_line.h"
#include "run_exe.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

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
    int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                     nullptr, &lossy);
    if (length <= 0 || lossy)
        return false;
    bytes.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), bytes.data(), length,
                        nullptr, &lossy);
    return !lossy;
}

void write_w(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << utf8_of(path) << " error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
}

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

std::string wav_of_seconds(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t seconds)
{
    uint32_t size = rate * (bits / 8u) * channels * seconds;
    return wav_file(consistent_header(rate, bits, channels, size), size);
}

HeaderFields corrupt_header(uint32_t data_size)
{
    HeaderFields h = consistent_header(44100, 16, 2, data_size);
    h.riff_size += 1;
    return h;
}

class Files : public ::testing::Test {
protected:
    ExeResult run(const std::string& name, const std::string& tail, ExeOptions options = {})
    {
        options.cwd = dir.path();
        return run_exe(name, tail, options);
    }

    // The UTF-8 name inside the test's folder, in UTF-16 and UTF-8.
    std::wstring wpath(const std::string& name) const { return wide(dir.path() + "\\" + name); }
    std::string path(const std::string& name) const { return dir.path() + "\\" + name; }

    // The folder's entries, UTF-8, sorted, joined by blanks.
    std::string entries() const
    {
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
    const std::string corrupt = wav_file(corrupt_header(4000), 4000);
    const std::string sound = wav_file(consistent_header(8000, 8, 1, 4000), 4000);
    struct Case {
        const char* program;
        const char* tail;
        const std::string& bytes;
        bool out_on_source, err_on_source;
        std::string out, err; // what the other stream gets
    };
    const Case cases[] = {
        {"FMTMEND", " X.WAV", corrupt, true, false, "", error},
        {"FMTMEND", " X.WAV", corrupt, false, true, error, ""},
        {"FMTMEND", " X.WAV", corrupt, true, true, "", ""},
        // A sound file would get its verdict there.
        {"FMTMEND", " X.WAV", sound, true, false, "", error},
        {"SLICEPCM", " X.WAV O.WAV 10", sound, true, false, "", error},
        {"SLICEPCM", " X.WAV O.WAV 10", sound, false, true, error, ""},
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
            EXPECT_EQ(1, r.exit_code);
            EXPECT_TRUE(read_file(path("X.WAV")) == c.bytes) << "the source was written";
            if (!c.out_on_source) {
                EXPECT_EQ(c.out, r.out);
            }
            if (!c.err_on_source) {
                EXPECT_EQ(c.err, r.err);
            }
            EXPECT_EQ("X.WAV ", entries());
        }
    }
}

// ------------------------------------------- a source held open for writing

TEST_F(Files, ASourceThatARecorderHoldsOpenIsCheckedCutAndListed)
{
    const std::string sound = wav_of_seconds(8000, 8, 1, 2);
    write_file(path("REC.WAV"), sound);
    // A recorder: writing, letting others read (and, as some do, write).
    for (DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(share);
        HANDLE recorder = CreateFileW(wpath("REC.WAV").c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, recorder);
        ExeOptions keys;
        keys.stdin_data = "";
        ExeResult checked = run("FMTMEND", " REC.WAV", keys);
        ExeResult cut = run("SLICEPCM", " /M REC.WAV OUT.WAV 100", {});
        ExeResult listed = run("PLAYSPAN", "", {});
        CloseHandle(recorder);
        EXPECT_EQ(0, checked.exit_code);
        EXPECT_EQ(sjis_line("このファイルは正常です."), checked.out);
        EXPECT_EQ("", checked.err);
        EXPECT_EQ(0, cut.exit_code);
        EXPECT_EQ("", cut.err);
        EXPECT_EQ(wav_file(consistent_header(8000, 8, 1, 8000), 8000), read_file(path("OUT.WAV")));
        EXPECT_EQ(0, listed.exit_code);
        EXPECT_NE(std::string::npos, listed.out.find(sjis_line("REC.WAV       :  0 分  2 秒 8000Hz  8bit Monoral")));
        EXPECT_EQ("", listed.err);
        EXPECT_EQ(sound, read_file(path("REC.WAV")));
        DeleteFileW(wpath("OUT.WAV").c_str());
    }
}

} // namespace
