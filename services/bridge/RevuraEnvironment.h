#pragma once

#include <cstdint>

namespace revura::services
{

/** The maker's environment as the core names it; one byte across the boundary. */
enum class RevuraEnvironment : std::uint8_t
{
    Production = 0,
    Staging = 1,
    Local = 2,
};

} // namespace revura::services
