#include "buffer_pool.h"

#include <new>

#include "console.h"
#include "library_texts.h"

namespace wave {

namespace {

uint8_t* buffer_pool[max_buffers] = {};
int buffers_taken = 0;

} // namespace

uint8_t allocate_buffers()
{
    // The heap has no free-memory query worth trusting here: each buffer is
    // simply asked for, and the first request that fails ends the pool. The
    // buffers live until the process ends.
    while (buffers_taken < max_buffers) {
        uint8_t* block = new (std::nothrow) uint8_t[buffer_size];
        if (!block)
            break;
        buffer_pool[buffers_taken++] = block;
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
