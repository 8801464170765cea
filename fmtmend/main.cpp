// FMTMEND: checks a WAVE file's header against itself and against the file's
// size; for a corrupt file it writes a repaired copy, with the sample rate,
// width and channels that the user answers and every size and rate rebuilt.
//
//   FMTMEND FILE
//
// The copy is FILE with its last byte replaced by "_" (SONG.WAV gives
// SONG.WA_): the rebuilt header, then the sample data unchanged. It takes
// that name only once complete, so a failed run leaves an older copy as it
// was and no new file. The source is never written.
//
// The exit codes stand in man/fmtmend.1 (EXIT STATUS); the code names them
// by wave::ExitCode.
#include <cstdint>
#include <string>

#include "block_copy.h"
#include "buffer_pool.h"
#include "command_line.h"
#include "console.h"
#include "dialogue.h"
#include "fatal_error.h"
#include "file_fault.h"
#include "header_check.h"
#include "header_file.h"
#include "keyboard.h"
#include "library_texts.h"
#include "repair.h"
#include "texts.h"
#include "wave_header.h"

using namespace fmtmend;

int main(int argc, char** argv)
{
    wave::exit_on_memory_shortage();
    wave::catch_keyboard_break();
    wave::set_command_line(argc, argv);
    if (wave::param_count() == 0)
        wave::print_usage(texts::usage);
    const std::string source_name = wave::param_word(1);
    const std::string output_name = output_name_for(source_name);

    // Nothing reaches the source through a standard stream: "2>> X.WAV"
    // sends a line meant for standard error to the screen instead.
    const wave::FileRefusal source_refused = wave::open_source(source_name);
    const wave::StreamsOnFiles on_source = wave::standard_streams_on_files(source_name);
    wave::keep_streams_off_files(on_source);
    if (source_refused)
        wave::fatal_error(source_name, wave::open_fault(source_refused));
    // Every length is the open file's own: another file may take the name
    // meanwhile, and the copy reads from this one.
    if (wave::read_header())
        wave::fatal_error(source_name, wave::header_fault(source_name));
    // "FMTMEND X.WAV >> X.WAV": the verdict, and the questions after it,
    // could only be written into the file itself. The message goes to
    // standard error where that one may take it.
    if (on_source.output)
        wave::fatal_error();
    if (!wave::header_inconsistent_with(wave::source_length())) {
        wave::close_source();
        report_sound_file();
        wave::exit_program(wave::exit_success);
    }
    // "> X.WA_" takes the dialogue: the copy is a new file that replaces the
    // one the screen went to, or, written in place, is kept free of every
    // byte from its first one on (below).
    if (!ask_update())
        wave::exit_program(wave::exit_success);
    // What makes a copy impossible is certain before the questions, so the
    // repair is refused before they are asked for nothing: no header can
    // describe a source of 4 GiB or more, and the copy would take the place
    // of the source itself (a name that ends in "_" already, or a link to it).
    if (source_too_long(wave::source_length()))
        wave::fatal_error(source_name, texts::source_too_long);
    if (wave::names_same_file(source_name, output_name))
        wave::fatal_error(output_name, wave::texts::output_is_source);
    if (const wave::FileRefusal refused = wave::check_destination(output_name))
        wave::fatal_error(output_name, wave::check_fault(refused));
    ask_sample_rate();
    ask_sample_width();
    ask_channels();

    // The rate, width and channels are edited first, so byte_rate and
    // block_align are rebuilt from the answers; the sizes always are, even
    // when nothing was changed.
    int64_t source_size = wave::source_length();
    int64_t data_bytes = data_bytes_to_copy(source_size);
    if (data_bytes < 0)
        wave::fatal_error(source_name, wave::texts::shorter_than_header);
    wave::rebuild_sizes(data_bytes + int64_t{wave::header_length});

    // The copy is a new file until it is complete; only then does it take
    // the output's name, so a failure leaves an older copy as it was.
    if (const wave::FileRefusal refused = wave::create_destination(output_name))
        wave::fatal_error(output_name, wave::create_fault(refused));
    wave::keep_streams_off_files(wave::standard_streams_on_files(source_name));
    wave::write_header();
    uint8_t buffer_count = wave::allocate_buffers();
    if (const wave::CopyFault stopped = wave::copy_block(data_bytes, wave::header_length, buffer_count)) {
        const wave::CopyFaultLine line = wave::copy_fault_line(stopped, source_name, output_name);
        wave::fatal_error(line.name, line.reason);
    }
    wave::close_source();
    if (const wave::FileRefusal refused = wave::commit_destination())
        wave::fatal_error(output_name, wave::commit_fault(refused));
    wave::exit_program(wave::exit_success);
}
