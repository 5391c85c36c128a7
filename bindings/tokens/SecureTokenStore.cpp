#include "SecureTokenStore.h"

namespace revura
{
namespace
{
constexpr const char* storeUnavailable = "Secure token store is not available";
} // namespace

SecureTokenStore::SecureTokenStore (juce::File tokenFileIn, Writer writerIn, Reader readerIn)
    : tokenFile (std::move (tokenFileIn)), writer (std::move (writerIn)), reader (std::move (readerIn))
{
}

SecureTokenStore SecureTokenStore::file (const juce::File& tokenFile)
{
    return SecureTokenStore (tokenFile,
                             [] (const std::string&) { return Result<bool>::failure (storeUnavailable); },
                             [] { return Result<std::string>::failure (storeUnavailable); });
}

Result<bool> SecureTokenStore::write (const std::string& text) const
{
    return writer (text);
}

Result<std::string> SecureTokenStore::read() const
{
    return reader();
}

} // namespace revura
