#pragma once

#include "engine/HostTransportInfo.h"

#include "elem/GraphNode.h"

#include <algorithm>
#include <atomic>

namespace revura
{

namespace detail
{
/** The block's transport record; the defaults where a block carries none (offline renders). */
inline const HostTransportInfo& transportOf (const elem::BlockContext<float>& ctx) noexcept
{
    static const HostTransportInfo defaults;
    return ctx.userData != nullptr ? *static_cast<const HostTransportInfo*> (ctx.userData) : defaults;
}

inline void fillChannel (const elem::BlockContext<float>& ctx, std::size_t channel, double value) noexcept
{
    if (channel < ctx.numOutputChannels)
        std::fill_n (ctx.outputData[channel], ctx.numSamples, static_cast<float> (value));
}
} // namespace detail

/** "revura::host_bpm": the host's tempo; the "fallback" property (default 120) where the host's
    tempo is not above 0. */
template <typename FloatType>
class HostBPM : public elem::GraphNode<FloatType>
{
public:
    using elem::GraphNode<FloatType>::GraphNode;

    int setProperty (const std::string& key, const elem::js::Value& value) override
    {
        if (key == "fallback")
        {
            if (! value.isNumber())
                return elem::ReturnCode::InvalidPropertyType;
            fallback.store (value.getNumber());
        }
        return elem::GraphNode<FloatType>::setProperty (key, value);
    }

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
        const auto bpm = detail::transportOf (ctx).bpm;
        detail::fillChannel (ctx, 0, bpm > 0.0 ? bpm : fallback.load());
    }

private:
    static_assert (std::atomic<double>::is_always_lock_free);
    std::atomic<double> fallback { 120.0 };
};

/** "revura::host_ppq": the host's position in quarter notes at the start of the chunk. */
template <typename FloatType>
class HostPPQ : public elem::GraphNode<FloatType>
{
public:
    using elem::GraphNode<FloatType>::GraphNode;

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
        detail::fillChannel (ctx, 0, detail::transportOf (ctx).ppqPosition);
    }
};

/** "revura::host_playback_state": 1 while the host's transport runs, else 0. */
template <typename FloatType>
class HostPlaybackState : public elem::GraphNode<FloatType>
{
public:
    using elem::GraphNode<FloatType>::GraphNode;

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
        detail::fillChannel (ctx, 0, detail::transportOf (ctx).isPlaying ? 1.0 : 0.0);
    }
};

/** "revura::host_time_signature": the numerator on output 0, the denominator on output 1. */
template <typename FloatType>
class HostTimeSignature : public elem::GraphNode<FloatType>
{
public:
    using elem::GraphNode<FloatType>::GraphNode;

    std::size_t outputCount (std::size_t) const override { return 2; } // numerator, denominator

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
        const auto& transport = detail::transportOf (ctx);
        detail::fillChannel (ctx, 0, transport.timeSigNumerator);
        detail::fillChannel (ctx, 1, transport.timeSigDenominator);
    }
};

} // namespace revura
