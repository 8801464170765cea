// FMTMEND killed by a signal while it waits on the terminal in raw mode: for
// every signal whose default action ends a program, the terminal must be back
// in the mode it had before the run, and the program must still end by that
// signal, so that its parent sees how it ended.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "pty_session.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

struct EndingSignal {
    int number;
    const char* name;
};

std::vector<EndingSignal> ending_signals()
{
    return {
        {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},     {SIGUSR1, "SIGUSR1"},
        {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"},     {SIGVTALRM, "SIGVTALRM"},
        {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},   {SIGABRT, "SIGABRT"},     {SIGPROF, "SIGPROF"},
        {SIGSYS, "SIGSYS"},   {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
        {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"}, {SIGSTKFLT, "SIGSTKFLT"},
        // The real-time signals: the first, one past it, and the last.
        {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 1, "SIGRTMIN+1"}, {SIGRTMAX, "SIGRTMAX"},
    };
}

class FmtmendSignal : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeaderFields source = consistent_header(44100, 16, 2, 2000);
        source.riff_size = 0; // corrupt: the checker offers an update
        bytes = wav_file(source, 2000, 7);
        write_file(dir.file("X.WAV"), bytes);
    }

    std::unique_ptr<PtySession> start_at_update_question()
    {
        auto session = std::make_unique<PtySession>(program_path("fmtmend"), std::vector<std::string>{"X.WAV"},
                                                    dir.path());
        EXPECT_TRUE(session->wait_for(update_question));
        EXPECT_TRUE(session->wait_until_raw());
        return session;
    }

    // Sends the signal, and expects the run to end by it with the terminal's
    // mode as it was before the run and nothing written.
    void expect_ended_by(PtySession& session, int signal_number)
    {
        ASSERT_EQ(0, ::kill(session.pid(), signal_number));
        session.finish();
        EXPECT_FALSE(session.timed_out);
        EXPECT_EQ(-1, session.exit_code);
        EXPECT_EQ(signal_number, session.signal);
        EXPECT_TRUE(same_mode(session.initial_mode(), session.mode_at_end));
        EXPECT_EQ(bytes, read_file(dir.file("X.WAV")));
        EXPECT_FALSE(file_exists(dir.file("X.WA_")));
    }

    TempDir dir;
    std::string bytes;
    const std::string update_question = sjis("更新しますか？ (y/else): ");
    const std::string rate_question = sjis("周波数は？(現在44100Hz) : ");
};

} // namespace

TEST_F(FmtmendSignal, EachEndingSignalAtTheUpdateKeyRestoresTheMode)
{
    for (const EndingSignal& s : ending_signals()) {
        SCOPED_TRACE(s.name);
        auto session = start_at_update_question();
        ASSERT_FALSE(session->finished);
        expect_ended_by(*session, s.number);
    }
}

TEST_F(FmtmendSignal, EndingSignalWhileTheRateLineIsTypedRestoresTheMode)
{
    const EndingSignal some[] = {{SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"}, {SIGALRM, "SIGALRM"}};
    for (const EndingSignal& s : some) {
        SCOPED_TRACE(s.name);
        auto session = start_at_update_question();
        session->type("y");
        ASSERT_TRUE(session->wait_for(rate_question));
        session->type("220");
        ASSERT_TRUE(session->wait_for(rate_question + "220"));
        ASSERT_TRUE(is_raw(session->mode()));
        expect_ended_by(*session, s.number);
    }
}
