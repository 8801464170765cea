// The hidden copies a run of the suite may leave in a directory, by name.
#pragma once

#include <string>
#include <vector>

// Every entry of dir whose name begins with ".wavesuite-", in the order ls
// gives them.
std::vector<std::string> hidden_names(const std::string& dir);
