#include "header_file.h"

#include <algorithm>

#include "posix_file.h"
#include "wave_header.h"

namespace wave {

namespace {

int source_file = -1;
int destination_file = -1;

void reopen(int& file, int fd)
{
    posix::close_file(file);
    file = fd;
}

} // namespace

bool open_source(const std::string& name)
{
    reopen(source_file, posix::open_existing_read_write(name));
    return source_file < 0;
}

bool read_header()
{
    // The bytes the file delivers replace those of header; a short read is
    // reported as not WAVE before the tags are looked at.
    HeaderBytes bytes = encode_header(header);
    std::size_t delivered = posix::read_fully(source_file, bytes.data(), bytes.size());
    header = decode_header(bytes);
    if (delivered < header_length)
        return true;
    return !tag_is(header.riff_tag, "RIFF") || !tag_is(header.wave_tag, "WAVE") ||
           !tag_is(header.fmt_tag, "fmt ") || !tag_is(header.data_tag, "data");
}

bool create_destination(const std::string& name)
{
    reopen(destination_file, posix::create_truncated(name));
    return destination_file < 0;
}

void write_header()
{
    HeaderBytes bytes = encode_header(header);
    posix::write_fully(destination_file, bytes.data(), bytes.size());
}

void close_source()
{
    reopen(source_file, -1);
}

void close_destination()
{
    reopen(destination_file, -1);
}

bool names_same_file(const std::string& a, const std::string& b)
{
    return posix::same_file(a, b);
}

} // namespace wave
