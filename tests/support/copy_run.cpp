#include "copy_run.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

RunResult run_copy(const std::string& dir, const Copy& c)
{
    RunOptions options;
    options.cwd = dir;
    options.timeout_seconds = 120;
    if (c.repair) {
        // Yes to the update, Enter keeps the rate; the end answers no.
        options.stdin_data = "y\n";
        return run_program(program_path("fmtmend"), c.args, options);
    }
    return run_program(program_path("slicepcm"), c.args, options);
}

std::string output_of(const std::string& dir, const Copy& c)
{
    return dir + (c.repair ? "/X.WA_" : "/O.WAV");
}

bool wait_for_reads(int watch, int count)
{
    int reads = 0;
    while (reads < count) {
        struct pollfd p {watch, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1)
            return false;
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            reads += (event->mask & IN_ACCESS) ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    return true;
}
