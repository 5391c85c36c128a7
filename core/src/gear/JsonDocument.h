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

    Objects are addressed by JSON pointer ("" is the root, "/data/gearPlugins/plugins/0" an item).
    Immutable once parsed.
*/
class JsonDocument
{
public:
    /** The deepest nesting of arrays and objects read; a deeper body is a decoding error. */
    static constexpr std::size_t maxNestingDepth = 128;

    /** Throws DecodeError with the reader's message for text that is no single JSON value, or
        one nested deeper than maxNestingDepth. Memory grows linearly with the body's size. */
    static JsonDocument parse (std::string_view body);

    const nlohmann::json& root() const noexcept { return tree; }

    /** Whether the object at `pointer` names the member `name` more than once. */
    bool isRepeated (const std::string& pointer, std::string_view name) const;

    /** `parent` extended by one object member name or array index, escaped as JSON pointers need. */
    static std::string childPointer (const std::string& parent, std::string_view name);
    static std::string childPointer (const std::string& parent, std::size_t index);

private:
    class Builder;
    nlohmann::json tree;
    std::map<std::string, std::set<std::string, std::less<>>> repeatedMembers; // object pointer -> names given twice
};

} // namespace revura::gear
