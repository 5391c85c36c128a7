#include "JsonDocument.h"

#include "GearError.h"

#include <optional>
#include <vector>

namespace revura::gear
{

/** Builds the tree from the parser's events, tracking each open object's names; an object that
    names a member twice is remembered by its storage, never by its path, so memory stays linear
    in the body's size. */
class JsonDocument::Builder : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit Builder (JsonDocument& document) : document (document) {}

    std::optional<std::string> error;

    bool null() override { return add (nullptr); }
    bool boolean (bool value) override { return add (value); }
    bool number_integer (number_integer_t value) override { return add (value); }
    bool number_unsigned (number_unsigned_t value) override { return add (value); }
    bool number_float (number_float_t value, const string_t&) override { return add (value); }
    bool string (string_t& value) override { return add (std::move (value)); }
    bool binary (binary_t& value) override { return add (nlohmann::json::binary (std::move (value))); }

    bool start_object (std::size_t) override { return open (nlohmann::json::object()); }
    bool start_array (std::size_t) override { return open (nlohmann::json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key (string_t& name) override
    {
        auto& frame = open_.back();
        if (! frame.names.insert (name).second)
            document.repeatedMembers[frame.container->get_ptr<const nlohmann::json::object_t*>()].insert (name);
        frame.pendingName = name;
        return true;
    }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception& exception) override
    {
        error = exception.what();
        return false;
    }

private:
    struct Frame
    {
        nlohmann::json* container;
        std::set<std::string> names;
        std::string pendingName;
    };

    /** Places a value where the parser is and returns it. The pointer to an element stays valid
        while it is open, since its container gets nothing else until it closes. */
    nlohmann::json* place (nlohmann::json value)
    {
        if (open_.empty())
        {
            document.tree = std::move (value);
            return &document.tree;
        }
        auto& frame = open_.back();
        if (frame.container->is_array())
        {
            frame.container->push_back (std::move (value));
            return &frame.container->back();
        }
        auto& slot = (*frame.container)[frame.pendingName];
        slot = std::move (value);
        return &slot;
    }

    bool add (nlohmann::json value)
    {
        place (std::move (value));
        return true;
    }

    bool open (nlohmann::json container)
    {
        if (open_.size() >= maxNestingDepth)
        {
            error = "recursion limit exceeded: more than " + std::to_string (maxNestingDepth) + " nested arrays and objects";
            return false;
        }
        open_.push_back ({ place (std::move (container)), {}, {} });
        return true;
    }

    bool close()
    {
        open_.pop_back();
        return true;
    }

    JsonDocument& document;
    std::vector<Frame> open_;
};

JsonDocument JsonDocument::parse (std::string_view body)
{
    // The parser skips a byte order mark silently; the catalogue's replies are plain JSON, which has none.
    if (body.starts_with ("\xEF\xBB\xBF"))
        throw DecodeError ("syntax error at line 1, column 1: a byte order mark is not JSON");

    JsonDocument document;
    Builder builder (document);
    const bool parsed = nlohmann::json::sax_parse (body, &builder, nlohmann::json::input_format_t::json, true);
    if (! parsed)
        throw DecodeError (builder.error.value_or ("invalid JSON"));
    return document;
}

bool JsonDocument::isRepeated (const nlohmann::json& object, std::string_view name) const
{
    const auto found = repeatedMembers.find (object.get_ptr<const nlohmann::json::object_t*>());
    return found != repeatedMembers.end() && found->second.contains (name);
}

std::string JsonDocument::childPointer (const std::string& parent, std::string_view name)
{
    std::string pointer = parent + "/";
    for (const char c : name)
    {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
    return pointer;
}

std::string JsonDocument::childPointer (const std::string& parent, std::size_t index)
{
    return parent + "/" + std::to_string (index);
}

} // namespace revura::gear
