#pragma once

// Replaces the global operator new and delete of the test binary that includes this header (in
// exactly one source file) and counts the calls made on the current thread while armed, so a
// test can prove that rendering allocates and frees nothing.

#include <cstdlib>
#include <new>

namespace
{

thread_local bool countingAllocations = false;
thread_local int allocationCount = 0;

void* allocate(std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    if (countingAllocations)
        ++allocationCount;
    return std::malloc(size == 0 ? 1 : size);
}

void release(void* p) noexcept
{
    if (p != nullptr && countingAllocations)
        ++allocationCount;
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
// The nothrow forms too (std::stable_sort's temporary buffer takes one): counted like the others,
// and paired with the replaced delete.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return allocateOrNull(size); }
void operator delete(void* p, std::nothrow_t const&) noexcept { release(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { release(p); }
