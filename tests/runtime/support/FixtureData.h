#pragma once

#include "elem/JSON.h"
#include "elem/Runtime.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/**
    Reading the reference fixture and benchmark-graph files (format "elem-oracle-fixture/1")
    into runtime terms. Shared by the fixture runner and the runtime benchmark.
*/
namespace elem::fixtures
{

inline nlohmann::json loadJsonFile(std::string const& path)
{
    std::ifstream in(path);
    if (! in)
        throw std::runtime_error("cannot open " + path);
    return nlohmann::json::parse(in);
}

/** The protocol the front end spoke when the file was made: 4 when stated, else 3. */
inline int protocolOf(nlohmann::json const& file)
{
    return file.value("protocol", 3);
}

/** Fixtures of the older front end were rendered with a fixed 50 ms root fade. */
inline constexpr double olderProtocolFadeMs = 50.0;

/**
    An instruction batch as the runtime receives it: the batch text read back through
    parseJSON. For the older protocol every root the batch creates gets the 50 ms fades right
    after its creation.
*/
inline js::Value batchFor(nlohmann::json const& batch, int protocol)
{
    if (protocol >= 4)
        return js::parseJSON(batch.dump());

    auto adjusted = nlohmann::json::array();
    for (auto const& instruction : batch)
    {
        adjusted.push_back(instruction);
        if (instruction.is_array() && instruction.size() >= 3 && instruction[0] == 0 && instruction[2] == "root")
        {
            adjusted.push_back({3, instruction[1], "fadeInMs", olderProtocolFadeMs});
            adjusted.push_back({3, instruction[1], "fadeOutMs", olderProtocolFadeMs});
        }
    }
    return js::parseJSON(adjusted.dump());
}

/** A float written as a number or as "NaN" / "Infinity" / "-Infinity". */
inline float sampleFrom(nlohmann::json const& value)
{
    if (value.is_string())
    {
        auto const& text = value.get_ref<std::string const&>();
        if (text == "NaN")
            return std::numeric_limits<float>::quiet_NaN();
        return text == "-Infinity" ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value.get<double>());
}

/** A resource: a flat array is one channel, an array of arrays one channel each. */
inline SharedResourcePtr resourceFrom(nlohmann::json const& data)
{
    std::vector<std::vector<float>> channels;
    if (! data.empty() && data[0].is_array())
        for (auto const& channel : data)
        {
            channels.emplace_back();
            for (auto const& x : channel)
                channels.back().push_back(sampleFrom(x));
        }
    else
    {
        channels.emplace_back();
        for (auto const& x : data)
            channels.back().push_back(sampleFrom(x));
    }

    std::vector<float const*> pointers;
    for (auto const& channel : channels)
        pointers.push_back(channel.data());
    return std::make_shared<AudioBufferResource>(pointers.data(), pointers.size(), channels.empty() ? 0 : channels[0].size());
}

/** Adds the resources present before the first step. */
inline void addInitialResources(Runtime<float>& runtime, nlohmann::json const& file)
{
    if (! file.contains("resources") || ! file["resources"].is_object())
        return;
    for (auto const& [name, data] : file["resources"].items())
        runtime.addSharedResource(name, resourceFrom(data));
}

/** The node types a file creates, for telling which are not registered. */
inline std::vector<std::string> nodeTypesOf(nlohmann::json const& file)
{
    std::vector<std::string> types;
    for (auto const& batch : file["instructions"])
        for (auto const& instruction : batch)
            if (instruction.is_array() && instruction.size() >= 3 && instruction[0] == 0 && instruction[2].is_string())
            {
                auto type = instruction[2].get<std::string>();
                if (std::find(types.begin(), types.end(), type) == types.end())
                    types.push_back(std::move(type));
            }
    return types;
}

} // namespace elem::fixtures
