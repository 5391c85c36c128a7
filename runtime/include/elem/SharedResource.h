#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace elem
{

/** Base of anything the runtime shares by name between nodes (audio buffers, for instance). */
class SharedResource
{
public:
    virtual ~SharedResource() = default;
};

using SharedResourcePtr = std::shared_ptr<SharedResource const>;

/**
    An immutable multi-channel audio buffer, copied or moved in at construction. Nodes hold it through a
    shared pointer, so a buffer stays valid while any node plays it; being immutable it is read
    from any thread.
*/
class AudioBufferResource : public SharedResource
{
public:
    /** Copies numChannels x numFrames samples; null channel pointers give silent channels. */
    AudioBufferResource(float const* const* channelData, std::size_t numChannels, std::size_t numFrames)
        : channels(numChannels), frames(numFrames), samples(numChannels * numFrames, 0.0f)
    {
        for (std::size_t c = 0; c < numChannels; ++c)
            if (channelData[c] != nullptr)
                std::copy(channelData[c], channelData[c] + numFrames, samples.begin() + static_cast<std::ptrdiff_t>(c * numFrames));
    }

    /** Takes over planar samples (channel after channel, numFrames each) without a copy, so that a
        long sound is held once; samples.size() must be a multiple of numChannels. */
    AudioBufferResource(std::vector<float>&& planar, std::size_t numChannels)
        : channels(numChannels), frames(numChannels == 0 ? 0 : planar.size() / numChannels), samples(std::move(planar))
    {
    }

    /** One channel. */
    explicit AudioBufferResource(std::vector<float> const& mono) : channels(1), frames(mono.size()), samples(mono) {}

    std::size_t numChannels() const noexcept { return channels; }
    std::size_t numFrames() const noexcept { return frames; }
    float const* channel(std::size_t index) const noexcept { return samples.data() + index * frames; }

private:
    std::size_t channels;
    std::size_t frames;
    std::vector<float> samples;
};

/**
    The runtime's table of shared resources, name to immutable resource.

    Write-once: adding a name that exists keeps the first entry. Message thread only (the engine
    serialises every access); nodes resolve names while their properties are set.
*/
class SharedResourceMap
{
public:
    /** False when the name is taken; the table keeps its entry. */
    bool add(std::string const& name, SharedResourcePtr resource)
    {
        return table.emplace(name, std::move(resource)).second;
    }

    bool has(std::string const& name) const { return table.count(name) != 0; }

    SharedResourcePtr get(std::string const& name) const
    {
        auto it = table.find(name);
        return it == table.end() ? nullptr : it->second;
    }

    /** Removes every entry no node holds any more. */
    void prune()
    {
        for (auto it = table.begin(); it != table.end();)
            it = it->second.use_count() == 1 ? table.erase(it) : std::next(it);
    }

    std::vector<std::string> keys() const
    {
        std::vector<std::string> names;
        for (auto const& entry : table)
            names.push_back(entry.first);
        return names;
    }

private:
    std::map<std::string, SharedResourcePtr> table;
};

} // namespace elem
