// The query's C++ allocations come from the block arena the query starts
// (see startBlockArena): its strings, tables and index are a few hundred
// kilobytes on pages already backed, instead of a page fault for each fresh
// 4 KiB of the heap. Before the arena is started, when it is full, and in
// every other command they are the heap's. Only this executable's own code
// allocates through these; the module of the other commands has its own.
#include "tvdata/datafile.h"

#include <cstddef>
#include <cstdlib>
#include <new>

void* operator new(std::size_t size)
{
    if (void* block = arenaBytes(size, alignof(std::max_align_t)))
        return block;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    // A block of the arena goes with the process.
    if (!inBlockArena(block))
        std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}
