#include "buffer_pool.h"

#include <cstdint>
#include <new>

#include "console.h"
#include "library_texts.h"

namespace wave {

namespace {

uint8_t* buffer_pool[max_buffers] = {};
int buffers_taken = 0;

// The sample data start 44 bytes into a file, so every chunk of a copy sits
// 44 bytes past a 64-byte boundary of the page cache. The kernel copies
// fastest when the buffer sits at the same offset: each buffer is placed
// there inside a slightly larger block.
constexpr std::uintptr_t cache_line = 64;
constexpr std::uintptr_t data_offset = 44;
constexpr std::size_t placement_slack = cache_line - 1 + data_offset;

uint8_t* placed_like_sample_data(uint8_t* block)
{
    auto address = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t aligned = (address + cache_line - 1) & ~(cache_line - 1);
    return block + (aligned - address) + data_offset;
}

} // namespace

uint8_t allocate_buffers()
{
    // The heap has no free-memory query worth trusting here: each buffer is
    // simply asked for, and the first request that fails ends the pool. The
    // buffers live until the process ends.
    while (buffers_taken < max_buffers) {
        uint8_t* block = new (std::nothrow) uint8_t[buffer_size + placement_slack];
        if (!block)
            break;
        buffer_pool[buffers_taken++] = placed_like_sample_data(block);
    }
    if (buffers_taken == 0) {
        write_text(texts::buffer_allocation_failed);
        end_line();
        exit_program(exit_failure);
    }
    return static_cast<uint8_t>(buffers_taken);
}

uint8_t* pool_buffer(int i)
{
    return (i >= 0 && i < buffers_taken) ? buffer_pool[i] : nullptr;
}

} // namespace wave
