#include "buffer_pool.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "console.h"
#include "library_texts.h"
#include "system/standard_output.h"

namespace wave {

namespace {

uint8_t* buffer_pool[max_buffers] = {};
int buffers_taken = 0;

// Each buffer starts on a page boundary, inside a block one page larger:
// the copy's reads and writes then move whole pages between the buffers and
// the page cache.
constexpr std::uintptr_t page_size = 4096;
constexpr std::size_t placement_slack = page_size - 1;

uint8_t* placed_on_a_page(uint8_t* block)
{
    auto address = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t aligned = (address + page_size - 1) & ~(page_size - 1);
    return block + (aligned - address);
}

[[noreturn]] void report_no_buffer()
{
    write_text(texts::buffer_allocation_failed);
    end_line();
    exit_program(exit_failure);
}

// Called by operator new when the heap is exhausted. What the console holds
// goes out first; the message itself is written directly, since adding it to
// the console would ask the heap again. Should finding the console's
// encoding ask the heap too, the nested call writes the Shift_JIS form.
void on_memory_shortage()
{
    static bool reporting = false;
    std::string_view message = texts::buffer_allocation_failed.shift_jis;
    if (!reporting) {
        reporting = true;
        flush_console();
        message = console_form(texts::buffer_allocation_failed);
    }
    system::write_stdout(message.data(), message.size());
    system::write_stdout("\r\n", 2);
    exit_program(exit_failure);
}

} // namespace

void exit_on_memory_shortage()
{
    std::set_new_handler(on_memory_shortage);
}

uint8_t allocate_buffers()
{
    // The heap has no free-memory query worth trusting here: each buffer is
    // simply asked for, and the first request that fails ends the pool. The
    // buffers live until the process ends.
    while (buffers_taken < max_buffers) {
        // malloc, not new: a request that fails ends the pool, not the
        // program.
        auto* block = static_cast<uint8_t*>(std::malloc(buffer_size + placement_slack));
        if (!block)
            break;
        buffer_pool[buffers_taken++] = placed_on_a_page(block);
    }
    if (buffers_taken == 0)
        report_no_buffer();
    return static_cast<uint8_t>(buffers_taken);
}

uint8_t* pool_buffer(int i)
{
    return (i >= 0 && i < buffers_taken) ? buffer_pool[i] : nullptr;
}

} // namespace wave
