// The command-line words.
//
// The words of the command tail: every argument is split again at each byte
// from 00h to 20h, there is no quoting, and the words are counted from 1. A
// missing word is the empty string.
#pragma once

#include <string>

namespace wave {

void set_command_line(int argc, char** argv);
int param_count();
std::string param_word(int n);

} // namespace wave
