#pragma once

#include "NodeSupport.h"
#include "elem/BlackmanHarris.h"
#include "elem/MultiChannelRingBuffer.h"
#include "elem/RadixTwoFft.h"

#include <complex>
#include <numbers>
#include <optional>
#include <vector>

namespace elem::nodes
{

/** "fft": passes its input through and buffers it; after a block that leaves at least `size`
    frames buffered (a power of two from 256 to 8192, default 1024), processEvents takes the
    next `size` frames (windows do not overlap), applies a four-term Blackman-Harris window and
    reports an "fft" event {data: {real, imag}: size / 2 + 1 bins of the unnormalised forward
    transform, source}. One event per call. The transform runs in double precision: single
    precision leaves errors near 1e-6 in the bins far from a signal's peaks.
    Threads: process writes the ring; setProperty and processEvents (which owns the transform
    and its buffers) run on the message thread. */
class Fft : public GraphNode<float>
{
public:
    static constexpr std::size_t minSize = 256;
    static constexpr std::size_t maxSize = 8192;

    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "size")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const n = truncatedTo<std::int64_t>(value.getNumber());
            if (n < static_cast<std::int64_t>(minSize) || n > static_cast<std::int64_t>(maxSize) || (n & (n - 1)) != 0)
                return ReturnCode::InvalidPropertyValue;
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        passLastInput(ctx);
        if (ctx.numInputChannels > 0)
            ring.write(ctx.inputData + ctx.numInputChannels - 1, 1, ctx.numSamples);
    }

    void processEvents(EventHandler& handler) override
    {
        auto const size = static_cast<std::size_t>(getPropertyWithDefault("size", 1024.0));
        if (ring.size() < size)
            return;
        if (! transform || transform->size() != size)
        {
            transform.emplace(size);
            window = blackmanHarrisWindow(size);
            frame.resize(size);
            spectrum.resize(size);
        }

        float* destination = frame.data();
        if (! ring.read(&destination, 1, size))
            return;
        for (std::size_t i = 0; i < size; ++i)
            spectrum[i] = {static_cast<double>(frame[i] * window[i]), 0.0};
        transform->transform(spectrum.data(), false);

        js::Float32Array real(size / 2 + 1), imag(size / 2 + 1);
        for (std::size_t k = 0; k < real.size(); ++k)
        {
            real[k] = static_cast<float>(spectrum[k].real());
            imag[k] = static_cast<float>(spectrum[k].imag());
        }
        js::Object data {{"real", js::Value(std::move(real))}, {"imag", js::Value(std::move(imag))}};
        handler("fft", payloadWithSource(*this, {{"data", js::Value(std::move(data))}}));
    }

private:
    MultiChannelRingBuffer<float> ring {1, 2 * maxSize};
    std::optional<RadixTwoFft<double>> transform; // message thread
    js::Float32Array window;                      // message thread
    js::Float32Array frame;                       // message thread
    std::vector<std::complex<double>> spectrum;   // message thread
};

} // namespace elem::nodes
