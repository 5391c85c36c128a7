#pragma once

#include "elem/DecimatingReader.h"
#include "elem/FrameBudget.h"
#include "elem/SharedResource.h"
#include "elem/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace revura
{

/** The ranges that a stretched sample sequence's tempos and beat values are held within, before
    anything is converted to frames: every count of frames then stays far inside an integer's
    range, and nothing a page sends makes a block's work grow. */
struct SampleSeqLimits
{
    /** Tempos in beats per minute: the host's tempo input and a sample's own tempo. */
    static constexpr double minimumBpm = 1.0;
    static constexpr double maximumBpm = 10000.0;
    /** Beat values: event times, start, end and loop points, either way from 0. */
    static constexpr double maximumBeats = 1.0e6;
    /** A sequence's length, up to maximumBeats. */
    static constexpr double minimumLengthBeats = 1.0e-3;
};

/** The weights the source of notes transposed up is read with, at their speed, and the node
    memory they take (none outside a runtime). Made on the message thread. */
struct SampleReadingWeights
{
    elem::DecimatingReader::Weights weights;
    std::optional<elem::FrameReservation> memory;
};

/** Which sample a stretched sample sequence plays, and how: parsed from "stretchInfo". */
struct SampleStretchRecord
{
    std::shared_ptr<const elem::AudioBufferResource> resource;
    std::optional<double> sampleBpm; ///< present when above 0, held within the tempo limits
    float shift = 0.0f;              ///< semitones
    double sourceStartMs = 0.0;
    double startPosBeats = 0.0;
    std::optional<double> endPosBeats;
    std::optional<std::pair<double, double>> loopBeats; ///< start below end
    std::shared_ptr<const SampleReadingWeights> reading; ///< transposed up: set by the node
};

/** When the sample sounds: beat time to value (1 or more turns it on), looping every lengthBeats.
    Parsed from "seqInfo"; of two events at one time (after the limits) the first stays. */
struct SampleSequenceRecord
{
    std::map<double, float> events;
    double lengthBeats = 1.0;
};

/** The record, or the runtime's result code for the property (5 or 6). A stretch record without
    a resource means the path names no loaded buffer: accepted, and nothing changes. Tempos, beat
    values and lengths are held within SampleSeqLimits. */
std::variant<SampleStretchRecord, int> parseStretchInfo (const elem::js::Value& value, const elem::SharedResourceMap& resources);
std::variant<SampleSequenceRecord, int> parseSequenceInfo (const elem::js::Value& value);

} // namespace revura
