#pragma once

// Interposes the C allocator (malloc, calloc, realloc, free and the aligned forms, through glibc's
// __libc_* entry points) in the test binary that includes this header, in exactly one source
// file, and counts the calls made on the current thread while `counting` is set: libraries such
// as Rubber Band allocate with malloc, which an operator new hook cannot see.

#include <cerrno>
#include <cstddef>
#include <cstdlib> // the library's own declarations first, so these definitions match them

extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace
{

thread_local bool counting = false;
thread_local int calls = 0;

void count() noexcept
{
    if (counting)
        ++calls;
}

} // namespace

extern "C"
{
void* malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size)
{
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void free(void* p)
{
    if (p != nullptr)
        count();
    __libc_free(p);
}

int posix_memalign(void** p, std::size_t alignment, std::size_t size)
{
    count();
    *p = __libc_memalign(alignment, size);
    return *p != nullptr ? 0 : ENOMEM;
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}
}
