#pragma once

// Counts the C allocator's calls (malloc, calloc, realloc, free and the aligned forms) made on
// the current thread while `counting` is set, in the test binary that includes this header (in
// exactly one source file): libraries such as FFTW allocate with malloc, which an
// operator new hook cannot see. When a sanitizer owns the allocator the calls are counted through
// its allocation hooks; otherwise the allocator is interposed over glibc's __libc_* entry points.

#include <cerrno>
#include <cstddef>
#include <cstdlib> // the library's own declarations first, so these definitions match them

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(void const volatile*, std::size_t),
                                                         void (*onFree)(void const volatile*));

namespace
{
void countMalloc(void const volatile*, std::size_t) noexcept
{
    count();
}

void countFree(void const volatile*) noexcept
{
    count();
}

[[maybe_unused]] int const hooksInstalled = __sanitizer_install_malloc_and_free_hooks(countMalloc, countFree);
} // namespace
#else
extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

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
#endif
