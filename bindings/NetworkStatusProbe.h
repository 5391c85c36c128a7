#pragma once

#include "plugin/webview/PageView.h"

#include <cstdint>
#include <stop_token>
#include <string>

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** What the network probe found: code 0 when its packet came back; otherwise the step at which
    it stopped (1 nothing came back in time, 2 setting up, 3 binding the receiver, 4 joining the
    group, 5 setting up the sender, 6 sending or receiving, 7 anything else) with the reason.
*/
struct NetworkStatusProbeResult
{
    std::int32_t code = 0;
    std::string detail;
};

/** Sends one 8-byte packet ("KVNP" and a random nonce) to itself over UDP multicast on the
    loopback path, in a group of its own beside the audio streaming's beacons, and waits up to
    2 seconds for it, or until `stop` is requested (reported as nothing come back). Never throws.

    Threads: any; blocks for up to about 2 seconds.
*/
NetworkStatusProbeResult probeNetworkStatus (const std::stop_token& stop = {});

/** Runs the probe as a "Pool" job and replies {value, detail}; failures are inside the value.

    Threads: message thread.
*/
void ipcNetworkStatusProbe (const PageView::Reply& reply, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
