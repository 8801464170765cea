#include "header_file.h"

#include "progress.h"
#include "system/directory.h"
#include "system/files.h"
#include "system/long_writes.h"
#include "system/names.h"
#include "system/output.h"
#include "wave_header.h"

namespace wave {

namespace {

int source_file = -1;
int destination_file = -1;
system::FileIdentity source_identity;
// Why the last open, or the last step of the destination, was refused, as
// the refusing check found it.
system::FileFaultReport source_refusal;
system::FileFaultReport destination_refusal;

bool opened(const system::Opened& result)
{
    source_file = result.fd;
    source_identity = result.identity;
    source_refusal = result.fault;
    return source_file < 0;
}

} // namespace

bool open_source(const std::string& name)
{
    close_source();
    return opened(system::open_regular_for_reading(name, true));
}

bool open_listed_source(const std::string& name)
{
    close_source();
    return opened(system::open_listed_for_reading(name, true));
}

bool next_wav_file(std::string& name)
{
    static system::WavSearch search;
    return search.next(name);
}

bool read_header()
{
    // The bytes the file delivers replace those of header; a short read is
    // reported as not WAVE before the tags are looked at.
    HeaderBytes bytes = encode_header(header);
    std::size_t delivered = system::read_fully(source_file, bytes.data(), bytes.size());
    header = decode_header(bytes);
    if (delivered < header_length)
        return true;
    return !tag_is(header.riff_tag, "RIFF") || !tag_is(header.wave_tag, "WAVE") ||
           !tag_is(header.fmt_tag, "fmt ") || !tag_is(header.data_tag, "data");
}

bool create_destination(const std::string& name)
{
    system::ignore_file_size_signal();
    system::OutputBegun begun = system::begin_output(name, source_identity);
    destination_file = begun.fd;
    destination_refusal = begun.fault;
    return destination_file < 0;
}

void write_header()
{
    HeaderBytes bytes = encode_header(header);
    system::write_output_header(bytes.data(), bytes.size());
}

bool check_destination(const std::string& name)
{
    destination_refusal = system::output_acceptable(name, source_identity);
    return destination_refusal.refused();
}

bool commit_destination()
{
    write_back_with_progress(destination_file);
    destination_file = -1;
    destination_refusal = system::commit_output();
    end_progress();
    return destination_refusal.refused();
}

void close_source()
{
    system::close_file(source_file);
    source_file = -1;
    source_identity = {};
}

void close_destination()
{
    destination_file = -1;
    system::discard_output();
}

bool names_same_file(const std::string& a, const std::string& b)
{
    return system::same_file(a, b);
}

std::string name_as_shown(std::string_view name)
{
    return system::shown_name(name);
}

std::size_t last_character_length(const std::string& name)
{
    return system::last_character_length(name);
}

int64_t source_length()
{
    return source_file < 0 ? 0 : system::length_of(source_file);
}

StreamsOnFiles standard_streams_on_files(const std::string& source_name, const std::string& output_name)
{
    // A refused source is not read, but a message must not land in it all
    // the same; its name is the best there is to go by then.
    const system::FileIdentity source =
        source_file >= 0 ? source_identity : system::identity_of(source_name);
    const system::FileIdentity output =
        output_name.empty() ? system::FileIdentity{} : system::identity_of(output_name);
    const auto on_either = [&](const system::FileIdentity& stream) {
        return system::same_identity(stream, source) || system::same_identity(stream, output);
    };
    return {on_either(system::standard_output_identity()), on_either(system::standard_error_identity())};
}

system::FileFaultReport source_fault()
{
    return source_refusal;
}

system::FileFaultReport destination_fault()
{
    return destination_refusal;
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
