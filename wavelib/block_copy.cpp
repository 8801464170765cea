#include "block_copy.h"

#include <algorithm>

#include "buffer_pool.h"
#include "header_file.h"
#include "progress.h"
#include "system/files.h"
#include "wave_header.h"

namespace wave {

namespace {

PassObserver pass_observer = nullptr;
// Where the copy under way stopped short, as the step that stopped found it.
CopyFault stop;

void note_stop(CopyFault::Side side)
{
    const int error = system::last_transfer_error();
    if (side == CopyFault::Side::destination || error != 0)
        stop = {true, side, error};
}

struct Pass {
    uint8_t* buffers[max_buffers];
    std::size_t chunks[max_buffers];
    std::size_t held[max_buffers];
    int filled = 0;
    bool source_ended = false;
};

// The data land behind the 44-byte header, so the copy's first chunk is
// 44 bytes short of a full one: every later read and write then starts on a
// 32 KiB boundary of the destination, where whole pages are written and the
// page cache keeps large folios. A copy that starts elsewhere (behind blocks
// shared with the source) is aligned the same way.
std::size_t first_chunk_at(int64_t destination_at)
{
    return chunk_size - static_cast<std::size_t>(destination_at % static_cast<int64_t>(chunk_size));
}

// Plans one chunk per buffer, first_chunk bytes for the pass's first buffer
// and a full chunk for every other, or the rest of the count when less, and
// fills them all with one scatter read. The held count of each buffer
// follows from the total delivered: the buffers fill in order, so only the
// last one reached can hold less than its chunk.
std::size_t fill_phase(int source, Pass& pass, int buffer_count, int64_t remaining, std::size_t first_chunk)
{
    int planned = 0;
    int64_t left = remaining;
    while (planned < buffer_count && left > 0) {
        std::size_t chunk = planned == 0 ? first_chunk : chunk_size;
        pass.buffers[planned] = pool_buffer(planned);
        pass.chunks[planned] = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk)));
        left -= static_cast<int64_t>(pass.chunks[planned]);
        ++planned;
    }
    std::size_t delivered = system::read_blocks(source, pass.buffers, pass.chunks, planned);

    std::size_t rest = delivered;
    pass.filled = 0;
    pass.source_ended = false;
    while (pass.filled < planned) {
        std::size_t held = std::min(rest, pass.chunks[pass.filled]);
        pass.held[pass.filled] = held;
        rest -= held;
        ++pass.filled;
        if (held < pass.chunks[pass.filled - 1]) {
            pass.source_ended = true;
            note_stop(CopyFault::Side::source);
            break;
        }
    }
    return delivered;
}

// Writes every filled buffer's held bytes with one gather write; false when
// fewer bytes went out (a full disk, say).
bool drain_phase(int destination, const Pass& pass)
{
    std::size_t expected = 0;
    for (int j = 0; j < pass.filled; ++j)
        expected += pass.held[j];
    if (system::write_blocks(destination, pass.buffers, pass.held, pass.filled) == expected)
        return true;
    note_stop(CopyFault::Side::destination);
    return false;
}

// The output reaches the disk window by window while the copy goes on,
// rather than all at once in the data sync before its commit: as soon as a
// window of this many bytes is written, its write-out is begun and the
// window before it is waited on. No more than two windows are then on their
// way at any time, the copy goes no faster than the disk takes the data,
// and the final sync finds at most the last two windows left to write.
#ifndef WRITE_OUT_WINDOW
#define WRITE_OUT_WINDOW (int64_t{8} << 20)
#endif
constexpr int64_t write_out_window = WRITE_OUT_WINDOW;

class WriteOut {
public:
    WriteOut(int destination, int64_t from) : destination_(destination), window_from_(from) {}

    // The output holds the copy's bytes up to offset to; what the copy
    // passed over (a hole, shared blocks) lies in the window too, with
    // nothing in it to write.
    void written_up_to(int64_t to)
    {
        if (to - window_from_ < write_out_window)
            return;
        system::start_writing_out(destination_, window_from_, to - window_from_);
        // Everything before this window is on the disk once the one before
        // it is.
        if (system::finish_writing_out(destination_, previous_from_, previous_count_))
            note_on_disk(window_from_);
        previous_from_ = window_from_;
        previous_count_ = to - window_from_;
        window_from_ = to;
    }

private:
    int destination_;
    int64_t window_from_;
    int64_t previous_from_ = 0;
    int64_t previous_count_ = 0;
};

// The ordinary copy: count bytes from the source's position to the
// destination's, which is destination_at. True when all of them went out.
bool copy_bytes(int source, int destination, int buffers, int64_t count, int64_t destination_at, WriteOut& out)
{
    Pass pass;
    std::size_t first_chunk = first_chunk_at(destination_at);
    int64_t remaining = count;
    while (remaining != 0) {
        std::size_t delivered = fill_phase(source, pass, buffers, remaining, first_chunk);
        first_chunk = chunk_size;
        remaining -= static_cast<int64_t>(delivered);
        if (pass_observer)
            pass_observer(pass.held, pass.filled);
        if (!drain_phase(destination, pass) || pass.source_ended)
            return false;
        const int64_t written_to = destination_at + count - remaining;
        out.written_up_to(written_to);
        note_progress(written_to - static_cast<int64_t>(header_length));
    }
    return true;
}

// Holes shorter than this are read as zeros with the data around them: two
// more seeks for each one would cost more than the bytes they spare.
#ifndef SKIPPED_HOLE_MINIMUM
#define SKIPPED_HOLE_MINIMUM (int64_t{1} << 20)
#endif
constexpr int64_t skipped_hole_minimum = SKIPPED_HOLE_MINIMUM;

// The segment of the source to copy next, from where the output is complete
// (done) on: from its first data, or from done itself where the hole before
// that data is too short to skip, up to the next hole worth skipping or the
// end. Empty where the system cannot tell or the file changed meanwhile.
struct Segment {
    int64_t from = 0;
    int64_t to = 0;
};

Segment next_segment(int source, int64_t done, int64_t data, int64_t end)
{
    Segment segment{data - done < skipped_hole_minimum ? done : data, data};
    for (;;) {
        const int64_t hole = system::next_hole(source, segment.to);
        if (hole < 0 || hole >= end) {
            segment.to = end;
            return segment;
        }
        if (hole <= segment.to)
            return segment;
        const int64_t next = system::next_data(source, hole);
        if (next < 0) {
            segment.to = end;
            return segment;
        }
        if (next >= end) {
            // A trailing hole too short to skip is read too: the reads then
            // see where the source ends, as the ordinary copy's do.
            segment.to = end - hole < skipped_hole_minimum ? end : hole;
            return segment;
        }
        if (next - hole >= skipped_hole_minimum) {
            segment.to = hole;
            return segment;
        }
        segment.to = next;
    }
}

// The ordinary copy for a source with holes: only the data segments are
// read and written, each at the offset the ordinary copy gives it, and the
// output's position moves on over the holes, so that the same bytes result
// (the file system fills what is skipped with zeros, and leaves whole blocks
// of it unwritten). The output takes its full length over a hole at the end
// only while the source still reaches that end; otherwise it ends where the
// source's data ended and the length check fails, as with reads that come
// up short.
void copy_around_holes(int source, int destination, int buffers, int64_t count, int64_t source_at,
                       int64_t destination_at, WriteOut& out)
{
    const int64_t end = source_at + count;
    const int64_t shift = destination_at - source_at;
    int64_t done = source_at;
    // Skipped bytes must be zeros: an output that does not end where the
    // copy goes on gets every byte written.
    bool can_skip = system::length_of(destination) == destination_at;
    while (can_skip && done < end) {
        const int64_t data = system::next_data(source, done);
        if (data < 0)
            break;
        if (data >= end) {
            if (end - done < skipped_hole_minimum)
                break;
            if (system::length_of(source) < end)
                return;
            if (system::extend_to(destination, end + shift))
                system::seek_to(destination, end + shift);
            else
                note_stop(CopyFault::Side::destination);
            return;
        }
        const Segment segment = next_segment(source, done, data, end);
        if (segment.to <= segment.from || !system::seek_to(source, segment.from) ||
            !system::seek_to(destination, segment.from + shift))
            break;
        if (!copy_bytes(source, destination, buffers, segment.to - segment.from, segment.from + shift, out))
            return;
        done = segment.to;
    }
    if (done < end && system::seek_to(source, done) && system::seek_to(destination, done + shift))
        copy_bytes(source, destination, buffers, end - done, done + shift, out);
}

// Where source and destination data have the same offset within the blocks
// the file system shares, everything from the destination's first block
// boundary to its last whole block can be the source's own blocks: the head
// before it and the tail after it are written.
struct SharedPlan {
    int64_t head = 0;
    int64_t shared = 0;
};

SharedPlan plan_shared(int destination, int64_t count, int64_t offset)
{
    constexpr auto destination_at = static_cast<int64_t>(header_length);
    const int64_t unit = system::shared_block_size(destination);
    if (unit <= 0 || offset % unit != destination_at % unit)
        return {};
    const int64_t head = (unit - destination_at % unit) % unit;
    if (count - head < unit)
        return {};
    return {head, (count - head) / unit * unit};
}

// The head written and the shared range's blocks taken over; false, with
// both positions where the shared range starts, where the system refuses
// (the ordinary copy then writes the range, over whatever part of it the
// refused call left), and false too, with head_written false, when the
// head could not be written or the destination does not end where the
// shared range starts.
bool share_range(int source, int destination, int buffers, const SharedPlan& plan, int64_t offset, bool& head_written,
                 WriteOut& out)
{
    constexpr auto destination_at = static_cast<int64_t>(header_length);
    const int64_t from = offset + plan.head;
    const int64_t to = destination_at + plan.head;
    // A header that came up short must not be covered, neither by blocks
    // placed behind it nor by the ordinary copy's bytes written from where
    // they would start: the output stays short, and its length check fails.
    head_written = copy_bytes(source, destination, buffers, plan.head, destination_at, out) &&
                   system::length_of(destination) == to;
    if (!head_written || !system::share_blocks(source, from, destination, to, plan.shared))
        return false;
    return system::seek_to(source, from + plan.shared) && system::seek_to(destination, to + plan.shared);
}

} // namespace

void set_pass_observer(PassObserver observer)
{
    pass_observer = observer;
}

CopyFault copy_block(int64_t count, int64_t offset, uint8_t buffer_count)
{
    stop = {};
    const int source_fd = source_descriptor();
    const int destination_fd = destination_descriptor();

    // One query tells whether the range has a hole; where it has none, the
    // copy is the plain one.
    const int64_t first_hole = count > 0 && offset >= 0 ? system::next_hole(source_fd, offset) : -1;
    const bool has_holes = first_hole >= 0 && first_hole - offset < count;

    // A count below zero can only come from sizes that do not fit the file:
    // nothing is read or written, and the copy fails.
    bool copy_failed = count < 0 || offset < 0 || !system::seek_to(source_fd, offset);
    int buffers = std::clamp<int>(buffer_count, 1, max_buffers);
    while (pool_buffer(buffers - 1) == nullptr && buffers > 1)
        --buffers;
    if (pool_buffer(0) == nullptr || destination_fd < 0)
        copy_failed = true;

    int64_t remaining = copy_failed ? 0 : count;
    auto destination_at = static_cast<int64_t>(header_length);
    if (remaining > 0) {
        begin_progress(count);
        system::advise_sequential(source_fd);
        const SharedPlan plan = plan_shared(destination_fd, count, offset);
        WriteOut out(destination_fd, destination_at);
        bool head_written = true;
        if (plan.shared > 0) {
            if (share_range(source_fd, destination_fd, buffers, plan, offset, head_written, out)) {
                remaining -= plan.head + plan.shared;
                destination_at += plan.head + plan.shared;
            } else if (head_written) {
                remaining -= plan.head;
                destination_at += plan.head;
                if (!system::seek_to(source_fd, offset + plan.head) ||
                    !system::seek_to(destination_fd, destination_at))
                    copy_failed = true;
            }
        }
        if (head_written && !copy_failed && has_holes)
            copy_around_holes(source_fd, destination_fd, buffers, remaining, offset + count - remaining,
                              destination_at, out);
        else if (head_written && !copy_failed)
            copy_bytes(source_fd, destination_fd, buffers, remaining, destination_at, out);
    }
    copy_failed = copy_failed || system::length_of(destination_fd) != count + static_cast<int64_t>(header_length);
    // A complete copy keeps its line through the commit's sync.
    if (!copy_failed)
        return {};
    end_progress();
    stop.failed = true;
    return stop;
}

} // namespace wave
