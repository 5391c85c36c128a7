#pragma once

#include "NodeSupport.h"
#include "RecentFrames.h"
#include "elem/RadixTwoFft.h"

#include <complex>
#include <numbers>
#include <optional>
#include <vector>

namespace elem::nodes
{

/** "fft": passes input 0 through and buffers it, keeping the newest 8191 frames not yet
    analysed (8192 for that size); once at least `size` frames (a power of two from 256 to
    8192, default 1024) are kept, processEvents takes the oldest `size` (windows do not
    overlap), applies a four-term Blackman-Harris window in single precision and reports an
    "fft" event {data: {real, imag}: size / 2 + 1 bins of the unnormalised forward transform,
    source}. One event per call. The transform runs in double precision on the windowed
    frames and rounds each bin to single precision.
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
        if (key == "name" && ! value.isString())
            return ReturnCode::InvalidPropertyType;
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
        if (ctx.numInputChannels == 0)
            return;
        std::memcpy(ctx.outputData[0], ctx.inputData[0], ctx.numSamples * sizeof(float));
        ring.append(ctx.inputData, 1, ctx.numSamples);
    }

    void processEvents(EventHandler& handler) override
    {
        auto const size = static_cast<std::size_t>(getPropertyWithDefault("size", 1024.0));
        auto const keep = std::max(keptFrames, size);
        if (ring.available(keep) < size)
            return;
        if (! transform || transform->size() != size)
        {
            transform.emplace(size);
            window = windowOf(size);
            frame.resize(size);
            spectrum.resize(size);
        }

        float* destination = frame.data();
        if (! ring.readOldest(&destination, 1, size, keep))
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
    static constexpr std::size_t keptFrames = 8191;

    /** The symmetric four-term Blackman-Harris window, with the coefficients and pi in single
        precision, each cosine term in double rounded to single, and the terms summed in single. */
    static js::Float32Array windowOf(std::size_t size)
    {
        constexpr float a0 = 0.35875f, a1 = 0.48829f, a2 = 0.14128f, a3 = 0.01168f;
        constexpr double pi = static_cast<double>(static_cast<float>(std::numbers::pi));
        js::Float32Array w(size);
        auto const last = static_cast<double>(size - 1);
        for (std::size_t i = 0; i < size; ++i)
        {
            auto const x = static_cast<double>(i) / last;
            auto const t1 = static_cast<float>(static_cast<double>(a1) * std::cos((2.0 * pi) * x));
            auto const t2 = static_cast<float>(static_cast<double>(a2) * std::cos((4.0 * pi) * x));
            auto const t3 = static_cast<float>(static_cast<double>(a3) * std::cos((6.0 * pi) * x));
            w[i] = ((a0 - t1) + t2) - t3;
        }
        return w;
    }

    RecentFrames ring {1, maxSize};
    std::optional<RadixTwoFft<double>> transform; // message thread
    js::Float32Array window;                      // message thread
    js::Float32Array frame;                       // message thread
    std::vector<std::complex<double>> spectrum;   // message thread
};

} // namespace elem::nodes
