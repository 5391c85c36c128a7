/*
 * Registers every built-in node type by handing `add` one type name and one factory per call; each
 * factory builds its node from the node id, sample rate and block size it is later called with.
 * Factories made with `services` keep only its address and pass the referenced object into each
 * node they build, so every such node shares that one object. Several names share one class
 * template and differ only in its template arguments, so a name fixes both the node class and its
 * compile-time variant. The function does nothing beyond these calls; what a repeated name does is
 * up to `add`.
 */
#include "BuiltinNodes.h"

#include "core/Const.h"
#include "core/Input.h"
#include "core/SampleRate.h"
#include "core/Time.h"
#include "elem/RootNode.h"
#include "events/Capture.h"
#include "events/Fft.h"
#include "events/Meter.h"
#include "events/Metro.h"
#include "events/MultiChannelCapture.h"
#include "events/Scope.h"
#include "events/Snapshot.h"
#include "delays/Delay.h"
#include "delays/SampleDelay.h"
#include "delays/TapIn.h"
#include "delays/TapOut.h"
#include "filters/Biquad.h"
#include "filters/Convolve.h"
#include "filters/OnePoleFilter.h"
#include "filters/Prewarp.h"
#include "filters/ShelfFilter.h"
#include "filters/StateVariableFilter.h"
#include "math/Binary.h"
#include "math/Reduce.h"
#include "math/Unary.h"
#include "oscillators/BlepOscillator.h"
#include "midi/MidiCCNode.h"
#include "midi/MidiNoteAllocateNode.h"
#include "midi/MidiNoteInNode.h"
#include "midi/MidiNoteShiftNode.h"
#include "midi/MidiNoteUnpackNode.h"
#include "midi/ParameterValueNode.h"
#include "resources/MultiChannelSample.h"
#include "resources/MultiChannelTable.h"
#include "resources/Sample.h"
#include "resources/SampleSequence.h"
#include "resources/Table.h"
#include "sequencers/SparseSequencer.h"
#include "sequencers/EdgeCountSequencer.h"
#include "sequencers/StepSequencer.h"
#include "sequencers/TimeSequencer.h"
#include "state/Accum.h"
#include "state/Counter.h"
#include "state/Envelope.h"
#include "state/Latch.h"
#include "state/MaxHold.h"
#include "state/Once.h"
#include "state/Phasor.h"
#include "state/Pole.h"
#include "state/Rand.h"
#include "state/UnitDelay.h"

namespace elem
{

// The one list of built-in node types: a new type is a header under nodes/<group>/ and a line here.
void registerBuiltinNodes(NodeTypeRegistrar const& add, RuntimeServices& services)
{
    using namespace nodes;

    // core
    add("root", factoryFor<RootNode>());
    add("const", factoryFor<Const>());
    add("in", factoryFor<Input>());
    add("sr", factoryFor<SampleRate>());
    // "time" is the first factory to hold the address of `services`, so that object must stay
    // alive for as long as this factory may be called.
    add("time", factoryFor<Time>(services));

    // math
    add("add", factoryFor<Reduce<AddOp>>());
    // Each math name differs from its neighbours only in the op type given to Reduce, Binary or
    // Unary, so one template instantiation per op backs each name.
    add("sub", factoryFor<Reduce<SubOp>>());
    add("mul", factoryFor<Reduce<MulOp>>());
    add("div", factoryFor<Reduce<DivOp>>());
    add("mod", factoryFor<Reduce<ModOp>>());
    add("min", factoryFor<Reduce<MinOp>>());
    add("max", factoryFor<Reduce<MaxOp>>());
    add("pow", factoryFor<Binary<PowOp>>());
    add("le", factoryFor<Binary<LessOp>>());
    add("leq", factoryFor<Binary<LessEqualOp>>());
    add("ge", factoryFor<Binary<GreaterOp>>());
    add("geq", factoryFor<Binary<GreaterEqualOp>>());
    add("eq", factoryFor<Binary<EqualOp>>());
    add("and", factoryFor<Binary<AndOp>>());
    add("or", factoryFor<Binary<OrOp>>());
    add("sin", factoryFor<Unary<SinOp>>());
    add("cos", factoryFor<Unary<CosOp>>());
    add("tan", factoryFor<Unary<TanOp>>());
    add("tanh", factoryFor<Unary<TanhOp>>());
    add("asinh", factoryFor<Unary<AsinhOp>>());
    add("ln", factoryFor<Unary<LnOp>>());
    add("log", factoryFor<Unary<LogOp>>());
    add("log2", factoryFor<Unary<Log2Op>>());
    add("ceil", factoryFor<Unary<CeilOp>>());
    add("floor", factoryFor<Unary<FloorOp>>());
    add("round", factoryFor<Unary<RoundOp>>());
    add("sqrt", factoryFor<Unary<SqrtOp>>());
    add("exp", factoryFor<Unary<ExpOp>>());
    add("abs", factoryFor<Unary<AbsOp>>());

    // state
    add("phasor", factoryFor<Phasor<false>>());
    // "phasor" and "sphasor" are the same class: the bool template argument is the only thing the
    // name changes.
    add("sphasor", factoryFor<Phasor<true>>());
    add("counter", factoryFor<Counter>());
    add("accum", factoryFor<Accum>());
    add("latch", factoryFor<Latch>());
    add("maxhold", factoryFor<MaxHold>());
    add("once", factoryFor<Once>());
    add("z", factoryFor<UnitDelay>());
    add("pole", factoryFor<Pole>());
    add("env", factoryFor<Envelope>());
    add("rand", factoryFor<Rand>());

    // filters
    add("svf", factoryFor<StateVariableFilter>());
    add("svfshelf", factoryFor<ShelfFilter>());
    add("biquad", factoryFor<Biquad>());
    add("mm1p", factoryFor<OnePoleFilter>());
    add("prewarp", factoryFor<Prewarp>());
    // "convolve" is the only filter whose factory takes `services`; the others are built from id,
    // sample rate and block size alone.
    add("convolve", factoryFor<Convolve>(services));

    // oscillators
    add("blepsaw", factoryFor<BlepOscillator<BlepShape::Saw>>());
    add("blepsquare", factoryFor<BlepOscillator<BlepShape::Square>>());
    add("bleptriangle", factoryFor<BlepOscillator<BlepShape::Triangle>>());

    // delays
    add("sdelay", factoryFor<SampleDelay>(services));
    add("delay", factoryFor<Delay>(services));
    // "tapIn" and "tapOut" get the same `services` object, like every factory here that takes one,
    // and TapTable pairs them by name so that a tapIn reads the block its tapOut wrote during the
    // block before.
    add("tapIn", factoryFor<TapIn>(services));
    add("tapOut", factoryFor<TapOut>(services));

    // shared resources
    add("sample", factoryFor<Sample>());
    add("table", factoryFor<Table>());
    add("mc.sample", factoryFor<MultiChannelSample>());
    add("mc.table", factoryFor<MultiChannelTable>());
    // The two bools of SampleSequence give four names: the first is true for the "mc." names, the
    // second for the names ending in 2.
    add("sampleseq", factoryFor<SampleSequence<false, false>>(services));
    add("sampleseq2", factoryFor<SampleSequence<false, true>>(services));
    add("mc.sampleseq", factoryFor<SampleSequence<true, false>>(services));
    add("mc.sampleseq2", factoryFor<SampleSequence<true, true>>(services));

    // sequencers
    add("seq", factoryFor<StepSequencer>());
    // Unlike the sample sequences, each "2" sequencer here is a separate class, not a template
    // flag.
    add("seq2", factoryFor<EdgeCountSequencer>());
    add("sparseq", factoryFor<SparseSequencer>());
    add("sparseq2", factoryFor<TimeSequencer>());

    // events
    add("meter", factoryFor<Meter>());
    add("snapshot", factoryFor<Snapshot>());
    add("scope", factoryFor<Scope>());
    // "metro" is the only event node whose factory takes `services`.
    add("metro", factoryFor<Metro>(services));
    add("fft", factoryFor<Fft>());
    add("mc.capture", factoryFor<MultiChannelCapture>());
    add("capture", factoryFor<Capture>());

    // MIDI and parameters, directly after "capture"
    add("midinotein", factoryFor<MidiNoteInNode<float>>());
    // Each MIDI and parameter node is instantiated for float, matching the GraphNode<float> that
    // every factory returns.
    add("midinoteallocate", factoryFor<MidiNoteAllocateNode<float>>());
    add("midinoteunpack", factoryFor<MidiNoteUnpackNode<float>>());
    add("midinoteshift", factoryFor<MidiNoteShiftNode<float>>());
    add("midicc", factoryFor<MidiCCNode<float>>());
    add("param", factoryFor<ParameterValueNode<float>>());
}

} // namespace elem
