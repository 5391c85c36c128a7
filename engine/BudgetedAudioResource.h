#pragma once

#include "engine/AudioResourceBudget.h"
#include "engine/PlanarAudio.h"

#include "elem/SharedResource.h"

#include <memory>
#include <utility>

namespace revura
{

/** Samples a runtime shares by name that give their share of the budget back once the last
    runtime or node holding them lets go, when their memory goes. */
class BudgetedAudioResource : public elem::AudioBufferResource
{
public:
    BudgetedAudioResource (PlanarAudio audio, AudioResourceBudget::Share shareIn)
        : elem::AudioBufferResource (std::move (audio.samples), audio.numChannels),
          share (std::move (shareIn))
    {
    }

private:
    AudioResourceBudget::Share share;
};

inline std::shared_ptr<BudgetedAudioResource> makeBudgetedResource (PlanarAudio audio, AudioResourceBudget::Share share)
{
    return std::make_shared<BudgetedAudioResource> (std::move (audio), std::move (share));
}

} // namespace revura
