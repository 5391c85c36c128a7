#pragma once

#include <utility>

namespace revura::services
{

/** Owns one object of the services through a single pointer; move-only.

    The destructor hands a non-null object back through T::release. A moved-from box holds null
    and releases nothing. The object's inside stays the services' own.
*/
template <typename T>
class BridgeBox
{
public:
    /** Takes ownership of object, which the services made. */
    static BridgeBox fromRaw (T* object) noexcept { return BridgeBox (object); }

    BridgeBox (BridgeBox&& other) noexcept : object (std::exchange (other.object, nullptr)) {}

    BridgeBox& operator= (BridgeBox&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            object = std::exchange (other.object, nullptr);
        }
        return *this;
    }

    BridgeBox (const BridgeBox&) = delete;
    BridgeBox& operator= (const BridgeBox&) = delete;

    ~BridgeBox() { reset(); }

    const T& operator*() const noexcept { return *object; }
    const T* operator->() const noexcept { return object; }
    const T* get() const noexcept { return object; }

private:
    explicit BridgeBox (T* owned) noexcept : object (owned) {}

    void reset() noexcept
    {
        if (object != nullptr)
            T::release (std::exchange (object, nullptr));
    }

    T* object = nullptr;
};

} // namespace revura::services
