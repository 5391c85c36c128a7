#pragma once

#include "engine/PlanarAudio.h"

namespace revura
{

/** The view's audio at another rate, as new audio with the view's channel count (1 or 2) and
    round(frames x targetRate / sourceRate) frames, converted with libsoxr at its very-high
    quality straight into the vector the result keeps. Equal rates give a copy; an empty view
    gives empty audio. Any thread. */
PlanarAudio resampleAudio (StereoView view, double sourceRate, double targetRate);

/** The decoded sound at the target rate: equal rates keep the decoded samples themselves, so
    the sound is never held twice; other rates are converted with resampleAudio, after which the
    decoded samples are released. */
PlanarAudio atSampleRate (PlanarAudio decoded, double sourceRate, double targetRate);

} // namespace revura
