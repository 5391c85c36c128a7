#pragma once

#include <stdexcept>
#include <string>

namespace revura::services
{

/** A failure of a native operation. Its text is what crosses the boundary: the outermost
    description only, never the chain of causes.
*/
class NativeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace revura::services
