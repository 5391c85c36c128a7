#pragma once

#include "elem/GraphNode.h"

#include <atomic>
#include <cmath>

namespace elem
{

/**
    The output router of one graph: routes child 0 to output `channel` through a linear gain fade
    (fadeInMs when activated, fadeOutMs when deactivated). It is silent until a channel is set; a
    channel number is taken truncated toward zero, so -0.5 is channel 0.

    Per block the gain is g0 + step * i (clamped to 0..1) towards the target, then g0 moves by
    step * n, until it lands on the target exactly; a fade of 1e-6 ms or less steps in one
    frame. A re-activated root ramps up from the gain it had reached.

    Threads: properties and activation are set on the message thread (atomics); process runs on
    the audio thread and publishes the reached gain so the message thread can tell a root that
    has gone silent.
*/
class RootNode : public GraphNode<float>
{
public:
    RootNode(NodeId nodeId, double sr, int bs) : GraphNode<float>(nodeId, sr, bs)
    {
        fadeInStep.store(stepFor(defaultFadeMs));
        fadeOutStep.store(stepFor(defaultFadeMs));
    }

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "channel")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const c = std::trunc(value.getNumber());
            channel.store(c >= 0.0 && c < 65536.0 ? static_cast<int>(c) : -1);
        }
        else if (key == "fadeInMs" || key == "fadeOutMs")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            (key == "fadeInMs" ? fadeInStep : fadeOutStep).store(stepFor(value.getNumber()));
        }
        else if (key == "active")
        {
            if (! value.isBool())
                return ReturnCode::InvalidPropertyType;
            setActive(value.getBool());
        }
        return GraphNode<float>::setProperty(key, value);
    }

    /** Message thread. */
    void setActive(bool shouldBeActive) noexcept { target.store(shouldBeActive ? 1.0f : 0.0f); }
    bool isActive() const noexcept { return target.load() > 0.5f; }

    /** Message thread: false once an inactive root has faded to silence. */
    bool isAudible() const noexcept { return isActive() || reachedGain.load() > settleTolerance; }

    /** Audio thread; -1 when the channel is not a usable index. */
    int getChannel() const noexcept { return channel.load(std::memory_order_relaxed); }

    /** Audio thread: whether the root renders this block, i.e. it is active or still fading. A root
        that has faded out is skipped with its whole graph, whose state then stays as it was. */
    bool isRunning() const noexcept
    {
        auto const goal = target.load(std::memory_order_relaxed);
        return goal > 0.5f || std::abs(goal - gain) > settleTolerance;
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numOutputChannels == 0)
            return;
        float* out = ctx.outputData[0];
        float const* in = ctx.numInputChannels > 0 ? ctx.inputData[0] : nullptr;
        auto const n = ctx.numSamples;
        auto const goal = target.load(std::memory_order_relaxed);

        if (gain == goal)
        {
            for (std::size_t i = 0; i < n; ++i)
                out[i] = in != nullptr ? in[i] * goal : 0.0f;
        }
        else
        {
            bool const falling = gain > goal;
            float const step = falling ? -fadeOutStep.load(std::memory_order_relaxed) : fadeInStep.load(std::memory_order_relaxed);
            for (std::size_t i = 0; i < n; ++i)
            {
                float const g = clamp01(gain + step * static_cast<float>(i));
                out[i] = in != nullptr ? in[i] * g : 0.0f;
            }
            gain = clamp01(gain + step * static_cast<float>(n));
        }
        reachedGain.store(gain, std::memory_order_relaxed);
    }

    static constexpr double defaultFadeMs = 20.0;

private:
    static constexpr float settleTolerance = 1e-6f;

    float stepFor(double ms) const noexcept
    {
        if (! (ms > 1e-6))
            return 1.0f;
        return static_cast<float>(1.0 / (getSampleRate() * ms / 1000.0));
    }

    static float clamp01(float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

    std::atomic<int> channel {-1};
    std::atomic<float> target {0.0f};
    std::atomic<float> fadeInStep {1.0f};
    std::atomic<float> fadeOutStep {1.0f};
    std::atomic<float> reachedGain {0.0f};
    float gain = 0.0f; // audio thread
};

} // namespace elem
