#include "SampleVoiceSource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace revura
{
namespace
{
/** Half the kernel's width in zero crossings, and table points per crossing. */
constexpr int crossings = 16;
constexpr int resolution = 256;

/** sinc(x) under a Blackman window over [-crossings, crossings], for x = i / resolution. */
struct SincTable
{
    SincTable()
    {
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            const auto x = static_cast<double> (i) / resolution;
            const auto sinc = i == 0 ? 1.0 : std::sin (std::numbers::pi * x) / (std::numbers::pi * x);
            const auto w = 0.5 + 0.5 * x / crossings; // 0.5 at the centre, 1 at the edge
            const auto window = 0.42 - 0.5 * std::cos (2.0 * std::numbers::pi * w) + 0.08 * std::cos (4.0 * std::numbers::pi * w);
            values[i] = static_cast<float> (sinc * window);
        }
    }

    /** The kernel at a distance of `point` table points (not negative), 0 beyond its edge. */
    float atPoint (float point) const noexcept
    {
        const auto index = static_cast<std::size_t> (point);
        if (index + 1 >= values.size())
            return 0.0f;
        const auto fraction = point - static_cast<float> (index);
        return values[index] + (values[index + 1] - values[index]) * fraction;
    }

    std::array<float, crossings * resolution + 2> values {};
};

const SincTable& sincTable()
{
    static const SincTable table;
    return table;
}
} // namespace

void SampleVoiceSource::prepareInterpolation() { sincTable(); }

void SampleVoiceSource::read (double& position, float* left, float* right, std::size_t n) const noexcept
{
    if (resource == nullptr || resource->numChannels() == 0)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }
    if (looping() && position >= static_cast<double> (loopEnd))
    {
        const auto span = static_cast<double> (loopEnd - loopStart);
        position = static_cast<double> (loopStart) + std::fmod (position - static_cast<double> (loopStart), span);
    }
    if (speed == 1.0 && position == std::floor (position))
        copy (position, left, right, n);
    else
        interpolate (position, left, right, n);
}

void SampleVoiceSource::copy (double& position, float* left, float* right, std::size_t n) const noexcept
{
    const float* sourceLeft = resource->channel (0);
    const float* sourceRight = resource->numChannels() > 1 ? resource->channel (1) : sourceLeft;
    auto at = static_cast<std::size_t> (position);
    std::size_t done = 0;
    while (done < n)
    {
        const auto stop = looping() && at < loopEnd ? loopEnd : end;
        const auto count = std::min (n - done, stop > at ? stop - at : 0);
        std::copy_n (sourceLeft + at, count, left + done);
        std::copy_n (sourceRight + at, count, right + done);
        at += count;
        done += count;
        if (looping() && at == loopEnd)
            at = loopStart;
        else if (count == 0)
            break;
    }
    std::fill (left + done, left + n, 0.0f);
    std::fill (right + done, right + n, 0.0f);
    position = static_cast<double> (at);
}

void SampleVoiceSource::interpolate (double& position, float* left, float* right, std::size_t n) const noexcept
{
    const auto& table = sincTable();
    const float* sourceLeft = resource->channel (0);
    const float* sourceRight = resource->numChannels() > 1 ? resource->channel (1) : sourceLeft;
    const auto frames = static_cast<long long> (resource->numFrames());
    // Reading faster than the source's rate lowers the cut-off, and widens the kernel to match.
    const auto cutoff = std::min (1.0, 1.0 / speed);
    const auto reach = static_cast<double> (crossings) / cutoff;
    const auto pointsPerFrame = static_cast<float> (cutoff * resolution);

    std::size_t i = 0;
    for (; i < n; ++i)
    {
        if (looping() && position >= static_cast<double> (loopEnd))
            position = static_cast<double> (loopStart) + std::fmod (position - static_cast<double> (loopStart), static_cast<double> (loopEnd - loopStart));
        if (position >= static_cast<double> (end))
            break;
        const auto first = std::max<long long> (static_cast<long long> (std::floor (position - reach)) + 1, 0);
        const auto last = std::min<long long> (static_cast<long long> (std::floor (position + reach)), frames - 1);
        float sumLeft = 0.0f, sumRight = 0.0f;
        // The kernel's argument in table points, stepped in single precision from the first tap.
        auto point = static_cast<float> ((static_cast<double> (first) - position) * cutoff * resolution);
        for (auto k = first; k <= last; ++k, point += pointsPerFrame)
        {
            const auto weight = table.atPoint (std::abs (point));
            sumLeft += weight * sourceLeft[k];
            sumRight += weight * sourceRight[k];
        }
        const auto gain = static_cast<float> (cutoff);
        left[i] = sumLeft * gain;
        right[i] = sumRight * gain;
        position += speed;
    }
    std::fill (left + i, left + n, 0.0f);
    std::fill (right + i, right + n, 0.0f);
}

} // namespace revura
