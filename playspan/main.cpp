// PLAYSPAN: lists the playing time, rate, width and channels of every WAV
// file in the current directory, then their number and total time.
//
//   PLAYSPAN [/CD]     /CD lists only 44100 Hz 16-bit stereo files
//
// The exit codes stand in man/playspan.1 (EXIT STATUS); the code names them
// by wave::ExitCode.
#include <string>

#include "buffer_pool.h"
#include "command_line.h"
#include "console.h"
#include "fatal_error.h"
#include "file_fault.h"
#include "header_file.h"
#include "listing.h"
#include "text.h"
#include "wave_header.h"

namespace {

bool passes_cd_filter()
{
    return wave::get_sample_rate() == 44100 && wave::is_16_bit() && wave::is_stereo();
}

} // namespace

int main(int argc, char** argv)
{
    wave::exit_on_memory_shortage();
    wave::set_command_line(argc, argv);
    bool cd_only = wave::upper_case(wave::param_word(1)) == "/CD";

    std::string name;
    while (wave::next_wav_file(name)) {
        if (const wave::FileRefusal refused = wave::open_listed_source(name))
            wave::fatal_error(name, wave::open_fault(refused));
        if (wave::read_header())
            wave::fatal_error(name, wave::header_fault(name));
        if (!cd_only || passes_cd_filter())
            playspan::print_file_line(name);
        wave::close_source();
    }

    playspan::print_totals();
    wave::exit_program(wave::exit_success);
}
