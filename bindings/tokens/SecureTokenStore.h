#pragma once

#include "bindings/tokens/Result.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace revura
{

/** Where the page's credentials are kept: a pair of functions that read and write one text.

    A store is a value; copying it copies both functions. SecureTokenStore::file keeps the text
    in a file of the data folder. The enciphered file format is not built in yet: this store
    names its file and answers every read and write with a failure.

    Threads: message thread and pool workers; a store holds no shared state.
*/
class SecureTokenStore
{
public:
    using Writer = std::function<Result<bool> (const std::string&)>;
    using Reader = std::function<Result<std::string>()>;

    static SecureTokenStore file (const juce::File& tokenFile);

    Result<bool> write (const std::string& text) const;
    Result<std::string> read() const;

    const juce::File& getFile() const noexcept { return tokenFile; }

private:
    SecureTokenStore (juce::File tokenFile, Writer writer, Reader reader);

    juce::File tokenFile;
    Writer writer;
    Reader reader;
};

} // namespace revura
