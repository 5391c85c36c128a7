#pragma once

#include <optional>
#include <string>
#include <utility>

namespace revura
{

/** A value or an error text. A result holding an error text is a failure.

    @code
    auto token = store.read();
    if (token.isFailure())
        logError ("Reading the token failed: " + token.getError());
    @endcode
*/
template <typename Value>
class Result
{
public:
    static Result success (Value value) { return Result (std::move (value), std::nullopt); }
    static Result failure (std::string error) { return Result (std::nullopt, std::move (error)); }

    bool isFailure() const noexcept { return error.has_value(); }
    const std::optional<Value>& getValue() const noexcept { return value; }
    const std::string& getError() const noexcept { return *error; }

private:
    Result (std::optional<Value> valueIn, std::optional<std::string> errorIn)
        : value (std::move (valueIn)), error (std::move (errorIn)) {}

    std::optional<Value> value;
    std::optional<std::string> error;
};

} // namespace revura
