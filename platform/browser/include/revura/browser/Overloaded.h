#pragma once

namespace revura::browser
{

/** Builds one visitor out of several lambdas, for `std::visit` over the channel's messages. */
template <class... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};

} // namespace revura::browser
