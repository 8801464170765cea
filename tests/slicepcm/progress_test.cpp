// The progress line of a long copy, as a user at a terminal meets it: a
// copy held up for over a second (stopped, as a slow card would hold it)
// shows the line on standard error, and once the run is over the screen
// holds exactly what it holds after a quick copy. A pipe gets none of it.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "copy_run.h"
#include "pty_session.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "terminal_screen.h"
#include "wav_fixture.h"

namespace {

// Long enough that a copy stopped a few reads in is still far from its end.
constexpr int64_t data_size = int64_t{128} << 20;

// The source's data written out (no holes, which a copy would skip), behind
// the given header.
void make_long_source(const std::string& path, const HeaderFields& h)
{
    std::ofstream out(path, std::ios::binary);
    out << header_bytes(h);
    const std::string block(1 << 20, 'a');
    for (int64_t at = 0; at < data_size; at += static_cast<int64_t>(block.size()))
        out << block;
}

// Where the process has the file open for reading, how far it has read;
// -1 where it does not hold it.
long long read_position(pid_t pid, const std::string& path)
{
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real))
        return -1;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir)
        return -1;
    long long position = -1;
    while (struct dirent* entry = ::readdir(dir)) {
        char target[PATH_MAX];
        const std::string link = fds + "/" + entry->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != real)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
        std::string key;
        long long value = -1;
        while (info >> key >> value)
            if (key == "pos:")
                position = value;
    }
    ::closedir(dir);
    return position;
}

bool stopped(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// Holds the copy up for over a second once it has read a few blocks of the
// source, as slow media would; false when the copy had read all of the
// source by then, and could not be held up mid-way.
bool hold_up_mid_copy(pid_t pid, int watch, const std::string& source)
{
    if (!wait_for_reads(watch, 4))
        return false;
    ::kill(pid, SIGSTOP);
    while (!stopped(pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long long at = read_position(pid, source);
    const bool mid_way = at >= 0 && at < data_size;
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    ::kill(pid, SIGCONT);
    return mid_way;
}

// After a hold-up, lets the copy go on in short steps until the line is on
// the screen, and stops it there; false when the copy got past its reads
// first.
bool stop_with_line_shown(PtySession& session, const std::string& source)
{
    const pid_t pid = session.pid();
    for (int step = 0; step < 200; ++step) {
        const long long at = read_position(pid, source);
        if (at < 0 || at >= data_size)
            return false;
        if (session.wait_for(sjis("コピー中"), 1))
            return true;
        ::kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(pid, SIGSTOP);
        while (!stopped(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

int watch_reads(const std::string& path)
{
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0)
        ::inotify_add_watch(watch, path.c_str(), IN_ACCESS);
    return watch;
}

std::vector<std::string> final_screen(const PtySession& session)
{
    return screen_rows(session.screen(), ScreenEncoding::shift_jis);
}

HeaderFields long_header()
{
    return consistent_header(44100, 16, 2, static_cast<uint32_t>(data_size));
}

TEST(ProgressLine, ALongCutShowsItOnTheTerminalAndLeavesAnEmptyScreen)
{
    TempDir dir;
    make_long_source(dir.file("S.WAV"), long_header());
    int watch = watch_reads(dir.file("S.WAV"));
    ASSERT_GE(watch, 0);
    PtySession session(program_path("slicepcm"), {"S.WAV", "O.WAV", "100"}, dir.path());
    const bool held_up = hold_up_mid_copy(session.pid(), watch, dir.file("S.WAV"));
    session.finish(60);
    ::close(watch);
    ASSERT_TRUE(session.finished);
    EXPECT_EQ(0, session.exit_code);
    if (!held_up)
        GTEST_SKIP() << "the copy was over before it could be held up";

    // Shown while it ran: the stage, a percentage, the time left.
    EXPECT_NE(std::string::npos, session.screen().find(sjis("コピー中"))) << session.screen();
    EXPECT_NE(std::string::npos, session.screen().find("%"));
    EXPECT_NE(std::string::npos, session.screen().find(sjis("残り")));
    // Gone after it: the cut says nothing on success.
    for (const std::string& row : final_screen(session))
        EXPECT_EQ("", row);
    // One second (100 hundredths) of 176400 bytes cut off its end.
    EXPECT_EQ(static_cast<off_t>(44 + data_size - 176400), [&] {
        struct stat st {};
        ::stat(dir.file("O.WAV").c_str(), &st);
        return st.st_size;
    }());
}

// A run ended by a signal while the line is up (the keyboard break,
// SIGTERM, SIGHUP) erases it first: the shell's prompt then starts on a clean
// row. The new file goes too, as on every ending.
TEST(ProgressLine, ACutEndedBySignalLeavesNoLine)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        make_long_source(dir.file("S.WAV"), long_header());
        int watch = watch_reads(dir.file("S.WAV"));
        ASSERT_GE(watch, 0);
        PtySession session(program_path("slicepcm"), {"S.WAV", "O.WAV", "100"}, dir.path());
        const pid_t pid = session.pid();
        ASSERT_TRUE(wait_for_reads(watch, 4));
        ::close(watch);
        ::kill(pid, SIGSTOP);
        while (!stopped(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        const bool shown = stop_with_line_shown(session, dir.file("S.WAV"));
        // Pending while the copy is stopped, taken at once when it goes on.
        ::kill(pid, signal_number);
        ::kill(pid, SIGCONT);
        session.finish(60);
        ASSERT_TRUE(session.finished);
        if (!shown) {
            EXPECT_TRUE(session.signal == signal_number || session.exit_code == 0);
            GTEST_SKIP() << "the copy got past its reads before the line could be seen";
        }
        EXPECT_EQ(signal_number, session.signal);
        for (const std::string& row : final_screen(session))
            EXPECT_EQ("", row);
        DIR* listing = ::opendir(dir.path().c_str());
        std::vector<std::string> names;
        while (struct dirent* entry = ::readdir(listing))
            if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2)
                names.push_back(entry->d_name);
        ::closedir(listing);
        EXPECT_EQ(std::vector<std::string>{"S.WAV"}, names);
    }
}

// The repair's dialogue stays on the screen as it was, with nothing of the
// line between its texts.
TEST(ProgressLine, ALongRepairLeavesTheScreenOfAQuickOne)
{
    HeaderFields h = long_header();
    h.riff_size += 1;
    const auto repair = [&](bool hold_up, bool& held_up) {
        TempDir dir;
        make_long_source(dir.file("X.WAV"), h);
        int watch = watch_reads(dir.file("X.WAV"));
        PtySession session(program_path("fmtmend"), {"X.WAV"}, dir.path());
        EXPECT_TRUE(session.wait_for(sjis("更新しますか？ (y/else): ")));
        EXPECT_TRUE(session.wait_until_raw());
        session.type("y");
        EXPECT_TRUE(session.wait_for(sjis("周波数は？(現在44100Hz) : ")));
        session.type("\rnn");
        held_up = hold_up && hold_up_mid_copy(session.pid(), watch, dir.file("X.WAV"));
        session.finish(60);
        ::close(watch);
        EXPECT_EQ(0, session.exit_code);
        return std::make_pair(session.screen(), final_screen(session));
    };
    bool held_up = false;
    const auto [quick_bytes, quick] = repair(false, held_up);
    const auto [slow_bytes, slow] = repair(true, held_up);
    if (!held_up)
        GTEST_SKIP() << "the copy was over before it could be held up";
    EXPECT_NE(std::string::npos, slow_bytes.find(sjis("コピー中"))) << slow_bytes;
    EXPECT_EQ(quick, slow);
    EXPECT_NE(std::string::npos, quick_bytes.find(sjis("モノラルデータに変更しますか？")));
}

// Standard error on a pipe: not one byte of the line, however long the
// copy takes.
TEST(ProgressLine, APipeGetsNoneOfIt)
{
    TempDir dir;
    make_long_source(dir.file("S.WAV"), long_header());
    const std::string fifo = dir.file("errors");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int watch = watch_reads(dir.file("S.WAV"));
    RunOptions options;
    options.cwd = dir.path();
    options.stderr_path = fifo;
    pid_t pid = start_program(program_path("slicepcm"), {"S.WAV", "O.WAV", "100"}, options);
    ASSERT_GT(pid, 0);
    const bool held_up = hold_up_mid_copy(pid, watch, dir.file("S.WAV"));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(watch);
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!held_up)
        GTEST_SKIP() << "the copy was over before it could be held up";
    EXPECT_EQ("", received);
}

} // namespace
