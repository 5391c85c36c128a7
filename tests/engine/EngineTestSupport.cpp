/*
 * Test helpers for the engine suites. GraphRenderer wraps a bare Runtime<float> carrying the
 * program's node types and renders it block by block. EngineHarness builds a web view whose views
 * record every evaluated script into one shared vector, then builds an engine on that view. Its
 * lookup methods read page calls back out of that recorded vector. constantGraph and midiSineGraph
 * build instruction batch texts for either object. The harness must install its view factory
 * before creating the view, and must tear the engine down before the view.
 */
#include "EngineTestSupport.h"

#include "engine/nodes/NodeFamilies.h"

#include "elem/JSON.h"

namespace revura::test
{

// Custom nodes are registered first, then both node families through the same registrar, so the
// runtime knows every type a test batch may name.
GraphRenderer::GraphRenderer (double sampleRate, int blockSizeIn)
    : runtime (sampleRate, blockSizeIn), blockSize (blockSizeIn)
{
    registerCustomNodes (runtime);
    const auto add = registrarFor (runtime);
    BasicElementaryAudioNodes::forEach (add, {});
    PluginElementaryNodes::forEach (add);
}

int GraphRenderer::apply (const std::string& json)
{
    // The text is parsed first and handed to the runtime, and the runtime's own return code comes
    // back unchanged.
    return runtime.applyInstructions (elem::js::parseJSON (json));
}

std::vector<std::vector<float>> GraphRenderer::render (std::size_t numSamples, HostTransportInfo* transport,
                                                        const std::vector<std::vector<float>>& inputs)
{
    // Only the output spans all numSamples; the input and chunk buffers hold one block and are
    // reused for each chunk.
    std::vector<std::vector<float>> out (2, std::vector<float> (numSamples));
    std::vector<std::vector<float>> in (2, std::vector<float> (static_cast<std::size_t> (blockSize)));
    std::vector<float> chunk0 (static_cast<std::size_t> (blockSize)), chunk1 (static_cast<std::size_t> (blockSize));

    for (std::size_t start = 0; start < numSamples; start += static_cast<std::size_t> (blockSize))
    {
        // The last chunk may be short: 1,100 samples at a block size of 512 run as chunks of 512,
        // 512 and 76.
        const auto n = std::min (numSamples - start, static_cast<std::size_t> (blockSize));
        // A missing input channel, or one shorter than this chunk reaches, is read as zeros; with
        // no inputs given, both channels are silent.
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < n; ++i)
                in[c][i] = c < inputs.size() && start + i < inputs[c].size() ? inputs[c][start + i] : 0.0f;

        const float* inputPointers[] = { in[0].data(), in[1].data() };
        float* outputPointers[] = { chunk0.data(), chunk1.data() };
        // Each chunk gets a fresh, empty event list, and the transport pointer, which may be null,
        // rides along as userData.
        elem::BlockEventList events;
        elem::BlockContext<float> ctx;
        ctx.inputData = inputPointers;
        ctx.numInputChannels = 2;
        ctx.outputData = outputPointers;
        ctx.numOutputChannels = 2;
        ctx.numSamples = n;
        ctx.userData = transport;
        ctx.inputEvents = &events;
        runtime.process (ctx);
        // Only the n rendered samples are copied, placed at the chunk's offset in the full output.
        std::copy_n (chunk0.begin(), n, out[0].begin() + static_cast<std::ptrdiff_t> (start));
        std::copy_n (chunk1.begin(), n, out[1].begin() + static_cast<std::ptrdiff_t> (start));
    }
    return out;
}

EngineHarness::EngineHarness()
{
    // Every view the web view makes shares the harness's scripts vector, so scripts evaluated by
    // any view land in one list.
    webView.setViewFactory ([this] (const browser::BrowserViewOptions&, browser::BrowserViewCallbacks callbacks) {
        return std::make_unique<ObservedBrowserView> (scripts, std::move (callbacks));
    });
    // The factory is set above before create() so that the view created here is an
    // ObservedBrowserView.
    webView.create();
    engine = std::make_unique<ElementaryAudioEngine> (webView);
}

EngineHarness::~EngineHarness()
{
    // The engine is built on webView, so it goes first; destroying the view under a live engine
    // would leave the engine holding a dead view.
    engine.reset();
    webView.destroy();
}

std::vector<std::string> EngineHarness::scriptsCalling (const std::string& functionName) const
{
    std::vector<std::string> found;
    // The match includes the opening parenthesis, so a function whose name merely starts with
    // functionName is not counted.
    for (const auto& script : *scripts)
        if (script.find ("globalThis." + functionName + "(") != std::string::npos)
            found.push_back (script);
    return found;
}

std::string EngineHarness::lastArgumentOf (const std::string& functionName) const
{
    const auto calls = scriptsCalling (functionName);
    if (calls.empty())
        return {};
    const auto& script = calls.back();
    // Adding 12, the length of "globalThis." (11) plus "(", moves past the call prefix to the
    // first character of the argument.
    const auto open = script.find ("globalThis." + functionName + "(") + functionName.size() + 12;
    // The argument ends where the script's closing text begins, and the substring between the two
    // positions is returned.
    const auto close = script.find (");\n  return true;", open);
    return script.substr (open, close - open);
}

juce::AudioBuffer<float> EngineHarness::processBlock (int numSamples, juce::MidiBuffer midi, juce::AudioPlayHead* playHead,
                                                      ElementaryAudioEngine::MainBusChannels channels)
{
    // The block starts cleared, so any non-zero sample came from the engine.
    juce::AudioBuffer<float> block (2, numSamples);
    block.clear();
    engine->process (block, midi, playHead, channels);
    return block;
}

// Roots 1 and 2 share one const whose id is idBase; a different idBase, such as the 500 the
// runtime tests use, adds a second const without clashing. The value goes through std::to_string,
// so 0.25 is written as 0.250000.
std::string constantGraph (double value, int idBase)
{
    const auto id = [&] (int n) { return std::to_string (idBase + n); };
    return "[[0,1,\"root\"],[3,1,\"channel\",0],[0,2,\"root\"],[0," + id (0) + ",\"const\"],[3," + id (0) + ",\"value\"," + std::to_string (value) +
           "],[2,1," + id (0) + ",0],[2,2," + id (0) + ",0],[3,1,\"fadeInMs\",0],[3,2,\"fadeInMs\",0],[3,2,\"channel\",1],"
           "[4,[1,2]],[5]]";
}

std::string midiSineGraph()
{
    // in -> allocate -> unpack per voice -> sin(2 pi phasor(freq)) * velocity, summed.
    std::string batch = "[[0,1,\"root\"],[3,1,\"channel\",0],[3,1,\"fadeInMs\",0],[0,10,\"midinotein\"],[0,11,\"midinoteallocate\"],"
                        "[3,11,\"voices\",4],[2,11,10,0],[0,12,\"add\"],[2,1,12,0],[0,13,\"const\"],[3,13,\"value\",6.283185307179586]";
    for (int voice = 0; voice < 4; ++voice)
    {
        // Each voice takes ten ids: voice 0 uses 100 to 104, and voice 3 uses 130 to 134.
        const auto base = 100 + voice * 10;
        const auto id = [&] (int n) { return std::to_string (base + n); };
        batch += ",[0," + id (0) + ",\"midinoteunpack\"],[3," + id (0) + ",\"channel\"," + std::to_string (voice) + "],[2," + id (0) +
                 ",11,0],[0," + id (1) + ",\"phasor\"],[2," + id (1) + "," + id (0) + ",0],[0," + id (2) + ",\"mul\"],[2," + id (2) +
                 ",13,0],[2," + id (2) + "," + id (1) + ",0],[0," + id (3) + ",\"sin\"],[2," + id (3) + "," + id (2) + ",0],[0," +
                 id (4) + ",\"mul\"],[2," + id (4) + "," + id (3) + ",0],[2," + id (4) + "," + id (0) + ",1],[2,12," + id (4) + ",0]";
    }
    return batch + ",[4,[1]],[5]]";
}

} // namespace revura::test
