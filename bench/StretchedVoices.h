#pragma once

namespace elem::bench
{

/** The graph whose median block the stretched voices are compared with, and that median once
    it has run in this process (0 before). */
inline constexpr char const* referenceGraph = "filter_delay_chain";
inline double referenceBlockNs = 0.0;

/** Registers the stretched-voice benchmarks (StretchedVoicesBenchmark.cpp). */
void registerStretchedVoices();

} // namespace elem::bench
