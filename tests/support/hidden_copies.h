// The hidden copies a run of the suite may leave in a directory, by name.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// Every entry of dir whose name begins with ".wavesuite-", in the order ls
// gives them.
std::vector<std::string> hidden_names(const std::string& dir);

// This system as a hidden name tells it: its machine id and boot id as 32
// hexadecimal digits (empty where the system does not tell them), its
// process-id namespace, and when this boot began.
struct ThisSystem {
    std::string machine;
    std::string boot;
    std::string pid_namespace;
    time_t boot_began = 0;
};

ThisSystem this_system();
