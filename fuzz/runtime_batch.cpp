// The runtime's JSON parser and instruction batches, as a page or a stored graph sends them:
// any text must parse or be refused, and any batch must apply or return a code, within the
// runtime's limits, without a crash, a hang or undefined behaviour. A few blocks are rendered
// so that what a batch built also runs.
#include "elem/JSON.h"
#include "elem/Runtime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Small limits keep every input fast; the limits themselves are part of what is tested.
    elem::RuntimeLimits limits;
    limits.maxBatchTextBytes = 64 * 1024;
    limits.maxNodes = 256;
    limits.maxRoots = 16;
    limits.maxEdges = 1024;
    limits.maxBatchInstructions = 4096;
    limits.maxDelayLineFrames = 48000;
    limits.maxConvolutionFrames = 3000;
    limits.maxMemoryBytes = 4 << 20; // two single-channel stretchers fit, not three
    limits.maxWorkPerFrame = 2700;   // ten delays in a graph fit, not eleven
    elem::Runtime<float> runtime (48000.0, 64, limits);
    // "ir" fits the convolvers' budget once, not twice.
    runtime.addSharedResource ("ir", std::make_shared<elem::AudioBufferResource> (std::vector<float> (2000, 0.25f)));

    // As the engine does: the text's size is checked before it is parsed.
    if (runtime.checkBatchTextSize (size) != elem::ReturnCode::Ok)
        return 0;
    const auto batch = elem::js::parseJSON (std::string_view (reinterpret_cast<const char*> (data), size));
    if (runtime.applyInstructions (batch) != elem::ReturnCode::Ok)
        return 0;

    std::vector<float> left (64), right (64);
    float* outputs[] = { left.data(), right.data() };
    elem::BlockContext<float> ctx;
    ctx.outputData = outputs;
    ctx.numOutputChannels = 2;
    ctx.numSamples = 64;
    for (int block = 0; block < 4; ++block)
        runtime.process (ctx);
    runtime.processQueuedEvents ([] (std::string const&, elem::js::Value const&) {});
    return 0;
}
