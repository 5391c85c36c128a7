/*
 * Passes JSON values from one thread to another and checks advertised properties against a
 * require/prohibit filter. publish swaps a heap-held pointer into the single slot and frees any
 * value the reader never took. latest swaps the slot out, keeps the value in current and returns
 * it.
 */
#include "SharedProperties.h"

namespace revura
{
namespace
{
bool holdsMember (const nlohmann::json& properties, const std::string& key, const nlohmann::json& value)
{
    if (! properties.is_object())
        return false;
    const auto found = properties.find (key);
    return found != properties.end() && *found == value;
}

const nlohmann::json* objectMember (const nlohmann::json& filter, const char* key)
{
    const auto found = filter.find (key);
    return found != filter.end() && found->is_object() ? &*found : nullptr;
}
} // namespace

SharedProperties::~SharedProperties()
{
    // Frees a value that was published but never taken.
    delete waiting.exchange (nullptr);
}

void SharedProperties::publish (nlohmann::json value)
{
    auto* next = new Pointer (std::make_shared<const nlohmann::json> (std::move (value)));
    delete waiting.exchange (next, std::memory_order_acq_rel);
}

SharedProperties::Pointer SharedProperties::latest()
{
    // An empty slot means nothing new arrived, so current is returned unchanged.
    if (std::unique_ptr<Pointer> next { waiting.exchange (nullptr, std::memory_order_acq_rel) })
        current = std::move (*next);
    return current;
}

bool SharedProperties::accepts (const nlohmann::json& properties)
{
    const auto filter = latest();
    if (! filter->is_object() || filter->empty())
        return true;

    if (const auto* require = objectMember (*filter, "require"))
        for (const auto& [key, value] : require->items())
            if (! holdsMember (properties, key, value))
                return false;

    if (const auto* prohibit = objectMember (*filter, "prohibit"))
        for (const auto& [key, value] : prohibit->items())
            if (holdsMember (properties, key, value))
                return false;

    return true;
}

} // namespace revura
