// Proves that reading a catalogue reply holds heap in proportion to the reply's size, however the
// reply nests: the test binary counts the bytes its operator new hands out.

#include "AllocationHook.h"

#include <gear/CatalogueResponses.h>
#include <gear/GearError.h>

#include <gtest/gtest.h>

#include <string>

namespace revura::gear
{
namespace
{

/** Reads body as a GearPlugins reply; the heap it held at its peak beyond what was held before,
    and the reader's error text (empty when the reply was read). */
std::pair<std::ptrdiff_t, std::string> readHoldingHeap (const std::string& body)
{
    std::string error;
    heldBytes = peakHeldBytes = 0;
    countingAllocations = true;
    try
    {
        (void) parse_gear_plugins_response (body);
    }
    catch (const DecodeError& decodeError)
    {
        countingAllocations = false;
        error = decodeError.what();
    }
    countingAllocations = false;
    return { peakHeldBytes, error };
}

TEST (CatalogueReplyMemory, a_reply_nested_100000_deep_is_refused_with_little_heap)
{
    const std::string deep = std::string (100000, '[') + std::string (100000, ']');
    const auto [peak, error] = readHoldingHeap (deep);
    EXPECT_NE (error.find ("recursion limit exceeded"), std::string::npos) << error;
    EXPECT_LT (peak, static_cast<std::ptrdiff_t> (deep.size())) << "bytes held while refusing a 200 KB reply";
}

TEST (CatalogueReplyMemory, many_small_objects_repeating_a_member_deep_under_long_names_stay_linear)
{
    // 100 levels under names of 1,000 characters, then 4,000 objects that each name a member twice:
    // an object remembered by its path would cost 100 KB each, 400 MB for this 156 KB reply.
    std::string body = R"({"data":null,"extensions":)";
    for (int level = 0; level < 100; ++level)
        body += "{\"" + std::string (1000, static_cast<char> ('a' + level % 26)) + "\":";
    body += "[";
    for (int item = 0; item < 4000; ++item)
        body += std::string (item == 0 ? "" : ",") + R"({"a":1,"a":1})";
    body += "]" + std::string (100, '}') + "}";

    const auto [peak, error] = readHoldingHeap (body);
    EXPECT_EQ (error, "");
    EXPECT_LT (peak, 64 * static_cast<std::ptrdiff_t> (body.size())) << "bytes held while reading a " << body.size() << " byte reply";
}

} // namespace
} // namespace revura::gear
