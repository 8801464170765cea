// The line on standard error that shows a long copy is alive: how much of
// the output is written, then how much of it is on the disk, in percent,
// with the rate and the time left.
//
// It appears only where standard error is a terminal or console, once a
// copy and its sync have run for about a second, is redrawn a few times a
// second in place, and is erased before anything else is written, so that
// the screen then holds what it would have held without it. A pipe or a
// file never receives a byte of it.
#pragma once

#include <cstdint>
#include <string>

#include "program_text.h"

namespace wave {

// A copy of total bytes starts now.
void begin_progress(int64_t total);

// done bytes of the copy's total are in the output.
void note_progress(int64_t done);

// The first bytes bytes of the output are on the disk: the copy's own
// write-out has waited for them.
void note_on_disk(int64_t bytes);

// Before the commit's sync: where the line is kept, what the copy's own
// write-out has not yet waited for is put on the disk range by range, so
// that the line can show that stage as well. Nothing is done otherwise.
void write_back_with_progress(int fd);

// Erases the line, if one is shown, and ends the tracking.
void end_progress();

// The line's text for done bytes of total, at bytes_per_second, in the
// encoding given; the time left is unknown while the rate is 0. A done
// below 0 is not known at all (a sync the system does not let the line
// follow): the stage and the total alone.
std::string progress_line(ProgramText stage, int64_t done, int64_t total, double bytes_per_second,
                          TextEncoding encoding);

} // namespace wave
