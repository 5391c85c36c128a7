#pragma once

// Replaces the global operator new and delete of the test binary that includes this header (in
// exactly one source file) and counts the calls made on the current thread while armed, so a
// test can prove that rendering allocates and frees nothing. While armed it also keeps the bytes
// allocated minus those freed and their highest value, so a test can bound the heap a call holds.
//
// Every form is replaced (plain, array, sized, nothrow and aligned), so that all of them meet in
// malloc and free: a form left to the C++ library would pair its own allocator with ours, which
// AddressSanitizer rightly reports as a mismatch.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace
{

thread_local bool countingAllocations = false;
thread_local int allocationCount = 0;
thread_local std::ptrdiff_t heldBytes = 0;     // allocated minus freed while armed
thread_local std::ptrdiff_t peakHeldBytes = 0; // the highest heldBytes while armed

void* placed(void* p) noexcept
{
    if (p != nullptr && countingAllocations)
    {
        heldBytes += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
        peakHeldBytes = std::max(peakHeldBytes, heldBytes);
    }
    return p;
}

void* tryAllocate(std::size_t size, std::size_t alignment = 0) noexcept
{
    if (countingAllocations)
        ++allocationCount;
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return placed(std::malloc(size));
    // aligned_alloc wants a size that is a multiple of the alignment.
    return placed(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment));
}

void* allocate(std::size_t size, std::size_t alignment = 0)
{
    if (void* p = tryAllocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    if (p != nullptr && countingAllocations)
    {
        ++allocationCount;
        heldBytes -= static_cast<std::ptrdiff_t>(malloc_usable_size(p));
    }
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept { return tryAllocate(size); }
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return tryAllocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, static_cast<std::size_t>(alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, static_cast<std::size_t>(alignment)); }
void* operator new(std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    return tryAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    return tryAllocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { release(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept { release(p); }
