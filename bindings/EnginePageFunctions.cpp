#include "EnginePageFunctions.h"

#include "ArgumentReaders.h"
#include "UserDirectory.h"
#include "engine/offline/AudioDecoding.h"
#include "engine/offline/RenderGraph.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/logging/Logging.h"
#include "plugin/webview/PageFilePath.h"
#include "plugin/webview/RequestPath.h"

#include "client/HttpRequest.h"
#include "elem/ReturnCode.h"
#include "revura/files/RegularFile.h"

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

/** The file a "file://" URL names: its path decoded (a "+" stays a plus, as JUCE reads it)
    and normalised in time linear in its length, where JUCE's own reading of a file URL is
    quadratic. Nothing when it names no absolute path the page may name a file by.
*/
std::optional<juce::File> localFileOf (const std::string& url)
{
    constexpr std::string_view scheme = "file://";
    if (! url.starts_with (scheme))
        return std::nullopt;
    const auto decoded = percentDecoded (withoutQueryAndFragment (std::string_view (url).substr (scheme.size())));
    return decoded ? pageNamedFile (*decoded) : std::nullopt;
}

bool isLocalFileUrl (const std::string& url)
{
    return url.starts_with ("file:");
}

/** The body of an HTTP GET, or nothing. */
std::optional<std::string> fetchBody (const std::string& url, const std::stop_token& stop)
{
    // A response with an error status carries no audio; taking its body would only turn the
    // failure into a misleading decoder error.
    client::HttpRequest request;
    request.url = url;
    request.transport.connectTimeout = assetConnectTimeout;
    request.transport.lowSpeedTime = assetStallTimeout;
    try
    {
        auto response = client::sendRequest (request, assetMaxBytes, stop);
        if (response.status < 200 || response.status >= 300)
            return std::nullopt;
        return std::move (response.body);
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

/** The sound at the location, decoded in two channels at the rate given: a local regular file
    read in chunks straight into the samples the runtime keeps (a FIFO or a device is refused
    without waiting on it), or the body of an HTTP GET. */
DecodedAudio decodeLocation (const std::string& location, double sampleRate, const std::stop_token& stop, AudioResourceBudget& budget)
{
    const DecodeRequest request { DecodedChannels::two, sampleRate, stop, &budget };
    if (isLocalFileUrl (location))
    {
        const auto file = localFileOf (location);
        if (! file)
            return std::string ("Failed to load local asset");
        std::error_code error;
        files::RegularFile opened (file->getFullPathName().toStdString(), error);
        if (error)
            return std::string ("Failed to load local asset");
        return decodeAudioResource (std::move (opened), request);
    }

    const auto body = fetchBody (juce::URL (juce::String (location)).toString (true).toStdString(), stop);
    if (! body)
        return std::string ("Failed to fetch asset");
    return decodeAudioResource (body->data(), body->size(), request);
}

std::string withoutQuery (const std::string& location)
{
    if (isLocalFileUrl (location))
        return std::string (withoutQueryAndFragment (location));
    return juce::URL (juce::String (location)).withParameters ({}).toString (false).toStdString();
}

void runLoadJob (const SafeWebViewCallback& callback, const std::string& location, IntegrationAudioProcessor& processor, const std::string& name,
                 const std::stop_token& stop)
{
    logInfo ("Loading audio resource: " + withoutQuery (location));

    const auto targetRate = processor.getSampleRate();
    auto decoded = decodeLocation (location, targetRate, stop, processor.getAudioResourceBudget());
    if (const auto* failure = std::get_if<std::string> (&decoded))
        return callback.replyError (*failure);

    auto& samples = std::get<DecodedSamples> (decoded);
    processor.addAudioResource (name, std::move (samples.audio), std::move (samples.share));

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

    auto location = getString (arguments[0]);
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
                                    instructions = std::move (instructions), durationMs, resources = std::move (resources),
                                    &budget = processor.getAudioResourceBudget()] (const std::stop_token& stop) {
            const auto result = renderGraphToFile (resources, { outputPath, instructions, durationMs, stop, &budget });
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
