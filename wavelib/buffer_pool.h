// The copy buffers: up to 20 of 32769 bytes, taken once per run and kept to
// the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wave {

constexpr int max_buffers = 20;
constexpr std::size_t buffer_size = 32769;
constexpr std::size_t chunk_size = 32768;

// Takes as many buffers as memory allows, up to 20, and returns their number.
// When not one can be had it writes "バッファの確保に失敗しました." and ends
// the program with exit code 1.
uint8_t allocate_buffers();

// From now on, any allocation that fails anywhere in the program (not only
// the pool's) writes "バッファの確保に失敗しました." and ends the program
// with exit code 1, instead of aborting it. Called first thing in main.
void exit_on_memory_shortage();

// Buffer i of the pool, for i below the number taken.
uint8_t* pool_buffer(int i);

} // namespace wave
