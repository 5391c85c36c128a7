/*
 * Runs a ZeroMQ socket monitor. The constructor attaches it to the socket through init, then
 * starts a thread that calls check_event until a stop is requested. zmq::monitor_t dispatches each
 * event to the on_event overrides, and each override forwards it to the config's callback.
 */
#include "ZMQConnectionMonitor.h"

#include <iostream>

namespace revura
{

ZMQConnectionMonitor::ZMQConnectionMonitor (zmq::socket_t& socket, MonitorConfig configIn)
    : config (std::move (configIn))
{
    // Monitoring is set up before the thread starts, because check_event reads from the monitor
    // socket that init creates.
    init (socket, config.endpoint, config.eventMask.value_or (ZMQ_EVENT_ALL));
    monitorThread = std::thread ([this] { monitorThreadLoop(); });
}

ZMQConnectionMonitor::~ZMQConnectionMonitor()
{
    // Set before the join so the loop ends after its current poll.
    stopRequested.store (true);
    if (monitorThread.joinable())
        monitorThread.join();
    // Stopping monitoring comes after the join, so the monitor socket is never torn down while
    // check_event may still be reading it.
    abort();
}

void ZMQConnectionMonitor::monitorThreadLoop()
{
    try
    {
        // check_event waits at most 100 ms, which bounds how long the destructor waits for the
        // join.
        while (! stopRequested.load())
            check_event (100);
    }
    catch (const std::exception& error)
    {
        // Standard error: the host's standard output is the host's own.
        std::cerr << "ZMQ monitor error, thread will exit: " << error.what() << std::endl;
    }
}

void ZMQConnectionMonitor::on_monitor_started() { config.onMonitorStarted(); }
// Each override forwards its arguments unchanged. Callbacks left unset are ignore, so those events
// are dropped.
void ZMQConnectionMonitor::on_event_connected (const zmq_event_t& e, const char* a) { config.onConnected (e, a); }
void ZMQConnectionMonitor::on_event_connect_delayed (const zmq_event_t& e, const char* a) { config.onConnectDelayed (e, a); }
void ZMQConnectionMonitor::on_event_connect_retried (const zmq_event_t& e, const char* a) { config.onConnectRetried (e, a); }
void ZMQConnectionMonitor::on_event_listening (const zmq_event_t& e, const char* a) { config.onListening (e, a); }
void ZMQConnectionMonitor::on_event_bind_failed (const zmq_event_t& e, const char* a) { config.onBindFailed (e, a); }
void ZMQConnectionMonitor::on_event_accepted (const zmq_event_t& e, const char* a) { config.onAccepted (e, a); }
void ZMQConnectionMonitor::on_event_accept_failed (const zmq_event_t& e, const char* a) { config.onAcceptFailed (e, a); }
void ZMQConnectionMonitor::on_event_closed (const zmq_event_t& e, const char* a) { config.onClosed (e, a); }
void ZMQConnectionMonitor::on_event_close_failed (const zmq_event_t& e, const char* a) { config.onCloseFailed (e, a); }
void ZMQConnectionMonitor::on_event_disconnected (const zmq_event_t& e, const char* a) { config.onDisconnected (e, a); }
void ZMQConnectionMonitor::on_event_handshake_failed_no_detail (const zmq_event_t& e, const char* a) { config.onHandshakeFailedNoDetail (e, a); }
void ZMQConnectionMonitor::on_event_handshake_failed_protocol (const zmq_event_t& e, const char* a) { config.onHandshakeFailedProtocol (e, a); }
void ZMQConnectionMonitor::on_event_handshake_failed_auth (const zmq_event_t& e, const char* a) { config.onHandshakeFailedAuth (e, a); }
void ZMQConnectionMonitor::on_event_handshake_succeeded (const zmq_event_t& e, const char* a) { config.onHandshakeSucceeded (e, a); }
void ZMQConnectionMonitor::on_event_unknown (const zmq_event_t& e, const char* a) { config.onUnknown (e, a); }

} // namespace revura
