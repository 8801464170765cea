// How FMTMEND writes its repaired copy when other processes share the
// directory: the copy's name changed under it, two repairs at once, a FIFO
// with a process waiting on it (at the name, or swapped in as the program
// looks), a lease on the source, another file put at the source's name
// during the dialogue, and too little memory. No byte of the source or of any other file changes, and a
// copy is either complete or not there.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "deep_path.h"
#include "fault_line.h"
#include "fifo_swap.h"
#include "lease_holder.h"
#include "racing_name.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

// A source whose only fault is a riff_size one too large.
std::string corrupt_source(uint32_t data_size)
{
    HeaderFields h = consistent_header(8000, 8, 1, data_size);
    h.riff_size += 1;
    return wav_file(h, data_size, 11);
}

RunResult repair(const std::string& dir, const std::string& name, RunOptions options = {})
{
    options.cwd = dir;
    options.stdin_data = "y\n";
    return run_program(program_path("fmtmend"), {name}, options);
}

void expect_complete_copy(const std::string& copy, const std::string& source)
{
    std::string written = read_file(copy);
    ASSERT_EQ(source.size(), written.size());
    HeaderFields h = parse_header_bytes(written);
    EXPECT_EQ(written.size() - 8, h.riff_size);
    EXPECT_EQ(written.size() - 44, h.data_size);
    EXPECT_TRUE(written.substr(44) == source.substr(44)) << "wrong sample bytes";
}

TEST(FmtmendWriting, AFlippedCopyNameNeverReachesTheSourceOrAnotherFile)
{
    TempDir dir;
    const std::string source = corrupt_source(100000);
    write_file(dir.file("X.WAV"), source);
    write_file(dir.file("other.wav"), "another file's bytes");
    ASSERT_EQ(0, ::link(dir.file("other.wav").c_str(), dir.file("other.keep").c_str()));
    const std::string source_inode = inode_of(dir.file("X.WAV"));

    int runs = 0;
    {
        NameFlipper flipper(dir.file("X.WA_"), {"X.WAV", "other.wav"});
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (; runs < 60 && std::chrono::steady_clock::now() < until; ++runs) {
            RunResult r = repair(dir.path(), "X.WAV");
            ASSERT_EQ(0, r.signal);
            ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
            ASSERT_EQ(source_inode, inode_of(dir.file("X.WAV")));
            ASSERT_TRUE(read_file(dir.file("X.WAV")) == source) << "the source changed in run " << runs;
            ASSERT_EQ("another file's bytes", read_file(dir.file("other.keep")));
        }
    }
    EXPECT_GT(runs, 10);
    ::unlink(dir.file("X.WA_").c_str());
    EXPECT_EQ(std::vector<std::string>{}, unexpected_entries(dir.path(), {"X.WAV", "other.wav", "other.keep"}));
}

TEST(FmtmendWriting, TwoRepairsAtOnceEachLeaveACompleteCopy)
{
    TempDir dir;
    const std::string source = corrupt_source(4000000);
    write_file(dir.file("X.WAV"), source);
    for (int round = 0; round < 5; ++round) {
        auto first = std::async(std::launch::async, [&] { return repair(dir.path(), "X.WAV"); });
        RunResult second = repair(dir.path(), "X.WAV");
        EXPECT_EQ(0, first.get().exit_code);
        EXPECT_EQ(0, second.exit_code);
        expect_complete_copy(dir.file("X.WA_"), source);
        EXPECT_EQ(std::vector<std::string>{}, unexpected_entries(dir.path(), {"X.WAV", "X.WA_"}));
    }
}

TEST(FmtmendWriting, AFifoAsTheSourceIsNeverOpened)
{
    TempDir dir;
    ASSERT_EQ(0, ::mkfifo(dir.file("X.WAV").c_str(), 0666));
    // A writer waiting for a reader.
    pid_t writer = ::fork();
    if (writer == 0)
        _exit(::open(dir.file("X.WAV").c_str(), O_WRONLY) >= 0 ? 0 : 1);
    RunResult r = repair(dir.path(), "X.WAV");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("エラーが発生しました."), r.out);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, ::waitpid(writer, nullptr, WNOHANG)) << "the writer was let through";
    int reader = ::open(dir.file("X.WAV").c_str(), O_RDONLY | O_NONBLOCK);
    ::waitpid(writer, nullptr, 0);
    ::close(reader);
}

TEST(FmtmendWriting, AFifoSwappedInAsTheSourceIsLookedAtIsNeverRead)
{
    // The name changes between a sound file and a FIFO with a writer waiting
    // on it all the time the runs look at it and open it. A FIFO found at
    // the name is refused unopened; one renamed in at the very moment of the
    // open is opened without waiting and closed unread, which lets the
    // writer go on. Each run takes the file (its verdict) or refuses the
    // FIFO, and none reads a byte the writer put into the FIFO (a header of
    // its own, which a run that read it would judge).
    TempDir dir;
    const std::string fifo_header = header_bytes(consistent_header(11025, 8, 1, 2000));
    FifoSwapper swapper(dir.path(), "X.WAV", wav_file(consistent_header(8000, 8, 1, 1000), 1000, 3), fifo_header);
    const std::string took_the_file = sjis_line("このファイルは正常です.");
    const std::string refused = sjis_line("エラーが発生しました.");
    const std::string refused_why = fault_line("X.WAV", reason_not_regular);
    RunOptions options;
    options.cwd = dir.path();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0, files = 0, fifos = 0;
    while (runs < 2000 && std::chrono::steady_clock::now() < end) {
        RunResult r = run_program(program_path("fmtmend"), {"X.WAV"}, options);
        ++runs;
        if (r.exit_code == 0 && r.out == took_the_file && r.err.empty())
            ++files;
        else if (r.exit_code == 1 && r.out == refused && r.err == refused_why)
            ++fifos;
        else
            FAIL() << "run " << runs << ": exit " << r.exit_code << ", signal " << r.signal << ", out " << r.out
                   << ", err " << r.err;
    }
    swapper.stop();
    EXPECT_EQ(0, swapper.bytes_taken()) << "of " << swapper.releases() << " writes into the FIFO";
    RecordProperty("runs", runs);
    RecordProperty("files", files);
    RecordProperty("fifos", fifos);
    RecordProperty("writer_released", static_cast<int>(swapper.releases()));
}

TEST(FmtmendWriting, ALeaseOnTheSourceRefusesItAtOnce)
{
    // The file's owner holds a write lease: the run's open does not wait
    // for the holder, or for the system to break the lease, but refuses the
    // file with the system's reason, and the holder keeps its lease.
    TempDir dir;
    write_file(dir.file("X.WAV"), corrupt_source(1000));
    LeaseHolder holder(dir.file("X.WAV"));
    if (!holder.failure().empty())
        GTEST_SKIP() << holder.failure();
    RunResult r = repair(dir.path(), "X.WAV");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(sjis_line("エラーが発生しました."), r.out);
    EXPECT_EQ(fault_line("X.WAV", reason_cannot_open(EWOULDBLOCK)), r.err);
    EXPECT_TRUE(holder.holding());
    EXPECT_EQ(std::vector<std::string>{}, unexpected_entries(dir.path(), {"X.WAV"}));
}

TEST(FmtmendWriting, AnotherFileAtTheSourcesNameDuringTheDialogueChangesNothingOfTheCopy)
{
    // The run has opened X.WAV and waits at its question; meanwhile a
    // shorter file takes the name. The copy is the opened file's, whole,
    // with the length it has itself.
    TempDir dir;
    const std::string source = corrupt_source(200000);
    write_file(dir.file("X.WAV"), source);
    write_file(dir.file("short"), corrupt_source(10000));
    const std::string question = sjis("更新しますか？ (y/else): ");
    RunOptions options;
    options.cwd = dir.path();
    options.answer_after_output = question;
    options.before_answer = [&] { ASSERT_EQ(0, ::rename(dir.file("short").c_str(), dir.file("X.WAV").c_str())); };
    options.answer = "y\n";
    RunResult r = run_program(program_path("fmtmend"), {"X.WAV"}, options);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(0u, r.out.find(sjis_lines({"このファイルは不正です.", ""}) + question)) << r.out;
    expect_complete_copy(dir.file("X.WA_"), source);
    EXPECT_EQ(corrupt_source(10000), read_file(dir.file("X.WAV")));
}

TEST(FmtmendWriting, TooLittleMemoryIsReportedNeverAnAbort)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here allows";
#else
    TempDir dir;
    const std::string source = corrupt_source(100000);
    write_file(dir.file("X.WAV"), source);
    const std::string no_buffer = sjis_line("バッファの確保に失敗しました.");
    int succeeded = 0;
    for (long limit = 1L << 20; limit <= 48L << 20; limit += 256L << 10) {
        SCOPED_TRACE(std::to_string(limit) + " bytes of address space");
        ::unlink(dir.file("X.WA_").c_str());
        RunOptions options;
        options.address_space_limit = limit;
        RunResult r = repair(dir.path(), "X.WAV", options);
        ASSERT_EQ(0, r.signal) << r.err;
        // 127: the system could not even start the program.
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 127) << r.exit_code;
        if (r.exit_code == 1) {
            ASSERT_GE(r.out.size(), no_buffer.size());
            EXPECT_EQ(no_buffer, r.out.substr(r.out.size() - no_buffer.size()));
            EXPECT_FALSE(file_exists(dir.file("X.WA_")));
        } else if (r.exit_code == 0) {
            expect_complete_copy(dir.file("X.WA_"), source);
            ++succeeded;
        }
        ASSERT_TRUE(read_file(dir.file("X.WAV")) == source);
    }
    EXPECT_GT(succeeded, 0);
#endif
}

} // namespace
