#pragma once

#include <zmq.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace revura
{

/** Watches a ZeroMQ socket's connection events on a thread of its own and hands each event to
    a callback of the config.

    Threads: constructed and destroyed on the thread that owns the monitored socket; every
    callback but onMonitorStarted (called by the constructor) runs on the monitor thread, so
    what the callbacks touch must be safe to use from there.
*/
class ZMQConnectionMonitor : public zmq::monitor_t
{
public:
    using EventCallback = std::function<void (const zmq_event_t& event, const char* address)>;

    struct MonitorConfig
    {
        std::string endpoint;
        std::optional<std::int32_t> eventMask;
        std::function<void()> onMonitorStarted = [] {};
        EventCallback onConnected = ignore, onConnectDelayed = ignore, onConnectRetried = ignore, onListening = ignore,
                      onBindFailed = ignore, onAccepted = ignore, onAcceptFailed = ignore, onClosed = ignore,
                      onCloseFailed = ignore, onDisconnected = ignore, onHandshakeSucceeded = ignore,
                      onHandshakeFailedNoDetail = ignore, onHandshakeFailedProtocol = ignore,
                      onHandshakeFailedAuth = ignore, onUnknown = ignore;

        static void ignore (const zmq_event_t&, const char*) {}
    };

    /** Starts monitoring on the config's in-process endpoint (all events without a mask), then
        the monitor thread. Throws zmq::error_t when monitoring cannot start. */
    ZMQConnectionMonitor (zmq::socket_t& socket, MonitorConfig config);

    /** Stops and joins the monitor thread (within one 100 ms poll), then stops monitoring. */
    ~ZMQConnectionMonitor() override;

    void on_monitor_started() override;
    void on_event_connected (const zmq_event_t& event, const char* address) override;
    void on_event_connect_delayed (const zmq_event_t& event, const char* address) override;
    void on_event_connect_retried (const zmq_event_t& event, const char* address) override;
    void on_event_listening (const zmq_event_t& event, const char* address) override;
    void on_event_bind_failed (const zmq_event_t& event, const char* address) override;
    void on_event_accepted (const zmq_event_t& event, const char* address) override;
    void on_event_accept_failed (const zmq_event_t& event, const char* address) override;
    void on_event_closed (const zmq_event_t& event, const char* address) override;
    void on_event_close_failed (const zmq_event_t& event, const char* address) override;
    void on_event_disconnected (const zmq_event_t& event, const char* address) override;
    void on_event_handshake_failed_no_detail (const zmq_event_t& event, const char* address) override;
    void on_event_handshake_failed_protocol (const zmq_event_t& event, const char* address) override;
    void on_event_handshake_failed_auth (const zmq_event_t& event, const char* address) override;
    void on_event_handshake_succeeded (const zmq_event_t& event, const char* address) override;
    void on_event_unknown (const zmq_event_t& event, const char* address) override;

private:
    void monitorThreadLoop();

    MonitorConfig config;
    std::atomic<bool> stopRequested { false };
    std::thread monitorThread;
};

} // namespace revura
