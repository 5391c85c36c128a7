#pragma once

/**
    ELEM_VECTOR_CLONES marks a hot loop for an AVX2 copy beside the baseline one; the copy is
    chosen once, when the library is loaded, by the processor it runs on.

    That choice runs in an ifunc resolver before any sanitizer runtime has started, which
    ThreadSanitizer does not survive, so sanitized builds keep the baseline copy only.
*/
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    #define ELEM_VECTOR_CLONES
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
        #define ELEM_VECTOR_CLONES
    #endif
#endif

#if ! defined(ELEM_VECTOR_CLONES)
    #if defined(__x86_64__) && defined(__GNUC__)
        #define ELEM_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
    #else
        #define ELEM_VECTOR_CLONES
    #endif
#endif
