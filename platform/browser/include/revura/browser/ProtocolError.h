#pragma once

#include <stdexcept>
#include <string>

namespace revura::browser
{

/** Thrown when bytes read from the web view helper's channel do not form a valid frame or message.

    The channel is a trust boundary: a malformed frame means the peer is broken (or not our
    helper), so the reader treats it as fatal for the connection rather than trying to resync.
*/
class ProtocolError : public std::runtime_error
{
public:
    explicit ProtocolError (const std::string& what) : std::runtime_error (what) {}
};

} // namespace revura::browser
