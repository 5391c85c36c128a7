#include "elem/Runtime.h"

#include "BuiltinNodes.h"

#include "elem/WorkUnits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace elem
{
namespace
{

enum Opcode
{
    CreateNode = 0,
    DeleteNode = 1,
    AppendChild = 2,
    SetProperty = 3,
    ActivateRoots = 4,
    CommitUpdates = 5,
};

/** A node id: a finite number within int32 (fractions truncated); anything else is malformed. */
bool readNodeId(js::Value const& value, NodeId& id) noexcept
{
    if (! value.isNumber())
        return false;
    auto const number = value.getNumber();
    if (! std::isfinite(number) || number <= -2147483649.0 || number >= 2147483648.0)
        return false;
    id = static_cast<NodeId>(number);
    return true;
}

/** The known opcode a number names (fractions truncated), or -1: converted only once known to
    be small, as a huge opcode would not fit an int. */
int knownOpcode(double number) noexcept
{
    return number >= 0.0 && number < static_cast<double>(CommitUpdates + 1) ? static_cast<int>(number) : -1;
}

// Far above any real graph's outlets (an outlet past a node's outputs reads silence).
constexpr double maxOutlet = 1024.0;

// A convolver's spectra take 16 to 26 bytes per impulse-response frame (more for short ones).
constexpr std::size_t bytesPerConvolutionFrame = 26;

} // namespace

Runtime<float>::Runtime(double sampleRateToUse, int blockSizeToUse, RuntimeLimits limitsToUse)
    : sampleRate(sampleRateToUse), blockSize(blockSizeToUse > 0 ? blockSizeToUse : 0), limits(limitsToUse)
{
    services.memoryBytes.setLimit(limits.maxMemoryBytes);
    services.delayLineFrames.setLimit(limits.maxDelayLineFrames);
    services.delayLineFrames.chargeBytesTo(services.memoryBytes, sizeof(float));
    services.convolutionFrames.setLimit(limits.maxConvolutionFrames);
    services.convolutionFrames.chargeBytesTo(services.memoryBytes, bytesPerConvolutionFrame);
    // The same work each second at any rate: fewer units a frame when there are more frames.
    auto const workPerFrame = static_cast<double>(limits.maxWorkPerFrame) * 48000.0 / (sampleRate > 1.0 ? sampleRate : 1.0);
    services.work.setLimit(workPerFrame < 1.8e19 ? static_cast<std::size_t>(workPerFrame) : std::numeric_limits<std::size_t>::max());
    registerBuiltinNodes([this](std::string const& type, NodeFactory factory) { registerNodeType(type, std::move(factory)); },
                         services);
}

Runtime<float>::~Runtime() = default;

int Runtime<float>::registerNodeType(std::string const& type, NodeFactory factory)
{
    if (factories.count(type) != 0)
        return ReturnCode::NodeTypeAlreadyExists;
    factories.emplace(type, std::move(factory));
    return ReturnCode::Ok;
}

int Runtime<float>::applyInstructions(js::Value const& batch)
{
    if (! batch.isArray())
        return ReturnCode::InvalidInstructionFormat;
    return applyInstructions(batch.getArray());
}

int Runtime<float>::applyInstructions(js::Array const& batch)
{
    collectRetiredSequences();
    if (auto const code = checkLimits(batch); code != ReturnCode::Ok)
        return code;
    try
    {
        for (auto const& instruction : batch)
        {
            if (! instruction.isArray())
                return ReturnCode::InvalidInstructionFormat;
            if (auto const code = applyInstruction(instruction.getArray()); code != ReturnCode::Ok)
                return code;
        }
    }
    catch (...)
    {
        // Out of memory, or a node type's setProperty throwing while a sequence is built:
        // the caller gets a code, never an exception.
        return ReturnCode::InvariantViolation;
    }
    return ReturnCode::Ok;
}

int Runtime<float>::checkBatchTextSize(std::size_t bytes) const noexcept
{
    return bytes > limits.maxBatchTextBytes ? ReturnCode::LimitExceeded : ReturnCode::Ok;
}

int Runtime<float>::checkLimits(js::Array const& batch) const
{
    if (batch.size() > limits.maxBatchInstructions)
        return ReturnCode::LimitExceeded;

    // Counted generously (a create that will fail counts too), so nothing needs undoing later.
    // Only the batch is walked: the graph's own counts are kept as it changes, so a small update
    // to a large graph stays cheap.
    std::size_t creates = 0, roots = 0, appends = 0;
    for (auto const& instruction : batch)
        if (instruction.isArray() && ! instruction.getArray().empty() && instruction.getArray()[0].isNumber())
        {
            auto const& fields = instruction.getArray();
            auto const opcode = knownOpcode(fields[0].getNumber());
            if (opcode == CreateNode)
            {
                ++creates;
                roots += fields.size() >= 3 && fields[2].isString() && fields[2].getString() == "root" ? 1 : 0;
            }
            appends += opcode == AppendChild ? 1 : 0;
        }
    auto const fits = [](std::size_t held, std::size_t added, std::size_t limit) { return added <= limit && held <= limit - added; };
    if (! fits(nodes.size(), creates, limits.maxNodes) || ! fits(rootEntries.size(), roots, limits.maxRoots)
        || ! fits(edgeCount, appends, limits.maxEdges))
        return ReturnCode::LimitExceeded;
    return ReturnCode::Ok;
}

int Runtime<float>::applyInstruction(js::Array const& instruction)
{
    if (instruction.empty() || ! instruction[0].isNumber() || ! std::isfinite(instruction[0].getNumber()))
        return ReturnCode::InvalidInstructionFormat;

    switch (knownOpcode(instruction[0].getNumber()))
    {
        case CreateNode: return createNode(instruction);
        case AppendChild: return appendChild(instruction);
        case SetProperty: return setProperty(instruction);
        case ActivateRoots: return activateRoots(instruction);
        case CommitUpdates: return commit();
        case DeleteNode: // nodes are freed by gc() once no render sequence uses them
        default: return ReturnCode::Ok;
    }
}

int Runtime<float>::createNode(js::Array const& instruction)
{
    NodeId id = 0;
    if (instruction.size() < 3 || ! readNodeId(instruction[1], id) || ! instruction[2].isString())
        return ReturnCode::InvalidInstructionFormat;
    if (nodes.count(id) != 0)
        return ReturnCode::NodeAlreadyExists;
    auto factory = factories.find(instruction[2].getString());
    if (factory == factories.end())
        return ReturnCode::UnknownNodeType;

    std::shared_ptr<GraphNode<float>> node;
    try
    {
        node = factory->second(id, sampleRate, blockSize);
    }
    catch (...)
    {
        return ReturnCode::InvariantViolation;
    }
    if (node == nullptr)
        return ReturnCode::InvariantViolation;

    NodeEntry entry;
    entry.root = dynamic_cast<RootNode*>(node.get());
    // Roots of a type registered under another name are not counted ahead by checkLimits.
    if (entry.root != nullptr && rootEntries.size() >= limits.maxRoots)
        return ReturnCode::LimitExceeded;
    if (entry.root != nullptr && rootEntries.size() == rootEntries.capacity())
        rootEntries.reserve(std::max<std::size_t>(16, 2 * rootEntries.capacity())); // nothing can fail once the node is in the map
    entry.node = std::move(node);
    auto const placed = nodes.emplace(id, std::move(entry)).first;
    if (placed->second.root != nullptr)
        rootEntries.push_back(placed);
    dirty = true;
    return ReturnCode::Ok;
}

int Runtime<float>::appendChild(js::Array const& instruction)
{
    NodeId parent = 0, child = 0;
    if (instruction.size() < 3 || ! readNodeId(instruction[1], parent) || ! readNodeId(instruction[2], child))
        return ReturnCode::InvalidInstructionFormat;

    int outlet = 0; // the older protocol sends no outlet: always the first output
    if (instruction.size() >= 4)
    {
        if (! instruction[3].isNumber())
            return ReturnCode::InvalidInstructionFormat;
        auto const number = instruction[3].getNumber();
        if (! (number >= 0.0 && number < maxOutlet))
            return ReturnCode::InvalidInstructionFormat;
        outlet = static_cast<int>(number);
    }

    auto parentEntry = nodes.find(parent);
    auto childEntry = nodes.find(child);
    if (parentEntry == nodes.end() || childEntry == nodes.end())
        return ReturnCode::NodeNotFound;

    parentEntry->second.children.push_back({&childEntry->second, outlet});
    ++childEntry->second.parentEdges;
    ++edgeCount;
    dirty = true;
    return ReturnCode::Ok;
}

int Runtime<float>::setProperty(js::Array const& instruction)
{
    NodeId id = 0;
    if (instruction.size() < 4 || ! readNodeId(instruction[1], id) || ! instruction[2].isString())
        return ReturnCode::InvalidInstructionFormat;
    auto entry = nodes.find(id);
    if (entry == nodes.end())
        return ReturnCode::NodeNotFound;

    auto& node = *entry->second.node;
    auto const children = entry->second.children.size();
    auto const outputsBefore = node.outputCount(children);
    try
    {
        auto const code = node.setProperty(instruction[2].getString(), instruction[3], resources);
        if (node.outputCount(children) != outputsBefore)
            dirty = true; // lay its outputs out again at the next commit
        return code;
    }
    catch (std::bad_variant_access const&)
    {
        return ReturnCode::InvalidPropertyType;
    }
    catch (...)
    {
        return ReturnCode::InvalidPropertyValue;
    }
}

int Runtime<float>::activateRoots(js::Array const& instruction)
{
    if (instruction.size() < 2)
        return ReturnCode::InvalidInstructionFormat;
    if (! instruction[1].isArray())
        return ReturnCode::InvalidPropertyType;

    auto& activeIds = scratch.activeRootIds;
    activeIds.clear();
    for (auto const& value : instruction[1].getArray())
    {
        NodeId id = 0;
        if (! readNodeId(value, id))
            return ReturnCode::InvalidInstructionFormat;
        if (nodes.count(id) == 0)
            return ReturnCode::NodeNotFound;
        activeIds.push_back(id);
    }
    std::sort(activeIds.begin(), activeIds.end());

    // Listed ids that are not roots are skipped; every root not listed starts fading out.
    for (auto const it : rootEntries)
        it->second.root->setActive(std::binary_search(activeIds.begin(), activeIds.end(), it->first));
    dirty = true;
    return ReturnCode::Ok;
}

int Runtime<float>::commit()
{
    if (! dirty)
        return ReturnCode::Ok;
    std::shared_ptr<RenderSequence> sequence;
    if (auto const code = buildSequence(sequence); code != ReturnCode::Ok)
        return code;
    dirty = false;
    handOver(std::move(sequence));
    return ReturnCode::Ok;
}

int Runtime<float>::renderOrder()
{
    // Depth-first post-order from each root still worth rendering, each node once. Iterative,
    // so a deep graph cannot exhaust the stack; a node met again while still open closes a cycle.
    enum Mark : std::uint8_t { Unvisited, Open, Done };
    auto& marks = scratch.marks;
    auto& stack = scratch.stack;
    marks.assign(scratch.entries.size(), Unvisited);
    scratch.order.clear();
    scratch.renderedRoots.clear();

    // Active roots first, newest (highest id) first, then the fading ones oldest first: a node
    // shared between roots renders within the first of them. Entries are in id order.
    auto& rootOrder = scratch.rootOrder;
    rootOrder.clear();
    for (std::uint32_t index = 0; index < scratch.entries.size(); ++index)
        if (scratch.entries[index]->root != nullptr)
            rootOrder.push_back(index);
    std::stable_sort(rootOrder.begin(), rootOrder.end(), [this](std::uint32_t a, std::uint32_t b) {
        bool const activeA = scratch.entries[a]->root->isActive(), activeB = scratch.entries[b]->root->isActive();
        if (activeA != activeB)
            return activeA;
        return activeA ? a > b : a < b;
    });

    for (auto const rootIndex : rootOrder)
    {
        auto const* rootEntry = scratch.entries[rootIndex];
        if (! rootEntry->root->isAudible() || marks[rootIndex] != Unvisited)
            continue;
        scratch.renderedRoots.push_back(rootIndex);

        stack.clear();
        stack.emplace_back(rootIndex, 0);
        marks[rootIndex] = Open;
        while (! stack.empty())
        {
            auto const index = stack.back().first;
            auto const& children = scratch.entries[index]->children;
            if (auto& nextChild = stack.back().second; nextChild < children.size())
            {
                auto const child = children[nextChild++].entry->index;
                if (marks[child] == Unvisited)
                {
                    marks[child] = Open;
                    stack.emplace_back(child, 0);
                }
                else if (marks[child] == Open)
                    return ReturnCode::InvariantViolation;
                continue;
            }
            marks[index] = Done;
            scratch.order.push_back(index);
            stack.pop_back();
        }
    }
    return ReturnCode::Ok;
}

template <typename FirstVisit>
void Runtime<float>::visitReachable(std::uint32_t from, FirstVisit&& firstVisit)
{
    auto& pending = scratch.pending;
    pending.assign(1, from);
    while (! pending.empty())
    {
        auto const index = pending.back();
        pending.pop_back();
        if (! firstVisit(index))
            continue;
        for (auto const& edge : scratch.entries[index]->children)
            pending.push_back(edge.entry->index);
    }
}

void Runtime<float>::markNodesUnderActiveRoots()
{
    auto& reached = scratch.active;
    reached.assign(scratch.entries.size(), 0);
    for (auto const rootIndex : scratch.renderedRoots)
        if (scratch.entries[rootIndex]->root->isActive())
            visitReachable(rootIndex, [&](std::uint32_t index) { return std::exchange(reached[index], std::uint8_t {1}) == 0; });
}

void Runtime<float>::assignStepRoots(RenderSequence& sequence)
{
    // Every root's reach, as (step, root) pairs grouped by step: a step renders in a block when
    // any root reaching it does, so a node shared with a skipped root still renders for the others.
    auto& pairs = scratch.stepRootPairs;
    auto& lastRoot = scratch.lastRootReaching; // root number + 1, so nothing is cleared per root
    pairs.clear();
    lastRoot.assign(scratch.entries.size(), 0);
    for (std::uint32_t r = 0; r < sequence.roots.size(); ++r)
        visitReachable(scratch.order[scratch.rootSteps[r]], [&](std::uint32_t index) {
            if (std::exchange(lastRoot[index], r + 1) == r + 1)
                return false;
            pairs.emplace_back(scratch.stepOf[index], r);
            return true;
        });
    std::sort(pairs.begin(), pairs.end());

    sequence.stepRoots.clear();
    sequence.stepRoots.reserve(pairs.size());
    std::size_t next = 0;
    for (std::uint32_t s = 0; s < sequence.steps.size(); ++s)
    {
        auto& step = sequence.steps[s];
        step.firstRoot = static_cast<std::uint32_t>(sequence.stepRoots.size());
        for (; next < pairs.size() && pairs[next].first == s; ++next)
            sequence.stepRoots.push_back(pairs[next].second);
        step.numRoots = static_cast<std::uint32_t>(sequence.stepRoots.size()) - step.firstRoot;
    }
    sequence.rootChannels.assign(sequence.roots.size(), -1);
}

std::uint32_t Runtime<float>::assignEventSlots()
{
    // A step's list is free again once the last step reading it has run; later steps reuse it.
    auto const steps = static_cast<std::uint32_t>(scratch.order.size());
    constexpr auto none = std::numeric_limits<std::uint32_t>::max();

    auto& lastReader = scratch.lastReader;
    lastReader.resize(steps);
    for (std::uint32_t s = 0; s < steps; ++s)
        lastReader[s] = s;
    for (std::uint32_t s = 0; s < steps; ++s)
        for (auto const& edge : scratch.entries[scratch.order[s]]->children)
        {
            auto& last = lastReader[scratch.stepOf[edge.entry->index]];
            last = std::max(last, s);
        }

    // Per step, a linked list (in two flat arrays) of the steps whose lists free after it.
    auto& head = scratch.releasedHead;
    auto& next = scratch.releasedNext;
    head.assign(steps, none);
    next.resize(steps);
    for (std::uint32_t s = steps; s-- > 0;)
    {
        next[s] = head[lastReader[s]];
        head[lastReader[s]] = s;
    }

    auto& slots = scratch.eventSlots;
    auto& freeSlots = scratch.freeSlots;
    slots.resize(steps);
    freeSlots.clear();
    std::uint32_t slotCount = 0;
    for (std::uint32_t s = 0; s < steps; ++s)
    {
        if (freeSlots.empty())
            slots[s] = slotCount++;
        else
        {
            slots[s] = freeSlots.back();
            freeSlots.pop_back();
        }
        // Released only after step s has taken its own slot, so it never writes where it reads.
        for (auto released = head[s]; released != none; released = next[released])
            freeSlots.push_back(slots[released]);
    }
    return slotCount;
}

int Runtime<float>::buildSequence(std::shared_ptr<RenderSequence>& result)
{
    scratch.entries.clear();
    for (auto& [id, entry] : nodes)
    {
        entry.index = static_cast<std::uint32_t>(scratch.entries.size());
        scratch.entries.push_back(&entry);
    }
    if (auto const code = renderOrder(); code != ReturnCode::Ok)
        return code;
    markNodesUnderActiveRoots();

    auto const& order = scratch.order;
    scratch.stepOf.resize(scratch.entries.size());
    for (std::uint32_t s = 0; s < order.size(); ++s)
        scratch.stepOf[order[s]] = s;
    auto const slotCount = assignEventSlots();

    // A node gets outputs up to the highest outlet any parent reads, but no more than it writes:
    // an outlet past those reads silence and costs nothing.
    auto& outputCounts = scratch.outputCounts;
    outputCounts.assign(scratch.entries.size(), 1u);
    std::size_t totalInputs = 0;
    for (auto const index : order)
        for (auto const& edge : scratch.entries[index]->children)
        {
            auto& count = outputCounts[edge.entry->index];
            count = std::max(count, static_cast<std::uint32_t>(edge.outlet + 1));
            ++totalInputs;
        }
    for (auto const index : order)
    {
        auto const& entry = *scratch.entries[index];
        auto const written = std::max<std::size_t>(entry.node->outputCount(entry.children.size()), 1);
        outputCounts[index] = static_cast<std::uint32_t>(std::min<std::size_t>(outputCounts[index], written));
    }
    std::size_t totalOutputs = 0, graphWorkPerFrame = 0;
    for (auto const index : order)
    {
        auto const& entry = *scratch.entries[index];
        totalOutputs += outputCounts[index];
        graphWorkPerFrame += work::perNode + work::perOutput * outputCounts[index] + work::perInput * entry.children.size()
                             + entry.node->workPerFrame();
    }

    // A sequence the audio side returned lends its storage; nothing in it needs clearing but the
    // arrays' lengths, as every step clears its outputs and its event list before it renders.
    auto sequence = spareSequence != nullptr ? std::move(spareSequence) : std::make_shared<RenderSequence>();
    spareSequence = nullptr;
    sequence->nodes.clear();
    sequence->steps.clear();
    sequence->inputPointers.clear();
    sequence->inputEventSlots.clear();
    sequence->outputPointers.clear();
    sequence->roots.clear();
    scratch.rootSteps.clear();

    // Every array is sized up front: pointers into bufferStorage stay valid. Its memory is
    // reserved first: a graph whose outputs would go beyond the budget is not committed.
    if (auto const frames = totalOutputs * static_cast<std::size_t>(blockSize); sequence->bufferStorage.size() < frames)
    {
        sequence->bufferStorage = {};
        sequence->bufferBytes.reset();
        auto reservation = services.memoryBytes.reserve(frames * sizeof(float));
        if (! reservation)
            return ReturnCode::LimitExceeded;
        sequence->bufferBytes.emplace(std::move(*reservation));
        sequence->bufferStorage.resize(frames);
    }
    // The graph's work replaces the last committed graph's (only one renders at a time).
    if (! services.work.replace(graphWork, graphWorkPerFrame))
        return ReturnCode::LimitExceeded;
    sequence->silence.assign(static_cast<std::size_t>(blockSize), 0.0f);
    if (sequence->eventLists.size() < slotCount)
        sequence->eventLists.resize(slotCount);
    sequence->nodes.reserve(order.size());
    sequence->steps.reserve(order.size());
    sequence->inputPointers.reserve(totalInputs);
    sequence->inputEventSlots.reserve(totalInputs);
    sequence->outputPointers.reserve(totalOutputs);

    for (auto const index : order)
    {
        auto& entry = *scratch.entries[index];
        RenderSequence::Step step;
        step.node = entry.node.get();
        step.active = scratch.active[index] != 0;
        step.eventSlot = scratch.eventSlots[sequence->steps.size()];
        step.firstOutput = static_cast<std::uint32_t>(sequence->outputPointers.size());
        step.numOutputs = outputCounts[index];
        for (std::uint32_t c = 0; c < step.numOutputs; ++c)
            sequence->outputPointers.push_back(sequence->bufferStorage.data() +
                                               sequence->outputPointers.size() * static_cast<std::size_t>(blockSize));

        step.firstInput = static_cast<std::uint32_t>(sequence->inputPointers.size());
        step.numInputs = static_cast<std::uint32_t>(entry.children.size());
        for (auto const& edge : entry.children)
        {
            auto const& child = sequence->steps[scratch.stepOf[edge.entry->index]];
            auto const outlet = static_cast<std::uint32_t>(edge.outlet);
            sequence->inputPointers.push_back(outlet < child.numOutputs ? sequence->outputPointers[child.firstOutput + outlet]
                                                                        : sequence->silence.data());
            sequence->inputEventSlots.push_back(child.eventSlot);
        }

        if (entry.root != nullptr)
        {
            scratch.rootSteps.push_back(static_cast<std::uint32_t>(sequence->steps.size()));
            sequence->roots.push_back({entry.root, sequence->outputPointers[step.firstOutput]});
        }
        if (! entry.children.empty() && entry.announcedChildren != entry.children.size())
        {
            entry.node->setProperty("_internal:numChildren", js::Value(static_cast<double>(entry.children.size())));
            entry.announcedChildren = static_cast<std::uint32_t>(entry.children.size());
        }

        sequence->steps.push_back(step);
        sequence->nodes.push_back(entry.node);
    }
    assignStepRoots(*sequence);

    result = std::move(sequence);
    return ReturnCode::Ok;
}

void Runtime<float>::handOver(std::shared_ptr<RenderSequence> sequence)
{
    latestSequence = sequence;
    waitingSequence = std::move(sequence);
    collectRetiredSequences();
}

void Runtime<float>::collectRetiredSequences()
{
    std::shared_ptr<RenderSequence> retired;
    while (fromAudio.pop(retired))
    {
        --sequencesWithAudio;
        // The newest returned sequence is kept for its storage, without the nodes it kept alive
        // (gc must see them unused); older ones are freed here, on the message thread.
        if (retired.use_count() == 1)
        {
            retired->nodes.clear();
            retired->roots.clear();
            spareSequence = std::move(retired);
        }
        retired.reset();
    }

    // The audio side returns every sequence it replaces, so both queues stay within capacity
    // as long as no more than that many sequences are out at once.
    if (waitingSequence != nullptr && sequencesWithAudio < handOverCapacity)
        if (toAudio.push(std::move(waitingSequence)))
        {
            waitingSequence = nullptr;
            ++sequencesWithAudio;
        }
}

void Runtime<float>::process(BlockContext<float> const& ctx) noexcept
{
    auto const n = ctx.numSamples;
    for (std::size_t c = 0; c < ctx.numOutputChannels; ++c)
        std::memset(ctx.outputData[c], 0, n * sizeof(float));
    if (n == 0 || n > static_cast<std::size_t>(blockSize))
        return;

    services.clock.beginBlock();

    std::shared_ptr<RenderSequence> next;
    while (toAudio.pop(next))
    {
        if (audioSequence != nullptr)
            fromAudio.push(std::move(audioSequence));
        audioSequence = std::move(next);
    }

    if (audioSequence != nullptr)
    {
        auto& seq = *audioSequence;
        // A root renders while it is active or fading, and only into an output the host has.
        for (std::size_t r = 0; r < seq.roots.size(); ++r)
        {
            auto const& root = *seq.roots[r].root;
            auto const channel = root.getChannel();
            bool const renders = root.isRunning() && channel >= 0 && static_cast<std::size_t>(channel) < ctx.numOutputChannels;
            seq.rootChannels[r] = renders ? channel : -1;
        }

        for (std::size_t s = 0; s < seq.steps.size(); ++s)
        {
            auto const& step = seq.steps[s];
            bool renders = false;
            for (std::uint32_t r = 0; r < step.numRoots && ! renders; ++r)
                renders = seq.rootChannels[seq.stepRoots[step.firstRoot + r]] >= 0;
            if (! renders)
                continue; // the node's state stays as it was; only skipped parents read its outputs

            // Lists keep storage they grew into: it is freed with the sequence on the message
            // thread, never here.
            auto& ownEvents = seq.eventLists[step.eventSlot];
            ownEvents.clearKeepingCapacity();

            BlockEventList const* inputEvents = &noEvents;
            if (step.numInputs == 0)
            {
                if (ctx.inputEvents != nullptr)
                    inputEvents = ctx.inputEvents;
            }
            else
            {
                routedEvents.clearKeepingCapacity();
                for (std::uint32_t i = 0; i < step.numInputs; ++i)
                    routedEvents.append(seq.eventLists[seq.inputEventSlots[step.firstInput + i]]);
                if (! routedEvents.empty())
                {
                    routedEvents.sortByTime();
                    inputEvents = &routedEvents;
                }
            }

            float** outputs = seq.outputPointers.data() + step.firstOutput;
            for (std::uint32_t c = 0; c < step.numOutputs; ++c)
                std::memset(outputs[c], 0, n * sizeof(float));

            // A node without children sees the host's inputs ("in", and whatever else is left childless).
            BlockContext<float> nodeCtx;
            nodeCtx.inputData = step.numInputs > 0 ? seq.inputPointers.data() + step.firstInput : ctx.inputData;
            nodeCtx.numInputChannels = step.numInputs > 0 ? step.numInputs : ctx.inputData != nullptr ? ctx.numInputChannels : 0;
            nodeCtx.outputData = outputs;
            nodeCtx.numOutputChannels = step.numOutputs;
            nodeCtx.numSamples = n;
            nodeCtx.userData = ctx.userData;
            nodeCtx.active = step.active;
            nodeCtx.inputEvents = inputEvents;
            nodeCtx.outputEvents = &ownEvents;
            step.node->process(nodeCtx);
        }

        for (std::size_t r = 0; r < seq.roots.size(); ++r)
        {
            auto const channel = seq.rootChannels[r];
            if (channel < 0)
                continue;
            float* out = ctx.outputData[channel];
            for (std::size_t i = 0; i < n; ++i)
                out[i] += seq.roots[r].buffer[i];
        }
    }

    services.clock.advance(n);
}

void Runtime<float>::processQueuedEvents(EventHandler handler)
{
    collectRetiredSequences();
    if (latestSequence == nullptr)
        return;
    for (auto const& step : latestSequence->steps)
        if (step.active)
            step.node->processEvents(handler);
}

std::set<NodeId> Runtime<float>::gc()
{
    collectRetiredSequences();
    std::set<NodeId> removed;
    collectedEntries.clear();
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        if (it->second.node.use_count() == 1)
        {
            it->second.collected = true;
            collectedEntries.push_back(it);
            removed.insert(removed.end(), it->first);
        }
    if (collectedEntries.empty())
        return removed;

    // Edges between collected nodes go with them. Only a kept node that still leads to a
    // collected one (appended to since the last commit) needs its children filtered; usually
    // whole subgraphs go at once and no kept node is visited.
    for (auto const it : collectedEntries)
        for (auto const& edge : it->second.children)
            --edge.entry->parentEdges;
    if (std::any_of(collectedEntries.begin(), collectedEntries.end(), [](auto const it) { return it->second.parentEdges > 0; }))
        for (auto& [id, entry] : nodes)
            if (! entry.collected)
                edgeCount -= static_cast<std::size_t>(
                    std::erase_if(entry.children, [](Edge const& edge) { return edge.entry->collected; }));

    std::erase_if(rootEntries, [](auto const it) { return it->second.collected; });
    for (auto const it : collectedEntries)
    {
        edgeCount -= it->second.children.size();
        nodes.erase(it);
    }
    collectedEntries.clear();
    return removed;
}

void Runtime<float>::reset()
{
    collectRetiredSequences();
    for (auto const& [id, entry] : nodes)
        entry.node->reset();
}

bool Runtime<float>::addSharedResource(std::string const& name, SharedResourcePtr resource)
{
    return resources.add(name, std::move(resource));
}

void Runtime<float>::pruneSharedResources()
{
    resources.prune();
}

void Runtime<float>::setCurrentTime(std::int64_t samples) noexcept
{
    services.clock.set(samples);
}

void Runtime<float>::setCurrentTimeMs(double milliseconds) noexcept
{
    services.clock.set(static_cast<std::int64_t>(milliseconds * sampleRate / 1000.0));
}

} // namespace elem
