#pragma once

#include "engine/nodes/EventPayload.h"

#include "elem/BlackmanHarris.h"
#include "elem/GraphNode.h"
#include "elem/MultiChannelRingBuffer.h"
#include "elem/RadixTwoFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace revura
{

/** "revura::fft": passes input 0 through and sends the page its spectrum as "fft"
    {source, data: {real, imag}}.

    Each processEvents call takes the next "size" samples (a power of two from 256 to 8,192,
    default 1,024; frames follow each other without overlap), applies a Blackman-Harris window
    and sends size / 2 + 1 entries of the unnormalised forward transform in the packed form of a
    real FFT: entry 0 carries the DC bin in "real" and the Nyquist bin in "imag", entries 1 to
    size / 2 - 1 the bins of those numbers, and entry size / 2 is 0. At most one frame per call.

    Threads: process (audio thread) only copies into a preallocated ring of 8,192 samples;
    setProperty and processEvents run on the message thread, which owns the transform.
*/
template <typename FloatType>
class RevuraFFTNode : public elem::GraphNode<FloatType>
{
public:
    static constexpr std::size_t minSize = 256;
    static constexpr std::size_t maxSize = 8192;

    RevuraFFTNode (elem::NodeId id, double sampleRate, int blockSize)
        : elem::GraphNode<FloatType> (id, sampleRate, blockSize)
    {
        resize (1024);
    }

    int setProperty (const std::string& key, const elem::js::Value& value) override
    {
        if (key == "size")
        {
            if (! value.isNumber())
                return elem::ReturnCode::InvalidPropertyType;
            const auto requested = std::trunc (value.getNumber());
            if (! (requested >= static_cast<double> (minSize) && requested <= static_cast<double> (maxSize)))
                return elem::ReturnCode::InvalidPropertyValue;
            const auto n = static_cast<std::size_t> (requested);
            if ((n & (n - 1)) != 0)
                return elem::ReturnCode::InvalidPropertyValue;
            if (n != size)
                resize (n);
        }
        else if (key == "name" && ! value.isString())
        {
            return elem::ReturnCode::InvalidPropertyType;
        }
        return elem::GraphNode<FloatType>::setProperty (key, value);
    }

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
        if (ctx.numOutputChannels == 0)
        {
            if (ctx.numInputChannels > 0)
                ring.write (ctx.inputData, 1, ctx.numSamples);
            return;
        }
        if (ctx.numInputChannels == 0)
        {
            std::fill_n (ctx.outputData[0], ctx.numSamples, FloatType (0));
            return;
        }
        std::copy_n (ctx.inputData[0], ctx.numSamples, ctx.outputData[0]);
        ring.write (ctx.inputData, 1, ctx.numSamples);
    }

    void processEvents (elem::EventHandler& handler) override
    {
        float* destination = frame.data();
        if (ring.size() < size || ! ring.read (&destination, 1, size))
            return;

        for (std::size_t i = 0; i < size; ++i)
            spectrum[i] = { static_cast<double> (frame[i] * window[i]), 0.0 };
        transform->transform (spectrum.data(), false);

        const auto half = size / 2;
        elem::js::Float32Array real (half + 1, 0.0f);
        elem::js::Float32Array imag (half + 1, 0.0f);
        real[0] = static_cast<float> (spectrum[0].real());
        imag[0] = static_cast<float> (spectrum[half].real());
        for (std::size_t k = 1; k < half; ++k)
        {
            real[k] = static_cast<float> (spectrum[k].real());
            imag[k] = static_cast<float> (spectrum[k].imag());
        }

        elem::js::Object payload { { "data", elem::js::Object { { "real", std::move (real) }, { "imag", std::move (imag) } } } };
        handler ("fft", payloadNamingSource (*this, std::move (payload)));
    }

private:
    void resize (std::size_t n)
    {
        size = n;
        transform = std::make_unique<elem::RadixTwoFft<double>> (n);
        window = elem::blackmanHarrisWindow (n);
        frame.assign (n, 0.0f);
        spectrum.assign (n, {});
    }

    std::size_t size = 0;                             // message thread, like everything below but the ring
    std::unique_ptr<elem::RadixTwoFft<double>> transform;
    std::vector<float> window;
    std::vector<float> frame;
    std::vector<std::complex<double>> spectrum;
    elem::MultiChannelRingBuffer<float> ring { 1, maxSize };
};

} // namespace revura
