// How an output takes its name when others share the folder: a neighbour's
// lock on the folder holds neither a run nor its ending, runs of ours to one
// output never fail each other, a new name is linked in without any hidden
// name, and an append-only folder takes a new name.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "expected_screens.h"
#include "hidden_copies.h"
#include "loop_image.h"
#include "run_as_user.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

std::string source_bytes(uint32_t count, uint32_t seed = 3)
{
    return wav_file(consistent_header(8000, 8, 1, count), count, seed);
}

// A source whose only fault is a riff_size one too large, and its repair.
std::string corrupt_source(uint32_t count)
{
    HeaderFields h = consistent_header(8000, 8, 1, count);
    h.riff_size += 1;
    return wav_file(h, count, 11);
}

std::string repaired(uint32_t count)
{
    return wav_file(consistent_header(8000, 8, 1, count), count, 11);
}

bool drop_to_other_user()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(other_user_id) == 0 && ::setuid(other_user_id) == 0;
}

// A shared lock on the folder, as `flock -s DIR sleep 600` takes it: held by
// another user where the tests run as root, until the object goes.
class NeighboursLock {
public:
    explicit NeighboursLock(const std::string& dir)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (::geteuid() == 0 && !drop_to_other_user())
                _exit(1);
            int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || ::flock(fd, LOCK_SH) != 0)
                _exit(1);
            (void)!::write(ready[1], "1", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~NeighboursLock()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    NeighboursLock(const NeighboursLock&) = delete;
    NeighboursLock& operator=(const NeighboursLock&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// A folder that another user may read, below one that user may enter.
struct SharedFolder {
    TempDir base;
    std::string dir;
    SharedFolder()
    {
        ::chmod(base.path().c_str(), 0755);
        dir = base.file("shared");
        ::mkdir(dir.c_str(), 0755);
    }
};

struct LockCase {
    const char* name;
    bool repair;      // fmtmend on X.WAV, else slicepcm S.WAV O.WAV 0
    bool older_there; // an older output stands at the name
};

void PrintTo(const LockCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlicepcmNeighboursLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(SlicepcmNeighboursLock, NeverHoldsARun)
{
    const LockCase& c = GetParam();
    SharedFolder folder;
    const std::string& dir = folder.dir;
    const std::string output = dir + (c.repair ? "/X.WA_" : "/O.WAV");
    const std::string expected = c.repair ? repaired(50000) : source_bytes(50000);
    write_file(dir + (c.repair ? "/X.WAV" : "/S.WAV"), c.repair ? corrupt_source(50000) : source_bytes(50000));
    if (c.older_there)
        write_file(output, "older output");
    NeighboursLock lock(dir);
    ASSERT_TRUE(lock.held()) << "the neighbour could not lock the folder";

    RunOptions options;
    options.cwd = dir;
    options.timeout_seconds = 30;
    RunResult r;
    if (c.repair) {
        options.stdin_data = "y\n";
        r = run_program(program_path("fmtmend"), {"X.WAV"}, options);
    } else {
        r = run_program(program_path("slicepcm"), {"S.WAV", "O.WAV", "0"}, options);
    }
    ASSERT_FALSE(r.timed_out) << "the run waited for the neighbour's lock";
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(read_file(output) == expected);
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlicepcmNeighboursLock,
                         ::testing::Values(LockCase{"CutToANewName", false, false},
                                           LockCase{"CutOverAnOlderOutput", false, true},
                                           LockCase{"RepairToANewName", true, false},
                                           LockCase{"RepairOverAnOlderCopy", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ending signals and Ctrl-C, sent the moment the run makes its hidden
// name to replace the older output (inotify's word), with the neighbour's
// lock held: the run ends at once by that signal (or has just succeeded),
// leaving no hidden name and either the older output or the whole new one.
struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlicepcmNeighboursLockAndSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SlicepcmNeighboursLockAndSignal, NeverHoldsBackTheEnding)
{
    const int signal_number = GetParam().number;
    SharedFolder folder;
    const std::string& dir = folder.dir;
    const std::string source = source_bytes(200000);
    write_file(dir + "/S.WAV", source);
    write_file(dir + "/O.WAV", "older output");
    NeighboursLock lock(dir);
    ASSERT_TRUE(lock.held()) << "the neighbour could not lock the folder";
    int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);

    RunOptions options;
    options.cwd = dir;
    const pid_t pid = start_program(program_path("slicepcm"), {"S.WAV", "O.WAV", "0"}, options);
    ASSERT_GT(pid, 0);
    bool sent = false;
    alignas(struct inotify_event) char events[4096];
    while (!sent) {
        ssize_t n = ::read(watch, events, sizeof events);
        if (n <= 0)
            break;
        for (char* p = events; p < events + n && !sent;) {
            auto* event = reinterpret_cast<struct inotify_event*>(p);
            p += sizeof *event + event->len;
            if (event->len > 0 && std::strncmp(event->name, ".wavesuite-", 11) == 0) {
                ::kill(pid, signal_number);
                sent = true;
            }
        }
    }
    ::close(watch);
    ASSERT_TRUE(sent);

    // Waited on for at most 20 seconds: a run held by the lock never ends.
    int status = 0;
    pid_t ended = 0;
    for (int tenth = 0; tenth < 200 && ended == 0; ++tenth) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            ::usleep(100000);
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the run did not end at the signal";
    }
    if (WIFSIGNALED(status))
        EXPECT_EQ(signal_number, WTERMSIG(status));
    else
        EXPECT_EQ(0, WEXITSTATUS(status)) << "neither ended by the signal nor succeeded";
    const std::string now = read_file(dir + "/O.WAV");
    EXPECT_TRUE(now == "older output" || now == source) << "the output is neither the older one nor whole";
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
}

INSTANTIATE_TEST_SUITE_P(Signals, SlicepcmNeighboursLockAndSignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"CtrlC", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// Many cuts to one output at once, each with standard output and standard
// error in a file of its own; their exit statuses as waitpid gives them.
// The runs are started together: each waits on one pipe that is closed once
// all are there.
std::vector<int> cuts_at_once(const std::string& dir, const std::string& logs, int count, bool as_other_user)
{
    const std::string program = program_path("slicepcm");
    std::vector<std::string> log_names;
    for (int i = 0; i < count; ++i)
        log_names.push_back(logs + "/" + std::to_string(i) + ".log");
    const char* argv[] = {program.c_str(), "S.WAV", "O.WAV", "0", nullptr};
    int results[2];
    if (::pipe(results) != 0)
        return {};
    pid_t conductor = ::fork();
    if (conductor == 0) {
        ::close(results[0]);
        if ((as_other_user && !drop_to_other_user()) || ::chdir(dir.c_str()) != 0)
            _exit(1);
        int start[2];
        if (::pipe(start) != 0)
            _exit(1);
        std::vector<pid_t> runs(static_cast<std::size_t>(count), -1);
        for (int i = 0; i < count; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(start[1]);
                int log = ::open(log_names[static_cast<std::size_t>(i)].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                int null = ::open("/dev/null", O_RDONLY);
                if (log < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
                    _exit(120);
                char byte;
                (void)!::read(start[0], &byte, 1);
                ::close(start[0]);
                ::execv(argv[0], const_cast<char* const*>(argv));
                _exit(121);
            }
            runs[static_cast<std::size_t>(i)] = pid;
        }
        ::close(start[0]);
        ::close(start[1]);
        for (pid_t pid : runs) {
            int status = -1;
            if (pid > 0)
                ::waitpid(pid, &status, 0);
            (void)!::write(results[1], &status, sizeof status);
        }
        _exit(0);
    }
    ::close(results[1]);
    std::vector<int> statuses;
    int status;
    while (::read(results[0], &status, sizeof status) == static_cast<ssize_t>(sizeof status))
        statuses.push_back(status);
    ::close(results[0]);
    ::waitpid(conductor, nullptr, 0);
    return statuses;
}

struct FolderCase {
    const char* name;
    mode_t mode;
    bool as_other_user; // the runs may then not read the folder when its mode says so
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlicepcmRunsAtOnce : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SlicepcmRunsAtOnce, NeverFailEachOther)
{
    const FolderCase& c = GetParam();
    if (c.as_other_user) {
        const std::string why = other_user_skip_reason("slicepcm", slicepcm_usage_screen(), 20);
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string dir = base.file("outputs");
    const std::string logs = base.file("logs");
    ::mkdir(dir.c_str(), 0755);
    ::mkdir(logs.c_str(), 0777);
    ::chmod(logs.c_str(), 0777);
    const std::string source = source_bytes(300000);
    write_file(dir + "/S.WAV", source);
    if (c.as_other_user)
        hand_to_runner(dir + "/S.WAV");
    ::chmod(dir.c_str(), c.mode);

    constexpr int runs = 130;
    const std::vector<int> statuses = cuts_at_once(dir, logs, runs, c.as_other_user);
    ASSERT_EQ(static_cast<std::size_t>(runs), statuses.size());
    int failed = 0;
    std::string first_failure;
    for (int i = 0; i < runs; ++i) {
        const int status = statuses[static_cast<std::size_t>(i)];
        const std::string said = read_file(logs + "/" + std::to_string(i) + ".log");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !said.empty()) {
            if (failed++ == 0)
                first_failure = "status " + std::to_string(status) + ": " + said;
        }
    }
    EXPECT_EQ(0, failed) << "of " << runs << " runs; the first: " << first_failure;
    EXPECT_TRUE(read_file(dir + "/O.WAV") == source) << "the output is not whole";
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
}

INSTANTIATE_TEST_SUITE_P(Folders, SlicepcmRunsAtOnce,
                         ::testing::Values(FolderCase{"ReadableFolder", 0755, false},
                                           FolderCase{"ReadableFolderAsAnotherUser", 0777, true},
                                           FolderCase{"DropBoxTheRunsMayNotRead", 0733, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every name made in the folder while a run writes a new name, as inotify
// reports them.
std::vector<std::string> names_made_during(const std::string& dir, const std::function<void()>& run)
{
    std::vector<std::string> names;
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
        return {"(no inotify)"};
    run();
    alignas(struct inotify_event) char events[8192];
    for (;;) {
        ssize_t n = ::read(watch, events, sizeof events);
        if (n <= 0)
            break;
        for (char* p = events; p < events + n;) {
            auto* event = reinterpret_cast<struct inotify_event*>(p);
            if (event->len > 0)
                names.emplace_back(event->name);
            p += sizeof *event + event->len;
        }
    }
    ::close(watch);
    return names;
}

TEST(SlicepcmCommit, ANewNameIsLinkedInWithoutAnyHiddenName)
{
    TempDir dir;
    int probe = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the test's file system makes no unnamed files: " << std::strerror(errno);
    ::close(probe);
    write_file(dir.file("S.WAV"), source_bytes(50000));
    write_file(dir.file("X.WAV"), corrupt_source(50000));
    RunOptions options;
    options.cwd = dir.path();

    RunResult cut;
    EXPECT_EQ(std::vector<std::string>{"O.WAV"}, names_made_during(dir.path(), [&] {
                  cut = run_program(program_path("slicepcm"), {"S.WAV", "O.WAV", "0"}, options);
              }));
    EXPECT_EQ(0, cut.exit_code) << cut.err;
    EXPECT_TRUE(read_file(dir.file("O.WAV")) == source_bytes(50000));

    RunResult repair;
    options.stdin_data = "y\n";
    EXPECT_EQ(std::vector<std::string>{"X.WA_"}, names_made_during(dir.path(), [&] {
                  repair = run_program(program_path("fmtmend"), {"X.WAV"}, options);
              }));
    EXPECT_EQ(0, repair.exit_code) << repair.err;
    EXPECT_TRUE(read_file(dir.file("X.WA_")) == repaired(50000));
}

// Killed runs' copies are directories of their own, so a run that replaces
// an older output in a folder without subdirectories (the usual folder of
// recordings) need not read the folder to look for them, where the file
// system's link count of a directory tells its subdirectories; with one
// there, the folder is read and an abandoned copy removed, as ever.
TEST(SlicepcmCommit, AReplacedOutputReadsAFolderOnlyWhereItHasSubdirectories)
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace, which counts the directory reads, is not installed";
    TempDir dir;
    struct statfs fs {};
    ASSERT_EQ(0, ::statfs(dir.path().c_str(), &fs));
    if (fs.f_type != EXT4_SUPER_MAGIC && fs.f_type != XFS_SUPER_MAGIC && fs.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "the test's file system may not count subdirectories in a directory's links";
    write_file(dir.file("S.WAV"), source_bytes(5000));
    RunOptions options;
    options.cwd = dir.path();
    const auto directory_reads = [&] {
        write_file(dir.file("O.WAV"), "older output");
        const std::string trace = dir.file("trace");
        RunResult r = run_program("/usr/bin/strace", {"-f", "-qq", "-o", trace, "-e", "trace=getdents64", "-E",
                                                      "ASAN_OPTIONS=detect_leaks=0", program_path("slicepcm"),
                                                      "S.WAV", "O.WAV", "0"},
                                  options);
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_TRUE(read_file(dir.file("O.WAV")) == source_bytes(5000));
        const std::string calls = read_file(trace);
        ::unlink(trace.c_str());
        return calls.find("getdents64") != std::string::npos;
    };

    EXPECT_FALSE(directory_reads());

    // A copy a killed run left (a process that has ended, of this boot).
    const ThisSystem here = this_system();
    if (here.boot.empty() || here.pid_namespace.empty())
        GTEST_SKIP() << "no boot id or process-id namespace to name the copy by";
    const std::string machine = here.machine.empty() ? "0" : here.machine;
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string abandoned = ".wavesuite-slicepcm-" + machine + "-" + here.boot + "-" + here.pid_namespace + "-" +
                                  std::to_string(ended) + "-0.part";
    ASSERT_EQ(0, ::mkdir(dir.file(abandoned).c_str(), 0700));
    write_file(dir.file(abandoned + "/copy"), "partial copy");

    EXPECT_TRUE(directory_reads());
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir.path()));
}

// An append-only folder takes new entries but lets none go: a new name is
// made there whole (the unnamed file linked in), and an older output there
// is written in place.
TEST(SlicepcmCommit, AnAppendOnlyFolderTakesANewName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "chattr +a needs root";
    LoopImage image("ext4");
    if (!image.usable())
        GTEST_SKIP() << image.why();
    const std::string dir = image.path() + "/log";
    ::mkdir(dir.c_str(), 0755);
    const std::string source = source_bytes(100000);
    write_file(dir + "/S.WAV", source);
    if (::system(("chattr +a " + dir).c_str()) != 0)
        GTEST_SKIP() << "chattr +a was refused";
    RunOptions options;
    options.cwd = dir;

    RunResult fresh = run_program(program_path("slicepcm"), {"S.WAV", "NEW.WAV", "0"}, options);
    EXPECT_EQ(0, fresh.exit_code) << fresh.err;
    EXPECT_EQ("", fresh.out);
    EXPECT_TRUE(read_file(dir + "/NEW.WAV") == source);
    RunResult again = run_program(program_path("slicepcm"), {"/M", "S.WAV", "NEW.WAV", "0"}, options);
    EXPECT_EQ(0, again.exit_code) << again.err;
    EXPECT_EQ(44u, read_file(dir + "/NEW.WAV").size());
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
    ::system(("chattr -a " + dir).c_str());
}

} // namespace
