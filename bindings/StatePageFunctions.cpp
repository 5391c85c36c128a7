#include "StatePageFunctions.h"

#include "ArgumentReaders.h"
#include "plugin/IntegrationAudioProcessor.h"

namespace revura::bindings
{

void requestStateUpdate (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! arguments.is_array() || arguments.empty() || ! arguments[0].is_string())
        return reply ({}, "Invalid arguments");

    // A missing second element is a thrown read (the call is rejected with its text); a second
    // element of another kind fails the argument test.
    const auto& json = getElement (arguments, 1);
    if (! json.is_string())
        return reply ({}, "Invalid arguments");

    processor.updateAppState (getString (arguments[0]), getString (json));
    reply ({}, {});
}

void requestLatestState (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    processor.sendStateToUI();
    reply ({}, {});
}

void getState (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    reply (processor.getAppStateJson(), {});
}

void requestTrackProperties (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    processor.dispatchTrackInfoToUI();
    reply ({}, {});
}

} // namespace revura::bindings
