#pragma once

#include "IPCMessages.h"
#include "RingBuffer.h"

#include "elem/SingleWriterSingleReaderQueue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace revura
{

/** The transmitters a receive node hears, each with the ring its audio waits in. Maps are
    copied on every change and never altered once published, so the audio thread can walk the
    newest one without locks; old maps are freed on the receive thread once nothing else holds
    them, never on the audio thread.

    At most maxClients transmitters are kept: a peer inventing identities cannot make the node
    allocate rings without end.

    Threads: audioClients on the audio thread only; everything else on the receive thread.
*/
template <typename FloatType>
class SafeClientMap
{
public:
    static constexpr std::size_t queueCapacity = 32;
    static constexpr std::size_t maxClients = 64;

    struct ClientInfo
    {
        std::string name;
        std::shared_ptr<RingBuffer<FloatType>> ring;
    };

    using Clients = std::unordered_map<std::uint64_t, ClientInfo>;
    using ClientsPointer = std::shared_ptr<const Clients>;

    SafeClientMap();

    /** A hello: adds the client with a fresh ring (channels x capacity) or renews its last
        heard time; a new name, or a ring of another shape than the node now asks for, makes a
        new map. True when the visible clients changed. */
    bool addOrUpdateClient (std::uint32_t sourceId, const std::string& name, std::size_t channels, std::size_t capacity, std::int64_t now);

    /** A goodbye; true when the client was known. */
    bool removeClient (std::uint32_t sourceId);

    /** Forgets every client whose last hello came before the cutoff; true when any went. */
    bool removeStaleClients (std::int64_t cutoff);

    /** Writes an audio packet into its client's ring when the packet is whole, comes from a
        known client and carries exactly `channels` channels, as the ring does. */
    void writeClientAudio (ipc::Bytes packet, std::size_t channels);

    /** The newest map, for the status events. */
    ClientsPointer snapshot() const { return current; }

    /** Hands the audio thread a map it could not take earlier because its queue was full. Call
        on every turn of the receive loop. */
    void retryPublish();

    /** The newest map handed over; audio thread only. */
    const Clients& audioClients() noexcept;

private:
    void replaceCurrent (Clients next);

    ClientsPointer current = std::make_shared<const Clients>();
    ClientsPointer pendingForAudio;
    std::unordered_map<std::uint64_t, std::int64_t> lastHeard;
    std::vector<ClientsPointer> pool;
    elem::SingleWriterSingleReaderQueue<ClientsPointer> audioQueue { queueCapacity };
    std::vector<FloatType> samples;
    std::vector<const FloatType*> channelPointers;

    ClientsPointer audioCurrent = current; // the audio thread's
};

} // namespace revura
