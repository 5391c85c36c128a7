#include "EnginePageFunctions.h"

#include "ArgumentReaders.h"
#include "UserDirectory.h"
#include "engine/offline/AudioDecoding.h"
#include "engine/offline/RenderGraph.h"
#include "engine/offline/Resampling.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/logging/Logging.h"

#include "client/HttpRequest.h"
#include "elem/ReturnCode.h"

#include <algorithm>

namespace revura::bindings
{
namespace
{
// A server that stops answering must not hold a pool thread for long: the processor's
// destruction waits for its jobs.
constexpr std::chrono::milliseconds assetConnectTimeout { 10000 };
constexpr std::chrono::seconds assetStallTimeout { 20 };
// Far above any sound the page plays, far below what would exhaust the host's memory.
constexpr std::size_t assetMaxBytes = std::size_t { 1 } << 30;

nlohmann::json makeAudioResourceReply (double sampleRate, const std::optional<double>& duration)
{
    return { { "sampleRate", sampleRate }, { "durationSeconds", duration.value_or (0.0) } };
}

/** The whole content at the location: a local file, or the body of an HTTP GET. */
std::optional<juce::MemoryBlock> readLocation (const juce::URL& location, const std::stop_token& stop, std::string& error)
{
    juce::MemoryBlock bytes;
    if (location.isLocalFile())
    {
        const auto file = location.getLocalFile();
        if (file.existsAsFile() && file.loadFileAsData (bytes))
            return bytes;
        error = "Failed to load local asset";
        return std::nullopt;
    }

    // A response with an error status carries no audio; taking its body would only turn the
    // failure into a misleading decoder error.
    error = "Failed to fetch asset";
    client::HttpRequest request;
    request.url = location.toString (true).toStdString();
    request.transport.connectTimeout = assetConnectTimeout;
    request.transport.lowSpeedTime = assetStallTimeout;
    try
    {
        const auto response = client::sendRequest (request, assetMaxBytes, stop);
        if (response.status < 200 || response.status >= 300)
            return std::nullopt;
        bytes.append (response.body.data(), response.body.size());
        return bytes;
    }
    catch (const client::HttpError&)
    {
        return std::nullopt;
    }
    catch (const client::RequestCancelled&)
    {
        return std::nullopt;
    }
}

void runLoadJob (const SafeWebViewCallback& callback, const juce::URL& location, IntegrationAudioProcessor& processor, const std::string& name,
                 const std::stop_token& stop)
{
    logInfo ("Loading audio resource: " + location.withParameters ({}).toString (false).toStdString());

    std::string error;
    const auto bytes = readLocation (location, stop, error);
    if (! bytes)
        return callback.replyError (error);

    auto decoded = decodeAudioResource (bytes->getData(), bytes->getSize());
    if (const auto* failure = std::get_if<std::string> (&decoded))
        return callback.replyError (*failure);

    const auto& samples = std::get<DecodedSamples> (decoded);
    auto view = stereoViewOf (samples.samples);
    if (samples.fromMp3)
    {
        // The MP3 reader's first frames are its own padding, not the sound.
        const auto skipped = std::min<std::size_t> (view.numFrames, 1152);
        view = { view.left + skipped, view.right + skipped, view.numFrames - skipped };
    }

    const auto targetRate = processor.getSampleRate();
    const auto resampled = resampleAudio (view, samples.sampleRate, targetRate);
    processor.addAudioResource (name, stereoViewOf (resampled));

    if (! processor.hasAudioResource (name))
        return callback.replyError ("Failed to add audio resource into elementary runtime");
    callback.reply (makeAudioResourceReply (targetRate, processor.getAudioResourceDuration (name)));
}
} // namespace

void applyInstructions (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.size() != 1)
        return reply ({}, "Invalid arguments");

    const auto code = processor.applyInstructions (stringOrEmpty (arguments[0]));
    if (code == elem::ReturnCode::Ok)
        return reply ({}, {});
    if (code == -1)
        return reply ({}, "No runtime receiver!");
    reply ({}, elem::ReturnCode::describe (code));
}

void saveGraphSnapshot (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.size() != 1)
        return reply ({}, "Invalid arguments");

    processor.setGraphState (stringOrEmpty (arguments[0]));
    reply ({}, {});
}

void rebuildElemRuntime (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    processor.reapplyGraphState();
    reply ({}, {});
}

void gcElemRuntime (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    auto collected = nlohmann::json::array();
    for (const auto id : processor.gcRuntime()) // a set: already ascending
        collected.push_back (static_cast<double> (id));
    reply (collected, {});
}

void clearAudioResourceCache (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    processor.pruneAudioResources();
    reply ({}, {});
}

void loadAudioResource (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.size() != 2)
        return reply ({}, "Invalid arguments");
    if (! areExactlyStrings (arguments, 2))
        return reply ({}, "Invalid arguments; must be string type!");

    juce::URL location (juce::String (getString (arguments[0])));
    auto name = getString (arguments[1]);

    if (processor.hasAudioResource (name))
        return reply (makeAudioResourceReply (processor.getSampleRate(), processor.getAudioResourceDuration (name)), {});

    processor.runInBackground ([callback = processor.makeSafeWebViewCallback (reply), location = std::move (location), &processor, name = std::move (name)] (const std::stop_token& stop) {
        runLoadJob (callback, location, processor, name, stop);
    });
}

void renderElementaryGraphToFile (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.size() != 4)
        return reply ({}, "Invalid arguments");

    try
    {
        const auto output = resolveFilePath (stringOrEmpty (arguments[0]), UserDirectory::userFiles, processor);
        if (output.isFailure())
            return reply ({}, output.getError());

        auto instructions = getString (arguments[1]);
        const auto durationMs = getNumber (arguments[2]);
        auto resources = readStringMap (arguments[3]);

        processor.runInBackground ([callback = processor.makeSafeWebViewCallback (reply), outputPath = output.getValue()->getFullPathName().toStdString(),
                                    instructions = std::move (instructions), durationMs, resources = std::move (resources)] (const std::stop_token& stop) {
            const auto result = renderGraphToFile (resources, { outputPath, instructions, durationMs, stop });
            if (result.failed())
                return callback.replyError (result.getErrorMessage().toStdString());
            callback.reply (outputPath);
        });
    }
    catch (const std::exception& error)
    {
        reply ({}, std::string ("Invalid arguments: ") + error.what());
    }
}

} // namespace revura::bindings
