#include "header_file.h"

#include "posix_file.h"
#include "posix_output.h"
#include "wave_header.h"

namespace wave {

namespace {

int source_file = -1;
int destination_file = -1;
posix::FileIdentity source_identity;

} // namespace

bool open_source(const std::string& name)
{
    close_source();
    source_file = posix::open_regular_for_reading(name, true, &source_identity);
    return source_file < 0;
}

bool open_listed_source(const std::string& name)
{
    close_source();
    source_file = posix::open_listed_for_reading(name, true, &source_identity);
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
    destination_file = posix::begin_output(name, source_identity);
    return destination_file < 0;
}

void write_header()
{
    HeaderBytes bytes = encode_header(header);
    posix::write_output_header(bytes.data(), bytes.size());
}

bool check_destination(const std::string& name)
{
    return !posix::output_acceptable(name, source_identity);
}

bool commit_destination()
{
    destination_file = -1;
    return posix::commit_output();
}

void close_source()
{
    posix::close_file(source_file);
    source_file = -1;
    source_identity = {};
}

void close_destination()
{
    destination_file = -1;
    posix::discard_output();
}

bool names_same_file(const std::string& a, const std::string& b)
{
    return posix::same_file(a, b);
}

int64_t source_length()
{
    return source_file < 0 ? 0 : posix::length_of(source_file);
}

StreamsOnFiles standard_streams_on_files(const std::string& source_name, const std::string& output_name)
{
    // A refused source is not read, but a message must not land in it all
    // the same; its name is the best there is to go by then.
    const posix::FileIdentity source =
        source_file >= 0 ? source_identity : posix::identity_of(source_name);
    const posix::FileIdentity output =
        output_name.empty() ? posix::FileIdentity{} : posix::identity_of(output_name);
    const auto on_either = [&](const posix::FileIdentity& stream) {
        return posix::same_identity(stream, source) || posix::same_identity(stream, output);
    };
    return {on_either(posix::standard_output_identity()), on_either(posix::standard_error_identity())};
}

int source_descriptor()
{
    return source_file;
}

int destination_descriptor()
{
    return destination_file;
}

} // namespace wave
