// How SLICEPCM writes its output when other processes share the directory:
// a name changed under it, a second run to the same output, a run killed
// part way, a FIFO with a process waiting on it, a lease on the source, and
// too little memory.
// Whatever happens, no byte of the source or of any other file changes, and
// an output is either complete or not there.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/inotify.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "deep_path.h"
#include "racing_name.h"
#include "copy_run.h"
#include "lease_holder.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// 8000 bytes per second: a time of 100 is 8000 bytes.
HeaderFields slow_header(uint32_t data_size)
{
    return consistent_header(8000, 8, 1, data_size);
}

// A long source whose data read as zeros, made quickly: sparse, but with a
// zero byte written every 512 KiB, which leaves no hole long enough for the
// copy to skip, so that it reads all of it and takes long enough to be
// interrupted.
void make_long_source(const std::string& path, uint32_t count)
{
    write_file(path, header_bytes(slow_header(count)));
    ASSERT_EQ(0, ::truncate(path.c_str(), 44 + static_cast<off_t>(count)));
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (off_t at = 44; at < 44 + static_cast<off_t>(count); at += 512 << 10)
        ASSERT_EQ(1, ::pwrite(fd, "", 1, at));
    ::close(fd);
}

// An output is complete when it declares the length it has and holds the
// source's data from offset 44 on.
void expect_complete_keep_head(const std::string& output, const std::string& source, uint32_t count)
{
    std::string written = read_file(output);
    ASSERT_EQ(44u + count, written.size());
    HeaderFields h = parse_header_bytes(written);
    EXPECT_EQ(count, h.data_size);
    EXPECT_EQ(count + 36, h.riff_size);
    EXPECT_TRUE(written.substr(44) == source.substr(44, count)) << "wrong sample bytes";
}

int wait_for(pid_t pid, int& signal_number)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SlicepcmWriting, AFlippedOutputNameNeverReachesTheSourceOrAnotherFile)
{
    TempDir dir;
    const std::string source = wav_file(slow_header(200000), 200000, 3);
    write_file(dir.file("SRC.WAV"), source);
    write_file(dir.file("other.wav"), "another file's bytes");
    // A second name for the other file's bytes: the link may be followed
    // and the other name replaced, but the file it stood for is not written.
    ASSERT_EQ(0, ::link(dir.file("other.wav").c_str(), dir.file("other.keep").c_str()));
    const std::string source_inode = inode_of(dir.file("SRC.WAV"));

    int runs = 0;
    {
        NameFlipper flipper(dir.file("OUT.WAV"), {"SRC.WAV", "other.wav"});
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (; runs < 60 && std::chrono::steady_clock::now() < until; ++runs) {
            RunOptions options;
            options.cwd = dir.path();
            RunResult r = run_program(program_path("slicepcm"), {"/M", "SRC.WAV", "OUT.WAV", "100"}, options);
            ASSERT_EQ(0, r.signal);
            ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
            ASSERT_EQ(source_inode, inode_of(dir.file("SRC.WAV")));
            ASSERT_TRUE(read_file(dir.file("SRC.WAV")) == source) << "the source changed in run " << runs;
            ASSERT_EQ("another file's bytes", read_file(dir.file("other.keep")));
        }
    }
    EXPECT_GT(runs, 10);
    ::unlink(dir.file("OUT.WAV").c_str());
    EXPECT_EQ(std::vector<std::string>{},
              unexpected_entries(dir.path(), {"SRC.WAV", "other.wav", "other.keep"}));
}

TEST(SlicepcmWriting, RunsToOneOutputAtOnceEachLeaveACompleteOutput)
{
    TempDir dir;
    const std::string source = wav_file(slow_header(4000000), 4000000, 5);
    write_file(dir.file("SRC.WAV"), source);
    const std::vector<uint32_t> times = {100, 2000, 30000, 49000};
    for (int round = 0; round < 5; ++round) {
        std::vector<std::future<RunResult>> runs;
        for (uint32_t time : times)
            runs.push_back(std::async(std::launch::async, [&dir, time] {
                RunOptions options;
                options.cwd = dir.path();
                return run_program(program_path("slicepcm"), {"/M", "SRC.WAV", "OUT.WAV", std::to_string(time)},
                                   options);
            }));
        for (auto& run : runs) {
            RunResult r = run.get();
            EXPECT_EQ(0, r.exit_code);
            EXPECT_EQ("", r.out) << r.err;
        }
        // The last rename wins: the output is one of the four, whole.
        const HeaderFields h = parse_header_bytes(read_file(dir.file("OUT.WAV")));
        ASSERT_TRUE(std::find(times.begin(), times.end(), h.data_size / 80) != times.end()) << h.data_size;
        expect_complete_keep_head(dir.file("OUT.WAV"), source, h.data_size);
        EXPECT_EQ(std::vector<std::string>{}, unexpected_entries(dir.path(), {"SRC.WAV", "OUT.WAV"}));
    }
}

TEST(SlicepcmWriting, AKilledCopyLeavesTheOutputNameAsItWas)
{
    TempDir dir;
    const uint32_t count = 256u << 20;
    ASSERT_NO_FATAL_FAILURE(make_long_source(dir.file("SRC.WAV"), count));
    const std::string time = std::to_string(count / 80);
    const off_t complete_size = 44 + static_cast<off_t>(count / 80 * 80);
    const auto output_size = [&] {
        struct stat st {};
        return ::stat(dir.file("OUT.WAV").c_str(), &st) == 0 ? st.st_size : -1;
    };

    RunOptions in_dir;
    in_dir.cwd = dir.path();
    int killed = 0;
    for (int signal_number : {SIGTERM, SIGKILL, SIGHUP, SIGXCPU})
        for (int delay_ms : {5, 40, 120})
            for (bool older : {false, true}) {
                SCOPED_TRACE(std::to_string(signal_number) + " after " + std::to_string(delay_ms) + " ms" +
                             (older ? ", with an older output" : ""));
                ::unlink(dir.file("OUT.WAV").c_str());
                if (older)
                    write_file(dir.file("OUT.WAV"), "older output");
                pid_t pid = start_program(program_path("slicepcm"), {"/M", "SRC.WAV", "OUT.WAV", time}, in_dir);
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                ::kill(pid, signal_number);
                int ended_by = 0;
                int code = wait_for(pid, ended_by);
                if (ended_by != 0) {
                    EXPECT_EQ(signal_number, ended_by); // it dies by the signal it was sent
                    // Killed before the rename, the name is as it was; a
                    // signal that came after it finds the output complete.
                    if (output_size() != complete_size) {
                        ++killed;
                        if (older)
                            EXPECT_EQ("older output", read_at(dir.path(), "OUT.WAV", 64));
                        else
                            EXPECT_FALSE(file_exists(dir.file("OUT.WAV")));
                    }
                } else {
                    EXPECT_EQ(0, code);
                    EXPECT_EQ(complete_size, output_size());
                }
                EXPECT_EQ(std::vector<std::string>{}, unexpected_entries(dir.path(), {"SRC.WAV", "OUT.WAV"}));
            }
    EXPECT_GT(killed, 0) << "no run was killed before it ended";
}

// `mv SRC.WAV OUT.WAV` while a long cut reads the source: the output name has
// become the source by the time the copy would take it, so the run refuses,
// and the file that was the source keeps its inode and bytes under its new
// name. The rename comes once the copy has read the source a few times,
// long before the last of its 256 MiB.
TEST(SlicepcmWriting, ASourceRenamedOntoTheOutputNameDuringTheCopyIsNotReplaced)
{
    TempDir dir;
    const uint32_t count = 256u << 20;
    const std::string header = header_bytes(slow_header(count));
    ASSERT_NO_FATAL_FAILURE(make_long_source(dir.file("SRC.WAV"), count));
    const std::string source_inode = inode_of(dir.file("SRC.WAV"));

    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.file("SRC.WAV").c_str(), IN_ACCESS), 0);
    RunOptions options;
    options.cwd = dir.path();
    options.timeout_seconds = 60;
    auto run = std::async(std::launch::async, [&] {
        return run_program(program_path("slicepcm"), {"/F", "SRC.WAV", "OUT.WAV", "5"}, options);
    });
    ASSERT_TRUE(wait_for_reads(watch, 3)) << "the source was not read";
    ASSERT_EQ(0, ::rename(dir.file("SRC.WAV").c_str(), dir.file("OUT.WAV").c_str()));
    RunResult r = run.get();
    ::close(watch);

    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("エラーが発生しました."), r.out);
    EXPECT_EQ(0u, r.err.rfind("OUT.WAV: ", 0)) << r.err;
    EXPECT_EQ(source_inode, inode_of(dir.file("OUT.WAV")));
    struct stat st {};
    ASSERT_EQ(0, ::stat(dir.file("OUT.WAV").c_str(), &st));
    EXPECT_EQ(44 + static_cast<off_t>(count), st.st_size);
    EXPECT_EQ(header, read_at(dir.path(), "OUT.WAV", 44));
    // The data of the sparse source still read as zeros, here in the middle.
    int fd = ::open(dir.file("OUT.WAV").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string middle(4096, 'x');
    EXPECT_EQ(4096, ::pread(fd, middle.data(), middle.size(), 44 + count / 2));
    ::close(fd);
    EXPECT_EQ(std::string(4096, '\0'), middle);
    EXPECT_EQ(std::vector<std::string>{}, unexpected_entries(dir.path(), {"OUT.WAV"}));
}

// A process that opens the FIFO and stays blocked until someone opens its
// other end.
pid_t block_on_fifo(const std::string& fifo, int flags)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(fifo.c_str(), flags);
        _exit(fd >= 0 ? 0 : 1);
    }
    return pid;
}

bool still_waiting(pid_t pid)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

void release(const std::string& fifo, pid_t pid, int other_end)
{
    int fd = ::open(fifo.c_str(), other_end | O_NONBLOCK);
    ::waitpid(pid, nullptr, 0);
    if (fd >= 0)
        ::close(fd);
}

TEST(SlicepcmWriting, AFifoIsNeverOpenedSoItsPeerStaysBlocked)
{
    TempDir dir;
    write_file(dir.file("a.wav"), wav_file(slow_header(1000), 1000));
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.wav").c_str(), 0666));
    RunOptions options;
    options.cwd = dir.path();

    // A reader waiting for a writer on the output's name.
    pid_t reader = block_on_fifo(dir.file("fifo.wav"), O_RDONLY);
    RunResult r = run_program(program_path("slicepcm"), {"/M", "a.wav", "fifo.wav", "5"}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("エラーが発生しました."), r.out);
    EXPECT_TRUE(still_waiting(reader));
    release(dir.file("fifo.wav"), reader, O_RDWR);

    // A writer waiting for a reader on the source's name.
    pid_t writer = block_on_fifo(dir.file("fifo.wav"), O_WRONLY);
    r = run_program(program_path("slicepcm"), {"/M", "fifo.wav", "b.wav", "5"}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("ファイルがありません."), r.out);
    EXPECT_TRUE(still_waiting(writer));
    release(dir.file("fifo.wav"), writer, O_RDONLY);
    EXPECT_FALSE(file_exists(dir.file("b.wav")));
}

// The source's owner holds a write lease on it: the run's open does not
// wait for the holder, or for the system to break the lease, but refuses the
// source at once (the cutter's message for a source it cannot open), and
// the holder keeps its lease.
TEST(SlicepcmWriting, ALeaseOnTheSourceRefusesItAtOnce)
{
    TempDir dir;
    write_file(dir.file("a.wav"), wav_file(slow_header(1000), 1000));
    LeaseHolder holder(dir.file("a.wav"));
    if (!holder.failure().empty())
        GTEST_SKIP() << holder.failure();
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = run_program(program_path("slicepcm"), {"/B", "a.wav", "b.wav", "5"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("ファイルがありません."), r.out);
    EXPECT_TRUE(holder.holding());
    EXPECT_EQ(std::vector<std::string>{}, unexpected_entries(dir.path(), {"a.wav"}));
}

TEST(SlicepcmWriting, TooLittleMemoryIsReportedNeverAnAbort)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here allows";
#else
    TempDir dir;
    const std::string source = wav_file(slow_header(100000), 100000, 9);
    write_file(dir.file("a.wav"), source);
    const std::string no_buffer = sjis_line("バッファの確保に失敗しました.");
    int reported = 0, succeeded = 0;
    // From too little to start at all up to enough for every buffer.
    for (long limit = 1L << 20; limit <= 48L << 20; limit += 256L << 10) {
        SCOPED_TRACE(std::to_string(limit) + " bytes of address space");
        ::unlink(dir.file("b.wav").c_str());
        RunOptions options;
        options.cwd = dir.path();
        options.address_space_limit = limit;
        RunResult r = run_program(program_path("slicepcm"), {"/M", "a.wav", "b.wav", "100"}, options);
        ASSERT_EQ(0, r.signal) << r.err;
        // 127: the system could not even start the program.
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 127) << r.exit_code;
        if (r.exit_code == 1) {
            EXPECT_EQ(no_buffer, r.out);
            EXPECT_FALSE(file_exists(dir.file("b.wav")));
            ++reported;
        } else if (r.exit_code == 0) {
            expect_complete_keep_head(dir.file("b.wav"), source, 8000);
            ++succeeded;
        }
        ASSERT_TRUE(read_file(dir.file("a.wav")) == source);
    }
    EXPECT_GT(succeeded, 0);
#endif
}

} // namespace
