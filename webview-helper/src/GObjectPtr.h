#pragma once

#include <glib-object.h>
#include <utility>

namespace revura::webview
{

/** Owns one reference to a GObject and drops it when destroyed. Movable, not copyable. */
template <typename Object>
class GObjectPtr
{
public:
    GObjectPtr() noexcept = default;

    /** Takes over a reference the caller owns (a "transfer full" return value). */
    static GObjectPtr adopt (Object* object) noexcept { return GObjectPtr (object); }

    /** Adds a reference of its own (for "transfer none" values that must outlive the call). */
    static GObjectPtr retain (Object* object) noexcept
    {
        if (object != nullptr)
            g_object_ref (object);
        return GObjectPtr (object);
    }

    ~GObjectPtr() { reset(); }

    GObjectPtr (GObjectPtr&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
    GObjectPtr& operator= (GObjectPtr&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            object = std::exchange (other.object, nullptr);
        }
        return *this;
    }

    GObjectPtr (const GObjectPtr&) = delete;
    GObjectPtr& operator= (const GObjectPtr&) = delete;

    Object* get() const noexcept { return object; }
    explicit operator bool() const noexcept { return object != nullptr; }

    void reset() noexcept
    {
        if (object != nullptr)
            g_object_unref (std::exchange (object, nullptr));
    }

private:
    explicit GObjectPtr (Object* adopted) noexcept : object (adopted) {}

    Object* object = nullptr;
};

} // namespace revura::webview
