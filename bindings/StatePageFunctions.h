#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The page functions of the instance's app state and track properties. Each replies once,
    after the page's receiving function (__receiveStateUpdate__, __receiveTrackProperties__)
    has been called.

    Threads: message thread.
*/

/** Two strings: a key and JSON text merged into the app state's member of that key. */
void requestStateUpdate (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);
void requestLatestState (const PageView::Reply& reply, IntegrationAudioProcessor& processor);
void getState (const PageView::Reply& reply, IntegrationAudioProcessor& processor);
void requestTrackProperties (const PageView::Reply& reply, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
