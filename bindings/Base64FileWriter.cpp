#include "Base64FileWriter.h"

#include <limits>

namespace revura::bindings
{

Base64WriteResult writeBase64ToFile (const juce::File& file, const std::string& base64)
{
    // JUCE measures text in int.
    if (base64.size() > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return Base64WriteResult::invalidData;

    if (! file.getParentDirectory().createDirectory())
        return Base64WriteResult::cannotOpen;

    juce::FileOutputStream stream (file, 16384);
    if (! stream.openedOk())
        return Base64WriteResult::cannotOpen;

    // The stream opens at the end of an existing file; the page's data replaces the old content.
    if (! stream.setPosition (0) || stream.truncate().failed())
        return Base64WriteResult::cannotOpen;

    const auto decoded = juce::Base64::convertFromBase64 (stream, juce::String::fromUTF8 (base64.data(), static_cast<int> (base64.size())));
    stream.flush();
    if (! decoded)
        return Base64WriteResult::invalidData;
    return stream.getStatus().wasOk() ? Base64WriteResult::written : Base64WriteResult::writeFailed;
}

} // namespace revura::bindings
