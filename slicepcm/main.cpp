// SLICEPCM: writes a new WAVE file holding part of another's sample data.
//
//   SLICEPCM [/B|/F|/M|/U] SOURCE OUTPUT TIME
//
//   /B  drop the last TIME of the data (the default)
//   /F  drop the first TIME
//   /M  keep only the first TIME
//   /U  keep only the last TIME
//
// TIME counts hundredths of a second (the usage screen says ms): the byte
// count is TIME * byte_rate / 100. The option letter may be given in either
// case and behind "-" as well as "/".
//
// OUTPUT takes its name only once complete: after any failure the name is
// as it was, an older file there included.
//
// The exit codes stand in man/slicepcm.1 (EXIT STATUS); the code names them
// by wave::ExitCode.
#include <cstdint>
#include <optional>
#include <string>

#include "block_copy.h"
#include "buffer_pool.h"
#include "command_line.h"
#include "console.h"
#include "cut_arithmetic.h"
#include "cut_plan.h"
#include "fatal_error.h"
#include "file_fault.h"
#include "header_check.h"
#include "header_file.h"
#include "library_texts.h"
#include "report.h"
#include "texts.h"

using namespace slicepcm;

int main(int argc, char** argv)
{
    wave::exit_on_memory_shortage();
    wave::set_command_line(argc, argv);
    if (wave::param_count() < 3)
        wave::print_usage(texts::usage);

    std::string source_name = wave::param_word(1);
    std::string output_name = wave::param_word(2);
    int time_parameter = 3;
    CutMode cut_mode = cut_tail;
    if (is_option(wave::param_word(1))) {
        std::optional<CutMode> selected = mode_of_option(wave::param_word(1));
        if (!selected)
            report_wrong_option();
        cut_mode = *selected;
        source_name = wave::param_word(2);
        output_name = wave::param_word(3);
        time_parameter = 4;
    }

    // "SLICEPCM A.WAV B.WAV 100 >> A.WAV": a message must not land in the
    // source, and goes to the other standard stream where that one may take
    // it. A cut writes nothing on success, so the run goes on.
    const wave::FileRefusal source_refused = wave::open_source(source_name);
    wave::keep_streams_off_files(wave::standard_streams_on_files(source_name));
    if (source_refused)
        report_error(error_no_file);
    if (wave::read_header())
        report_error(error_not_wave, source_name, wave::header_fault(source_name));
    // The length is the open file's own, whatever takes the name meanwhile.
    const int64_t source_size = wave::source_length();
    if (wave::header_inconsistent_with(source_size))
        report_error(error_bad_format);
    uint8_t buffer_count = wave::allocate_buffers();

    int32_t cut_time = cut_time_of(wave::param_word(time_parameter));
    int32_t cut_bytes = time_to_bytes(cut_time);
    if (!cut_fits(cut_bytes, source_size))
        report_error(error_time_too_long);
    if (cut_mode == keep_head || cut_mode == keep_tail)
        set_kept_sizes(cut_bytes);
    else
        shrink_sizes(cut_bytes);

    // The output is a new file until the copy is complete, and never the
    // source: under its own name or any other way to the same file.
    if (wave::names_same_file(source_name, output_name))
        wave::fatal_error(output_name, wave::texts::output_is_source);
    if (const wave::FileRefusal refused = wave::create_destination(output_name))
        wave::fatal_error(output_name, wave::create_fault(refused));
    // "2>> B.WAV" where B.WAV is written in place: from its first byte on,
    // the output takes nothing but its own.
    wave::keep_streams_off_files(wave::standard_streams_on_files(source_name));
    wave::write_header();

    ByteRange range = byte_range(cut_mode, cut_bytes, source_size);
    // The fixed text, then what stopped the copy: a full disk must not read
    // as a fault of the program alone.
    if (const wave::CopyFault stopped = wave::copy_block(range.count, range.offset, buffer_count)) {
        const wave::CopyFaultLine line = wave::copy_fault_line(stopped, source_name, output_name);
        report_error(error_copy_failed, line.name, line.reason);
    }
    wave::close_source();
    if (const wave::FileRefusal refused = wave::commit_destination())
        wave::fatal_error(output_name, wave::commit_fault(refused));
    wave::exit_program(wave::exit_success);
}
