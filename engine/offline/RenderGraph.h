#pragma once

#include "engine/AudioResourceBudget.h"
#include "engine/Runtime.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

namespace revura
{

/** What to render offline. The caller keeps the texts alive for the call. */
struct RenderGraphParams
{
    std::string_view outputPath;        ///< absolute path of the WAV file to write
    std::string_view graphInstructions; ///< an instruction batch as JSON text
    double durationMs = 0.0;            ///< length of the render; negative or not finite renders nothing
    std::stop_token stop;               ///< a request ends the render early, as a failure
    AudioResourceBudget* budget = nullptr; ///< holds the decoded resources while the render runs; none: not counted
};

/** The longest render: one hour, beyond any real use and far below what fills a disk (an hour
    takes about 1.3 GB). A longer one is refused before anything is decoded or written. */
inline constexpr double maximumRenderDurationMs = 60.0 * 60.0 * 1000.0;

/** Resource name to the absolute path of an audio file. */
using RenderResources = std::unordered_map<std::string, std::string>;

/** Renders a graph faster than real time into a 24-bit, two-channel WAV file at 44,100 Hz.

    A private runtime carries the program's node types (the audio-streaming ones excepted) and
    the resources, decoded and converted to 44,100 Hz, as shared buffers; the instructions are
    applied and the runtime runs 256 frames at a time. The live engine is not involved, so
    renders may run on several threads at once. Runs on the calling thread (never the audio
    thread). The failure texts are the page's replies. The file is written beside the output
    under a temporary name and moved into place only when it is complete, so a render that
    fails (a full disk) or is stopped leaves no partial file and an older file at the output
    path stays as it was.
*/
juce::Result renderGraphToFile (const RenderResources& resources, const RenderGraphParams& params);

/** Runs the runtime for one block of frames without a host transport and without events. */
void renderBlock (Runtime<float>& runtime, const float** inputs, std::size_t numInputs, float** outputs, std::size_t numOutputs,
                  std::size_t frames, void* userData);

} // namespace revura
