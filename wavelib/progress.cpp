#include "progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "console.h"
#include "library_texts.h"
#include "system/files.h"
#include "system/long_writes.h"
#include "system/standard_error.h"
#include "text.h"

namespace wave {

namespace {

using Clock = std::chrono::steady_clock;

// A copy that ends sooner than this shows nothing at all.
constexpr auto quiet_start = std::chrono::seconds(1);
// Often enough to see it move, seldom enough to cost nothing.
constexpr auto redraw_interval = std::chrono::milliseconds(250);
// How much of the output goes to the disk between two looks at the clock:
// about a tenth of a second at the 20 to 40 MB/s of a memory card.
constexpr int64_t write_back_step = int64_t{4} << 20;
// Where the terminal does not say how wide it is.
constexpr int assumed_columns = 80;

struct Progress {
    bool tracking = false;
    Clock::time_point started;
    Clock::time_point stage_started;
    Clock::time_point drawn_at;
    bool syncing = false; // the second stage: the output put on the disk
    int64_t total = 0;
    // How much of the output the copy's own write-out has put on the disk:
    // the disk stage starts there, and its rate counts from there.
    int64_t on_disk = 0;
    int64_t stage_from = 0;
    // The widest line drawn since the last erase, 0 when none is shown.
    std::size_t shown_columns = 0;
};

Progress progress;

void write_to_terminal(const std::string& bytes)
{
    system::write_stderr(bytes.data(), bytes.size());
}

// Sizes up to 4 GiB: in MiB, with a decimal below 100 MiB so that a small
// copy on slow media still moves.
std::string mebibytes(int64_t bytes)
{
    char text[32];
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    if (mib < 100.0)
        std::snprintf(text, sizeof text, "%.1f", mib);
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(mib));
    return text;
}

std::string time_left(int64_t bytes, double bytes_per_second)
{
    if (bytes_per_second <= 0.0)
        return "--:--";
    const auto seconds = static_cast<long long>(static_cast<double>(bytes) / bytes_per_second + 0.5);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string erasing(std::size_t columns)
{
    return "\r" + std::string(columns, ' ') + "\r";
}

void erase()
{
    if (progress.shown_columns == 0)
        return;
    // Blanks over the line and the cursor back at its start: a terminal or
    // console then shows the row as it was, with no escape sequence needed.
    system::set_line_to_erase("", 0);
    write_to_terminal(erasing(progress.shown_columns));
    progress.shown_columns = 0;
}

void draw(int64_t done, bool forced)
{
    const Clock::time_point now = Clock::now();
    if (now - progress.started < quiet_start)
        return;
    if (!forced && progress.shown_columns > 0 && now - progress.drawn_at < redraw_interval)
        return;
    const double seconds = std::chrono::duration<double>(now - progress.stage_started).count();
    const int64_t moved = done - progress.stage_from;
    const double rate = seconds > 0.0 && moved > 0 ? static_cast<double>(moved) / seconds : 0.0;
    const TextEncoding encoding = text_encoding(OutputStream::standard_error);
    const ProgramText stage = progress.syncing ? texts::progress_syncing : texts::progress_copying;
    const std::string line = progress_line(stage, done, progress.total, rate, encoding);
    const std::size_t columns = display_columns(line, encoding);
    const int width = system::standard_error_columns();
    // A line that reaches the last column would wrap, and a wrapped line
    // cannot be erased in place: on a narrow terminal nothing is shown.
    if (columns + 1 >= static_cast<std::size_t>(width > 0 ? width : assumed_columns)) {
        erase();
        return;
    }
    // What the console still holds belongs above the line.
    flush_console();
    std::string bytes = "\r" + line;
    if (columns < progress.shown_columns)
        bytes.append(progress.shown_columns - columns, ' ');
    write_to_terminal(bytes);
    if (columns > progress.shown_columns) {
        progress.shown_columns = columns;
        const std::string erase_bytes = erasing(columns);
        system::set_line_to_erase(erase_bytes.data(), erase_bytes.size());
    }
    progress.drawn_at = now;
}

} // namespace

std::string progress_line(ProgramText stage, int64_t done, int64_t total, double bytes_per_second,
                          TextEncoding encoding)
{
    std::string line(stage.in(encoding));
    if (done < 0)
        return line + "  " + mebibytes(total) + " MiB";
    const int64_t percent = total > 0 ? std::clamp<int64_t>(done * 100 / total, 0, 100) : 100;
    char figures[64];
    std::snprintf(figures, sizeof figures, " %3lld%%  %s/%s MiB  ", static_cast<long long>(percent),
                  mebibytes(done).c_str(), mebibytes(total).c_str());
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f MiB", bytes_per_second / (1024.0 * 1024.0));
    line += figures;
    line += rate;
    line += texts::progress_per_second.in(encoding);
    line += "  ";
    line += texts::progress_time_left.in(encoding);
    line += " ";
    line += time_left(std::max<int64_t>(total - done, 0), bytes_per_second);
    return line;
}

void begin_progress(int64_t total)
{
    progress = {};
    // Asked once per copy: a line only for a person at a terminal, never
    // for a pipe or a file, nor for a standard error the program must keep
    // off.
    progress.tracking = total > 0 && system::standard_error_is_terminal() && !system::standard_error_kept_off();
    progress.started = progress.stage_started = Clock::now();
    progress.total = total;
}

void note_progress(int64_t done)
{
    if (progress.tracking)
        draw(done, false);
}

void note_on_disk(int64_t bytes)
{
    progress.on_disk = bytes;
}

void write_back_with_progress(int fd)
{
    if (!progress.tracking)
        return;
    const int64_t length = system::length_of(fd);
    const int64_t from = std::min(progress.on_disk, length);
    progress.syncing = true;
    progress.stage_started = Clock::now();
    progress.stage_from = from;
    progress.total = length;
    system::start_writing_out(fd, from, length - from);
    for (int64_t at = from; at < length; at += write_back_step) {
        if (!system::finish_writing_out(fd, at, std::min(write_back_step, length - at))) {
            // The commit's sync does the rest in one wait that the line
            // cannot follow: it says at least that the wait is for the disk.
            draw(-1, true);
            return;
        }
        draw(std::min(at + write_back_step, length), false);
    }
}

void end_progress()
{
    if (progress.tracking)
        erase();
    progress = {};
}

} // namespace wave
