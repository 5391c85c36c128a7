#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** Binds the page functions every instance offers into a new view. The processor calls it from
    its view-created slot, once per view; the handlers go with their view.

    Threads: message thread.
*/
void bindSharedMethods (PageView& view, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
