#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace revura::gear
{

/** A JSON document read strictly from untrusted bytes, with what a plain parse would lose.

    The body must be exactly one JSON value in UTF-8: white space may come before it (no byte order mark), and after it
    only spaces, tabs, carriage returns and line feeds. A member named twice in one object keeps
    its last value in the tree, as in any JSON reader, but the document remembers the object and
    the name, so the typed records read from it can refuse the repetition while the free-form
    values held inside them keep the last one.

    Repetitions are remembered by the object itself (its place in the tree, which moves with the
    document), never by its path: a path can be as long as the body, and one kept for each of many
    small objects deep in a body would take memory far beyond the body's size. Immutable once
    parsed; moved, never copied. Pointers ("" is the root, "/data/gearPlugins/plugins/0" an item)
    name where a value lies in errors.
*/
class JsonDocument
{
public:
    /** The deepest nesting of arrays and objects read; a deeper body is a decoding error. */
    static constexpr std::size_t maxNestingDepth = 128;

    /** Throws DecodeError with the reader's message for text that is no single JSON value, or
        one nested deeper than maxNestingDepth. Memory grows linearly with the body's size. */
    static JsonDocument parse (std::string_view body);

    JsonDocument (JsonDocument&&) = default;
    JsonDocument& operator= (JsonDocument&&) = default;
    JsonDocument (const JsonDocument&) = delete;
    JsonDocument& operator= (const JsonDocument&) = delete;

    const nlohmann::json& root() const noexcept { return tree; }

    /** Whether `object`, a value inside root() (not a copy of one), names the member `name` more
        than once. */
    bool isRepeated (const nlohmann::json& object, std::string_view name) const;

    /** `parent` extended by one object member name or array index, escaped as JSON pointers need. */
    static std::string childPointer (const std::string& parent, std::string_view name);
    static std::string childPointer (const std::string& parent, std::size_t index);

private:
    JsonDocument() = default;

    class Builder;
    nlohmann::json tree;
    // An object of the tree -> the names it gives twice. The objects' storage stays in place
    // while the tree is moved, so the keys stay valid for as long as the document.
    std::map<const nlohmann::json::object_t*, std::set<std::string, std::less<>>> repeatedMembers;
};

} // namespace revura::gear
