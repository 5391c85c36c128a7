#pragma once

#include "elem/FourFloats.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace elem
{

/**
    Finds the starts of percussive sounds in a multichannel stream as it arrives: the stream is
    cut into steps of `step` frames, and a step whose energy, or whose energy of first
    differences (which weighs high frequencies), is more than `rise` times the largest of the
    previous 20 ms or so starts a sound. Comparing with a maximum over a whole period of the
    lowest pitches keeps a low tone's own waveform from counting as a start.

    Onsets are reported one step early (the attack may begin in the step before the one that
    crossed the threshold), but never before the stream's first frame, as absolute frame positions of the stream, into a queue of the
    latest `capacity`; the owner takes them from the front.

    Threads: any one thread at a time; allocates nothing.
*/
class OnsetDetector
{
public:
    static constexpr std::size_t step = 32;
    static constexpr std::size_t capacity = 64;

    /** Forgets the stream; its next frame is at position 0. */
    void restart() noexcept
    {
        position = 0;
        filled = 0;
        energy = difference = 0.0f;
        historyEnergy.fill(0.0f);
        historyDifference.fill(0.0f);
        historyIndex = 0;
        previous.fill(0.0f);
        head = count = 0;
    }

    /** Feeds n frames of numChannels channels (numChannels at most maxChannels are looked at). */
    void feed(float const* const* channels, std::size_t numChannels, std::size_t n) noexcept
    {
        numChannels = std::min(numChannels, maxChannels);
        for (std::size_t done = 0; done < n;)
        {
            auto const frames = std::min(n - done, step - filled);
            for (std::size_t c = 0; c < numChannels; ++c)
            {
                // Summed in `lanes` interleaved parts, eight frames at a time in two vectors;
                // each frame's difference is from the one before it, the last of the vectors
                // before (or the previous step's last frame) for the first.
                auto const* x = channels[c] + done;
                FourFloats e0 {}, e1 {}, d0 {}, d1 {};
                FourFloats before {0.0f, 0.0f, 0.0f, previous[c]};
                std::size_t i = 0;
                for (; i + lanes <= frames; i += lanes)
                {
                    auto const x0 = loadFour(x + i), x1 = loadFour(x + i + 4);
                    auto const b0 = __builtin_shufflevector(before, x0, 3, 4, 5, 6), b1 = __builtin_shufflevector(x0, x1, 3, 4, 5, 6);
                    e0 += x0 * x0;
                    e1 += x1 * x1;
                    d0 += (x0 - b0) * (x0 - b0);
                    d1 += (x1 - b1) * (x1 - b1);
                    before = x1;
                }
                float e[lanes] = {e0[0], e0[1], e0[2], e0[3], e1[0], e1[1], e1[2], e1[3]};
                float d[lanes] = {d0[0], d0[1], d0[2], d0[3], d1[0], d1[1], d1[2], d1[3]};
                auto last = before[3];
                for (; i < frames; ++i)
                {
                    e[0] += x[i] * x[i];
                    d[0] += (x[i] - last) * (x[i] - last);
                    last = x[i];
                }
                previous[c] = last;
                energy += sum(e);
                difference += sum(d);
            }
            done += frames;
            filled += frames;
            if (filled == step)
                endStep();
        }
    }

    bool empty() const noexcept { return count == 0; }
    std::int64_t front() const noexcept { return onsets[head]; }
    void pop() noexcept
    {
        head = (head + 1) % capacity;
        --count;
    }

private:
    static constexpr std::size_t maxChannels = 8;
    static constexpr std::size_t lanes = 8;
    static constexpr std::size_t historySteps = 30;
    static constexpr float rise = 8.0f;
    static constexpr float floorPerFrame = 1.0e-7f; // about -70 dBFS: quieter steps start nothing

    using History = std::array<float, historySteps>;

    /** The lanes added up pairwise. */
    static float sum(float const (&parts)[lanes]) noexcept
    {
        static_assert(lanes == 8);
        return ((parts[0] + parts[4]) + (parts[2] + parts[6])) + ((parts[1] + parts[5]) + (parts[3] + parts[7]));
    }

    /** The largest of the values, found in four lanes that do not wait for each other (the
        largest is the same in any order). */
    static float largest(History const& values) noexcept
    {
        float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
        std::size_t k = 0;
        for (; k + 4 <= historySteps; k += 4)
        {
            a = std::max(a, values[k]);
            b = std::max(b, values[k + 1]);
            c = std::max(c, values[k + 2]);
            d = std::max(d, values[k + 3]);
        }
        for (; k < historySteps; ++k)
            a = std::max(a, values[k]);
        return std::max(std::max(a, b), std::max(c, d));
    }

    void endStep() noexcept
    {
        auto const maxEnergy = largest(historyEnergy), maxDifference = largest(historyDifference);
        auto const floor = floorPerFrame * static_cast<float>(step);
        bool const louder = energy > floor && energy > rise * maxEnergy;
        bool const brighter = difference > floor && difference > rise * maxDifference;
        if (louder || brighter)
        {
            if (count == capacity)
                pop(); // the oldest goes: the owner is far behind
            onsets[(head + count) % capacity] = std::max<std::int64_t>(position - static_cast<std::int64_t>(step), 0);
            ++count;
        }
        historyEnergy[historyIndex] = energy;
        historyDifference[historyIndex] = difference;
        historyIndex = (historyIndex + 1) % historySteps;
        position += static_cast<std::int64_t>(step);
        filled = 0;
        energy = difference = 0.0f;
    }

    std::int64_t position = 0; // of the current step's first frame
    std::size_t filled = 0;
    float energy = 0.0f;
    float difference = 0.0f;
    History historyEnergy {}, historyDifference {};
    std::size_t historyIndex = 0;
    std::array<float, maxChannels> previous {};
    std::array<std::int64_t, capacity> onsets {};
    std::size_t head = 0;
    std::size_t count = 0;
};

} // namespace elem
