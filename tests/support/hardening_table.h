// The skeleton every program's table of hostile inputs and faults shares:
// what a row says about its run, how that run is wired, the row's directory,
// and the rules each run is held to. Each program adds what its outputs must
// hold.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "run_as_user.h"
#include "run_outcome.h"
#include "run_program.h"
#include "temp_dir.h"
#include "tree_snapshot.h"
#include "wav_fixture.h"

constexpr int row_timeout_seconds = 10;

enum class Runner {
    plain,
    // As uid 65534 where the tests run as root, so that permissions hold;
    // as the tests' own user otherwise.
    other_user,
    // Standard output on a pipe whose reader has gone before the start.
    pipe_without_reader,
    // Standard output on /dev/full and standard error closed.
    full_without_stderr,
    // Standard input opened on stdin_path.
    stdin_from_path,
    // With the file-mode creation mask set to umask.
    masked,
    // Under the file-size limit of options.file_size_limit as a shell's
    // `ulimit -f` sets it: SIGXFSZ left at its default, which ends a
    // process that does not ignore it.
    shell_size_limit,
    // The keys are sent, then Ctrl-C once break_after is on the screen;
    // standard input stays open, so the program is waiting for more.
    break_at_prompt,
};

struct HardeningRow {
    std::string name;
    std::function<void(const std::string& dir)> setup;
    std::vector<std::string> args;
    std::optional<std::string> keys; // nullopt: standard input at its end (/dev/null)
    int exit_code = 1;
    std::string out;
    std::string err;
    std::vector<std::string> absent; // names outside the row's directory that must not appear
    std::string stdin_path;
    int stdin_flags = O_RDONLY;
    mode_t umask = 022;              // for the runners other than plain and other_user
    std::string break_after;
    Runner runner = Runner::plain;
    RunOptions options;
};

// Which standard streams a row appends to a file: `>> file`, `2>> file`, or
// `>> file 2>&1`.
enum class StreamsOn { stdout_only, stderr_only, both };

// Puts the row's streams on the file. A stream on the file gets nothing, so
// the message line goes to the other stream where that one is safe, and
// nowhere where both are on the file.
inline void put_streams_on(HardeningRow& row, const char* file, StreamsOn on, const std::string& message_line)
{
    row.out = on == StreamsOn::stderr_only ? message_line : "";
    row.err = on == StreamsOn::stdout_only ? message_line : "";
    if (on != StreamsOn::stderr_only) {
        row.options.stdout_path = file;
        row.options.stdout_append = true;
    }
    if (on == StreamsOn::stderr_only)
        row.options.stderr_path = file;
    row.options.stderr_to_stdout = on == StreamsOn::both;
}

// The row with its streams on the file and all that it writes kept off it:
// the whole of it goes to the other stream where that one is safe, nowhere
// where both are on the file.
template <typename RowType>
RowType with_streams_on(RowType row, const char* file, StreamsOn on)
{
    const std::string written = row.out + row.err;
    put_streams_on(row, file, on, "");
    row.out = on == StreamsOn::stderr_only ? written : "";
    row.err = on == StreamsOn::stdout_only ? written : "";
    return row;
}

// The row's runner, in the terms of run_program.
inline RunOptions options_for(const HardeningRow& row, const std::string& dir)
{
    RunOptions o = row.options;
    o.cwd = dir;
    o.stdin_data = row.keys;
    o.timeout_seconds = row_timeout_seconds;
    if (row.runner != Runner::plain && row.runner != Runner::other_user)
        o.umask = static_cast<int>(row.umask);
    switch (row.runner) {
    case Runner::plain:
    case Runner::other_user:
    case Runner::masked:
        break;
    case Runner::pipe_without_reader:
        o.stdin_data.reset();
        o.stdout_reader_gone = true;
        break;
    case Runner::full_without_stderr:
        o.stdin_data.reset();
        o.stdout_path = "/dev/full";
        o.close_stderr = true;
        break;
    case Runner::stdin_from_path:
        o.stdin_data.reset();
        o.stdin_path = row.stdin_path;
        o.stdin_flags = row.stdin_flags;
        break;
    case Runner::shell_size_limit:
        o.sigxfsz_default = true;
        break;
    case Runner::break_at_prompt:
        o.keep_stdin_open = true;
        o.signal_after_output = row.break_after;
        o.signal_to_send = SIGINT;
        break;
    }
    return o;
}

// The table's fixture: each row runs in a directory of its own, which the
// other user may reach and write in.
template <class Row>
class HardeningTable : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, ::chmod(base.path().c_str(), 0755));
        ASSERT_EQ(0, ::mkdir(dir.c_str(), 0777));
        ASSERT_EQ(0, ::chmod(dir.c_str(), 0777));
    }

    // A closed directory would keep its files from being removed.
    void TearDown() override { ::chmod((dir + "/locked").c_str(), 0755); }

    RunResult run(const std::string& program, const Row& row)
    {
        const RunOptions options = options_for(row, dir);
        if (row.runner == Runner::other_user && ::geteuid() == 0)
            return run_program_as_other_user(program_path(program), row.args, options);
        return run_program(program_path(program), row.args, options);
    }

    // Runs the row and holds it to the rules of every table: the exit code
    // is one of own_codes or the failed-write report's number, never a signal
    // or a hang; the streams are as the row says; no name of `absent`
    // appears; and once check_output has taken the program's own output out
    // of `after` (and checked it against the files as they were), everything
    // in the directory is as it was before the run.
    void run_row(const std::string& program, const std::string& usage_screen, std::initializer_list<int> own_codes,
                 const std::function<void(const Row&, const Snapshot& before, Snapshot& after)>& check_output)
    {
        const Row& row = this->GetParam();
        if (row.runner == Runner::other_user && ::geteuid() == 0) {
            const std::string why = other_user_skip_reason(program, usage_screen, row_timeout_seconds);
            if (!why.empty())
                GTEST_SKIP() << why;
        }
        for (const std::string& path : row.absent)
            ASSERT_FALSE(file_exists(path)) << path << " is there before the run";
        row.setup(dir);
        const Snapshot before = snapshot(dir);

        RunResult r = run(program, row);

        expect_outcome(r, row.exit_code, row.out, row.err, own_codes, row.runner != Runner::full_without_stderr);
        for (const std::string& path : row.absent)
            EXPECT_FALSE(file_exists(path)) << path;

        Snapshot after = snapshot(dir);
        check_output(row, before, after);
        if (this->HasFatalFailure())
            return;
        // Everything else, the source above all, is as it was, and nothing
        // new has appeared.
        EXPECT_EQ(before, after);
    }

    TempDir base;
    std::string dir = base.path() + "/row";
};
