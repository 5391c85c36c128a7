#pragma once

namespace revura::browser
{

/** Builds one visitor out of several lambdas, for `std::visit` over the channel's messages. */
template <class... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};

// Spelled out for compilers without deduction for aggregates (clang before 17, used for fuzzing).
template <class... Handlers>
Overloaded (Handlers...) -> Overloaded<Handlers...>;

} // namespace revura::browser
