// What Python's wave module, a WAVE reader that no one here wrote, makes of
// a file.
#pragma once

#include <string>

struct PythonWave {
    bool available = false; // python3 with its wave module could be run
    std::string error;      // what the module raised; empty when it read the file
    int channels = 0;
    int sample_width = 0;   // bytes per sample
    int frame_rate = 0;
    long frames = 0;
    std::string frame_bytes; // every frame the module read, as bytes
};

PythonWave read_with_python_wave(const std::string& path);
