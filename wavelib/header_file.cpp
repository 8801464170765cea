#include "header_file.h"

#include "system/directory.h"
#include "system/files.h"
#include "system/names.h"
#include "system/output.h"
#include "wave_header.h"

namespace wave {

namespace {

int source_file = -1;
// The source came from the directory search, and is closed the lister's way.
bool source_listed = false;
int destination_file = -1;
system::FileIdentity source_identity;
// The file the destination's bytes go to, kept past the commit: written in
// place, it is the output at its name from then on.
system::FileIdentity written_identity;

// A file that was not opened is refused, with no reason known where the
// system gave none; one that was opened is not.
FileRefusal refusal_unless(bool opened, const system::FileFaultReport& fault)
{
    if (opened)
        return {};
    return {fault.refused() ? fault : system::system_fault(0)};
}

FileRefusal opened(const system::Opened& result)
{
    source_file = result.fd;
    source_identity = result.identity;
    return refusal_unless(source_file >= 0, result.fault);
}

} // namespace

FileRefusal open_source(const std::string& name)
{
    close_source();
    return opened(system::open_regular_for_reading(name, true));
}

namespace {

// What the search saw of the name it gave last, for its open.
std::string listed_name;
system::Sighting listed_sighting;

} // namespace

FileRefusal open_listed_source(const std::string& name)
{
    close_source();
    // A name that the search did not just give is looked at afresh.
    if (name != listed_name)
        return opened(system::open_regular_for_reading(name, true));
    FileRefusal refused = opened(system::open_listed_for_reading(name, listed_sighting, true));
    source_listed = !refused;
    return refused;
}

bool next_wav_file(std::string& name)
{
    static system::WavSearch search;
    if (!search.next(name, listed_sighting))
        return false;
    listed_name = name;
    return true;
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

FileRefusal create_destination(const std::string& name)
{
    system::OutputBegun begun = system::begin_output(name, source_identity);
    destination_file = begun.fd;
    if (destination_file >= 0)
        written_identity = system::identity_of(destination_file);
    return refusal_unless(destination_file >= 0, begun.fault);
}

void write_header()
{
    HeaderBytes bytes = encode_header(header);
    system::write_output_header(bytes.data(), bytes.size());
}

FileRefusal check_destination(const std::string& name)
{
    return {system::output_acceptable(name, source_identity)};
}

FileRefusal commit_destination()
{
    destination_file = -1;
    return {system::commit_output()};
}

void close_source()
{
    if (source_listed)
        system::close_listed(source_file);
    else
        system::close_file(source_file);
    source_file = -1;
    source_listed = false;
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

std::string with_last_byte_replaced(const std::string& name, char replacement)
{
    return system::with_last_byte_replaced(name, replacement);
}

int64_t source_length()
{
    return source_file < 0 ? 0 : system::length_of(source_file);
}

StreamsOnFiles standard_streams_on_files(const std::string& source_name)
{
    // A refused source is not read, but a message must not land in it all
    // the same; its name is the best there is to go by then.
    const system::FileIdentity source =
        source_file >= 0 ? source_identity : system::identity_of(source_name);
    const auto on_either = [&](const system::FileIdentity& stream) {
        return system::same_identity(stream, source) || system::same_identity(stream, written_identity);
    };
    return {on_either(system::standard_output_identity()), on_either(system::standard_error_identity())};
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
