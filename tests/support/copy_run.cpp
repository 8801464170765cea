/*
 * Builds a pair of sparse WAV files, remembers the bytes put into them, and runs a copy program in
 * their folder. make starts a new pair and has to come before put, which writes to files that
 * already exist. bytes rebuilds a range from the remembered pieces without reading the disk, so an
 * output can be compared with an independent expectation.
 */
#include "copy_run.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

#include "wav_fixture.h"

void CopySources::make(const std::string& dir, int64_t length)
{
    dir_ = dir;
    pieces_.clear();
    // The header takes 44 bytes, so a length of 1044 declares 1000 bytes of data. The length must
    // be at least 44, as a negative difference would wrap to a huge size.
    const auto data_size = static_cast<uint32_t>(length - 44);
    HeaderFields broken = consistent_header(44100, 16, 2, data_size);
    broken.byte_rate += 1;
    for (const auto& [name, h] : {std::pair{"S.WAV", consistent_header(44100, 16, 2, data_size)},
                                  std::pair{"X.WAV", broken}}) {
        const std::string path = dir + "/" + name;
        write_file(path, header_bytes(h));
        // Growing the file past its header leaves a tail that reads as zeros, which is what
        // bytes() assumes wherever nothing was put.
        if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0)
            throw std::runtime_error("cannot size " + path);
    }
}

void CopySources::put(int64_t at, const std::string& bytes)
{
    write_at(dir_ + "/S.WAV", at, bytes);
    write_at(dir_ + "/X.WAV", at, bytes);
    pieces_.emplace_back(at, bytes);
}

std::string CopySources::bytes(int64_t at, int64_t count) const
{
    std::string bytes(static_cast<std::size_t>(count), '\0');
    for (const auto& [where, piece] : pieces_) {
        // The overlap of two half-open ranges. With at 100, count 50 and a 100-byte piece at 120,
        // from is 120 and to is 150: 30 bytes go to index 20. Pieces are applied in the order they
        // were put, so a later one wins, as in the files.
        const int64_t from = std::max(at, where);
        const int64_t to = std::min(at + count, where + static_cast<int64_t>(piece.size()));
        if (from < to)
            bytes.replace(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from),
                          piece.substr(static_cast<std::size_t>(from - where), static_cast<std::size_t>(to - from)));
    }
    return bytes;
}

std::string expected_header(const Copy& c)
{
    return header_bytes(consistent_header(44100, 16, 2, static_cast<uint32_t>(c.count)));
}

void write_at(const std::string& path, int64_t at, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // A short write counts as a failure, just like an error return.
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0)
        throw std::runtime_error("cannot write " + path);
    ::close(fd);
}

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
        // The 20 s start anew in each round, so the whole wait can last longer. A poll error gives
        // false as well.
        if (::poll(&p, 1, 20000) != 1)
            return false;
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            reads += (event->mask & IN_ACCESS) ? 1 : 0;
            // Events vary in length: a fixed part, then len bytes of name, so the next one is
            // found only by adding both.
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    return true;
}
