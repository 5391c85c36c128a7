#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace revura::services::logging
{

/** Levels of the services' structured log, from most to least verbose. */
enum class Level : std::uint8_t
{
    Trace,
    Debug,
    Info,
    Warn,
    Error,
};

/** "TRACE", "DEBUG", "INFO", "WARN" or "ERROR". */
std::string_view upperCaseName (Level level);

/** A message built by formatting, as opposed to a plain text value. */
struct Formatted
{
    std::string text;
};

using FieldValue = std::variant<std::string_view, Formatted, std::int64_t, bool>;

struct Field
{
    std::string_view name;
    FieldValue value;
};

/** One log record: a level, the module that emitted it and its named fields. */
struct Record
{
    Level level;
    std::string_view target;
    std::span<const Field> fields;
};

/** Something that receives every record the dispatcher lets through. */
class Layer
{
public:
    virtual ~Layer() = default;
    virtual void onEvent (const Record& record) const = 0;
};

/** A level filter and the layers behind it.

    Threads: dispatch may be called from any thread at once; it takes no lock.
*/
class Dispatcher
{
public:
    Dispatcher (Level mostVerbose, std::vector<std::unique_ptr<Layer>> layers);

    bool isEnabled (Level level) const noexcept { return level >= mostVerbose; }
    void dispatch (const Record& record) const;

private:
    Level mostVerbose;
    std::vector<std::unique_ptr<Layer>> layers;
};

/** Installs dispatcher as the default until the module unloads; false when one is installed already
    (the existing one stays). Of two concurrent calls exactly one succeeds.
*/
bool setGlobalDefault (std::unique_ptr<Dispatcher> dispatcher);

/** Hands a record to the default dispatcher; dropped when none is installed or it filters the level. */
void emit (const Record& record);

/** A record with one field "message" holding formatted text. */
void log (Level level, std::string_view target, std::string message);

} // namespace revura::services::logging
