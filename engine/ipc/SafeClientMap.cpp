/*
 * Keeps the receive node's client table as immutable maps: each change copies `current`, edits the
 * copy, and replaceCurrent installs it, parks a reference in the pool and queues it for the audio
 * thread. retryPublish resends a map that the full queue refused, and audioClients drains the
 * queue and keeps the last map it got. Because the pool holds a reference to every map and reuses
 * an entry only when it holds the last one, maps are freed on the receive thread. lastHeard sits
 * beside the maps and drives stale removal.
 */
#include "SafeClientMap.h"

#include <algorithm>

namespace revura
{

template <typename FloatType>
SafeClientMap<FloatType>::SafeClientMap()
{
    // The map starts in the pool like every later one, so the pool's reference keeps it alive
    // while the audio thread starts on it.
    pool.push_back (current); // the audio thread starts on this map and must not free it
}

template <typename FloatType>
bool SafeClientMap<FloatType>::addOrUpdateClient (std::uint32_t sourceId, const std::string& name, std::size_t channels, std::size_t capacity, std::int64_t now)
{
    const auto found = current->find (sourceId);
    // Only a new sourceId is refused at the limit: with 64 clients a 65th hello returns false,
    // while a known client still gets through.
    if (found == current->end() && current->size() >= maxClients)
        return false;

    // Renewed even when nothing visible changes, so removeStaleClients keeps a client whose hellos
    // repeat.
    lastHeard[sourceId] = now;

    if (found != current->end())
    {
        const auto& ring = *found->second.ring;
        const bool sameShape = ring.getNumChannels() == channels && ring.getCapacity() == capacity;
        if (found->second.name == name && sameShape)
            return false;

        // The copy shares every ring with the old map, so on a name change alone the client's
        // queued audio stays in the ring it already has.
        auto next = *current;
        next[sourceId].name = name;
        if (! sameShape)
            next[sourceId].ring = std::make_shared<RingBuffer<FloatType>> (channels, capacity);
        replaceCurrent (std::move (next));
        return true;
    }

    auto next = *current;
    next.emplace (sourceId, ClientInfo { name, std::make_shared<RingBuffer<FloatType>> (channels, capacity) });
    replaceCurrent (std::move (next));
    return true;
}

template <typename FloatType>
bool SafeClientMap<FloatType>::removeClient (std::uint32_t sourceId)
{
    if (current->find (sourceId) == current->end())
        return false;

    auto next = *current;
    next.erase (sourceId);
    lastHeard.erase (sourceId);
    replaceCurrent (std::move (next));
    return true;
}

template <typename FloatType>
bool SafeClientMap<FloatType>::removeStaleClients (std::int64_t cutoff)
{
    const auto isStale = [this, cutoff] (const auto& entry) {
        const auto heard = lastHeard.find (entry.first);
        return heard == lastHeard.end() || heard->second < cutoff;
    };
    // When no client is stale, nothing is copied or published.
    if (std::none_of (current->begin(), current->end(), isStale))
        return false;

    auto next = *current;
    std::erase_if (next, isStale);
    // Drops lastHeard entries for clients no longer in the new map.
    std::erase_if (lastHeard, [&next] (const auto& entry) { return ! next.contains (entry.first); });
    replaceCurrent (std::move (next));
    return true;
}

template <typename FloatType>
void SafeClientMap<FloatType>::writeClientAudio (ipc::Bytes packet, std::size_t channels)
{
    const auto header = ipc::decodeAudioPacket (packet);
    if (! header || header->channels != channels)
        return;

    const auto found = current->find (header->sourceId);
    if (found == current->end() || found->second.ring->getNumChannels() != channels)
        return;

    // Received bytes carry no alignment promise for floats, so the samples are copied out.
    samples.resize (std::size_t (header->channels) * header->frames);
    channelPointers.resize (header->channels);
    for (std::uint32_t c = 0; c < header->channels; ++c)
    {
        auto* destination = samples.data() + std::size_t (c) * header->frames;
        ipc::copyPacketChannel (packet, *header, c, destination);
        channelPointers[c] = destination;
    }

    // A ring that is nearly full keeps what fits and drops the rest of this packet.
    found->second.ring->write (channelPointers.data(), channelPointers.size(), header->frames);
}

template <typename FloatType>
void SafeClientMap<FloatType>::replaceCurrent (Clients next)
{
    current = std::make_shared<const Clients> (std::move (next));

    // An entry with a use count of 1 is held only by the pool, so overwriting it frees that map
    // here.
    auto free = std::find_if (pool.begin(), pool.end(), [] (const ClientsPointer& entry) { return entry.use_count() == 1; });
    if (free != pool.end())
        *free = current; // the count's acquire-release drop orders the audio thread's last use first
    else
        pool.push_back (current);

    // Only the newest map waits to be sent. A map still pending from an earlier change is
    // replaced, because the audio thread needs only the newest one.
    pendingForAudio = current;
    retryPublish();
}

template <typename FloatType>
void SafeClientMap<FloatType>::retryPublish()
{
    if (pendingForAudio != nullptr && audioQueue.push (ClientsPointer (pendingForAudio)))
        pendingForAudio.reset();
}

template <typename FloatType>
const typename SafeClientMap<FloatType>::Clients& SafeClientMap<FloatType>::audioClients() noexcept
{
    // The pool holds every map handed over, so replacing ours never frees one here.
    ClientsPointer next;
    // All queued maps are drained and the last one wins; the older ones stay referenced by the
    // pool.
    while (audioQueue.pop (next))
        audioCurrent = std::move (next);
    return *audioCurrent;
}

// Only the float version is built.
template class SafeClientMap<float>;

} // namespace revura
