#pragma once

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

namespace elem::bench
{

/** The engine renders with denormals flushed to zero (decaying envelopes would otherwise crawl
    through denormal arithmetic); benchmarks measure under the same mode while one of these lives. */
class FlushDenormals
{
public:
    FlushDenormals()
    {
#if defined(__SSE__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u); // flush-to-zero and denormals-are-zero
#endif
    }
    ~FlushDenormals()
    {
#if defined(__SSE__)
        _mm_setcsr(saved);
#endif
    }
    FlushDenormals(FlushDenormals const&) = delete;
    FlushDenormals& operator=(FlushDenormals const&) = delete;

private:
    unsigned saved = 0;
};

} // namespace elem::bench
