#pragma once

#include "elem/AudioThreadHandoff.h"
#include "elem/BlockContext.h"
#include "elem/GraphNode.h"
#include "elem/RenderSequence.h"
#include "elem/ReturnCode.h"
#include "elem/RootNode.h"
#include "elem/RuntimeLimits.h"
#include "elem/RuntimeServices.h"
#include "elem/SharedResource.h"
#include "elem/SingleWriterSingleReaderQueue.h"
#include "elem/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace elem
{

/**
    The audio-graph runtime: a registry of node types, the graph that instruction batches build,
    and the render sequences the audio thread plays.

    Usage: construct with the sample rate and block size, register extra node types, apply
    instruction batches (create, append, set property, activate roots, commit), then call
    process() once per chunk on the audio thread and processQueuedEvents() regularly on the
    message thread.

    Threads:
    - process() is the audio thread's only entry point: no locks, no allocation, no frees. It
      adopts the newest render sequence handed over by a commit and returns the one it replaces.
    - Everything else (registerNodeType, applyInstructions, processQueuedEvents, gc, reset,
      resources, setCurrentTime) runs on one non-audio thread at a time; callers serialise them.
    - The runtime is destroyed on a non-audio thread.
*/
template <typename FloatType>
class Runtime;

template <>
class Runtime<float>
{
public:
    using NodeFactory = std::function<std::shared_ptr<GraphNode<float>>(NodeId, double, int)>;

    Runtime(double sampleRate, int blockSize, RuntimeLimits limits = {});
    ~Runtime();

    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    /** 0, or 4 when the name is taken (the first registration stays). */
    int registerNodeType(std::string const& type, NodeFactory factory);

    /**
        Applies a batch of instructions in order and returns the first non-zero code (earlier
        instructions stay applied), or 0. Opcodes: 0 create [0, id, type], 1 delete (ignored:
        gc() frees nodes), 2 append child [2, parent, child, outlet?], 3 set property
        [3, id, key, value], 4 activate roots [4, [ids]], 5 commit. Unknown opcodes are
        ignored; an opcode that is not a finite number is malformed (8). A batch that would go
        beyond the runtime's limits (instructions, nodes, roots, edges) is refused whole with 9
        before any of it is applied; a property or a commit that would take node memory beyond
        RuntimeLimits::maxMemoryBytes, or work beyond RuntimeLimits::maxWorkPerFrame, is refused
        with 9 before it takes it. Never throws. Costs time in the batch's length, not the
        graph's size, until a commit that changes the graph.
    */
    int applyInstructions(js::Array const& batch);
    int applyInstructions(js::Value const& batch);

    /** 9 (LimitExceeded) when a batch's text of `bytes` is beyond RuntimeLimits::maxBatchTextBytes,
        else 0. Whoever parses batch text asks before parsing: a parsed batch takes many times the
        memory of its text. */
    int checkBatchTextSize(std::size_t bytes) const noexcept;

    /** Bytes of node memory held now, of RuntimeLimits::maxMemoryBytes. */
    std::size_t memoryInUse() const noexcept { return services.memoryBytes.used(); }

    /** Work units per frame held now by the committed graph, its convolvers and stretchers
        (WorkUnits.h), of RuntimeLimits::maxWorkPerFrame scaled to the sample rate. */
    std::size_t workInUse() const noexcept { return services.work.used(); }

    /** The budgets and clock the built-in node types reach, for node types registered from
        outside the runtime that hold memory or work of their own. */
    RuntimeServices& getServices() noexcept { return services; }

    /** Audio thread. Renders silence for a chunk longer than the block size. */
    void process(BlockContext<float> const& ctx) noexcept;

    /** Asks every node of the current sequence under an active root to report its events. */
    void processQueuedEvents(EventHandler handler);

    /** Removes the nodes no render sequence uses any more; returns their ids, ascending. */
    std::set<NodeId> gc();

    /** Calls reset() on every node. */
    void reset();

    /** False when the name is taken; the first resource stays. */
    bool addSharedResource(std::string const& name, SharedResourcePtr resource);
    void pruneSharedResources();
    SharedResourceMap const& getSharedResources() const noexcept { return resources; }

    /** The time that "time" and "metro" nodes see from the next block on. */
    void setCurrentTime(std::int64_t samples) noexcept;
    void setCurrentTimeMs(double milliseconds) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    struct NodeEntry;

    struct Edge
    {
        NodeEntry* entry; // the child's entry: map entries never move, and gc drops edges to removed nodes
        int outlet;
    };

    struct NodeEntry
    {
        std::shared_ptr<GraphNode<float>> node;
        RootNode* root = nullptr; // set when the node is a root
        std::vector<Edge> children;
        std::uint32_t index = 0;             // dense index during a commit
        std::uint32_t announcedChildren = 0; // the child count the node was last told
        std::uint32_t parentEdges = 0;       // edges of all parents that lead to this node
        bool collected = false;              // set by gc between finding the node unused and removing it
    };

    /** A commit's working arrays, indexed densely by node or by render step. Kept between commits
        so that a graph update reuses their storage instead of building hash maps anew. */
    struct CommitScratch
    {
        std::vector<NodeEntry*> entries; // by node index
        std::vector<std::uint8_t> marks; // by node index: unvisited, open, done
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
        std::vector<std::uint32_t> order;         // node indices, children before parents
        std::vector<std::uint32_t> renderedRoots; // node indices
        std::vector<std::uint8_t> active;         // by node index: under an active root
        std::vector<std::uint32_t> pending;
        std::vector<std::uint32_t> stepOf;       // by node index
        std::vector<std::uint32_t> outputCounts; // by node index
        std::vector<std::uint32_t> lastReader;   // by step: the last step reading its events
        std::vector<std::uint32_t> releasedHead; // by step: first step whose list frees after it
        std::vector<std::uint32_t> releasedNext; // by step: next step in the same release list
        std::vector<std::uint32_t> eventSlots;   // by step
        std::vector<std::uint32_t> freeSlots;
        std::vector<NodeId> activeRootIds; // sorted, while roots are activated
        std::vector<std::uint32_t> rootOrder; // node indices of the roots, in render order
        std::vector<std::uint32_t> rootSteps; // per root of the sequence, its step
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stepRootPairs; // (step, root) reached
        std::vector<std::uint32_t> lastRootReaching; // by node index, while roots' reach is walked
    };

    int checkLimits(js::Array const& batch) const;
    int applyInstruction(js::Array const& instruction);
    int createNode(js::Array const& instruction);
    int appendChild(js::Array const& instruction);
    int setProperty(js::Array const& instruction);
    int activateRoots(js::Array const& instruction);
    int commit();
    int buildSequence(std::shared_ptr<RenderSequence>& result);
    int renderOrder();
    /** Walks the nodes reachable from node index `from`; firstVisit(index) returns false for a
        node seen before, whose children are then not walked again. */
    template <typename FirstVisit>
    void visitReachable(std::uint32_t from, FirstVisit&& firstVisit);
    void markNodesUnderActiveRoots();
    void assignStepRoots(RenderSequence& sequence);
    std::uint32_t assignEventSlots();

    void handOver(std::shared_ptr<RenderSequence> sequence);
    void collectRetiredSequences();

    double sampleRate;
    int blockSize;
    RuntimeLimits limits;
    RuntimeServices services;

    // Message thread.
    std::unordered_map<std::string, NodeFactory> factories;
    using NodeMap = std::map<NodeId, NodeEntry>;
    NodeMap nodes;
    std::size_t edgeCount = 0;                   // children of all nodes together, kept as edges come and go
    std::vector<NodeMap::iterator> rootEntries;  // the roots among the nodes: activating roots walks only them
    std::vector<NodeMap::iterator> collectedEntries; // gc's working list, kept for its storage
    SharedResourceMap resources;
    bool dirty = false;
    std::shared_ptr<RenderSequence> latestSequence;  // what processQueuedEvents walks
    std::shared_ptr<RenderSequence> waitingSequence; // not yet handed over (audio side full)
    std::size_t sequencesWithAudio = 0;              // handed over and not yet returned
    std::shared_ptr<RenderSequence> spareSequence;   // a returned sequence whose storage the next commit reuses
    std::optional<FrameReservation> graphWork;       // of services.work: what the committed graph does a frame
    CommitScratch scratch;

    // Hand-over in both directions.
    static constexpr std::size_t handOverCapacity = 32;
    SingleWriterSingleReaderQueue<std::shared_ptr<RenderSequence>> toAudio {handOverCapacity};
    SingleWriterSingleReaderQueue<std::shared_ptr<RenderSequence>> fromAudio {handOverCapacity};

    // Audio thread.
    std::shared_ptr<RenderSequence> audioSequence;
    BlockEventList routedEvents;
    BlockEventList noEvents;
};

} // namespace elem
