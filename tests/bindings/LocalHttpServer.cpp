#include "LocalHttpServer.h"

#include <httplib.h>

#include <chrono>

namespace revura::test
{
namespace
{
// The route patterns let only digits into this group, so stoul always gets a number.
std::size_t sizeFrom (const httplib::Request& request, int group)
{
    return static_cast<std::size_t> (std::stoul (request.matches[group].str()));
}
} // namespace

LocalHttpServer::LocalHttpServer()
    : server (std::make_unique<httplib::Server>())
{
    server->Get (R"(/bytes/(\d+))", [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        response.set_content (patternBytes (sizeFrom (request, 1)), "application/octet-stream");
    });

    server->Get (R"(/chunked/(\d+))", [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        auto body = std::make_shared<std::string> (patternBytes (sizeFrom (request, 1)));
        // offset is the count of bytes already sent. For 50000 bytes, twelve 4096-byte pieces
        // reach 49152, then a piece of 848 ends the body. Returning true keeps the connection
        // going.
        response.set_chunked_content_provider ("application/octet-stream", [body] (std::size_t offset, httplib::DataSink& sink)
        {
            const auto piece = std::min<std::size_t> (4096, body->size() - offset);
            if (piece > 0)
                sink.write (body->data() + offset, piece);
            if (offset + piece == body->size())
                sink.done();
            return true;
        });
    });

    server->Get ("/missing", [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        response.status = 404;
        response.set_content ("not here", "text/plain");
    });

    server->Get (R"(/interrupted/(\d+))", [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        auto body = std::make_shared<std::string> (patternBytes (sizeFrom (request, 1)));
        // Announces the full length but writes only the first half in one call; the next call, at
        // offset half, returns false. /interrupted/100000 therefore delivers 50000 of 100000
        // bytes.
        response.set_content_provider (body->size(), "application/octet-stream", [body] (std::size_t offset, std::size_t, httplib::DataSink& sink)
        {
            if (offset >= body->size() / 2)
                return false; // drops the connection
            sink.write (body->data() + offset, body->size() / 2 - offset);
            return true;
        });
    });

    server->Get (R"(/gated/([^/]+)/(\d+))", [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        auto body = std::make_shared<std::string> (patternBytes (sizeFrom (request, 2)));
        response.set_content_provider (body->size(), "application/octet-stream", [this, body] (std::size_t offset, std::size_t, httplib::DataSink& sink)
        {
            // The first call sends at most 1000 bytes and returns, so headers and the head are
            // out; the next call waits at the gate. For 5000 bytes that is 1000 now and 4000 after
            // release().
            constexpr std::size_t head = 1000;
            if (offset == 0)
            {
                sink.write (body->data(), std::min (head, body->size()));
                return true;
            }
            waitAtGate();
            sink.write (body->data() + offset, body->size() - offset);
            return true;
        });
    });

    server->Get (R"(/files/(.+))", [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        // The lock guards files against serveFile calls from the test thread.
        const std::scoped_lock lock (mutex);
        const auto found = files.find (request.matches[1].str());
        if (found == files.end())
            response.status = 404;
        else
            response.set_content (found->second, "application/octet-stream");
    });

    server->Get (R"(/gated-files/(.+))", [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        std::shared_ptr<const std::string> body;
        {
            const std::scoped_lock lock (mutex);
            const auto found = files.find (request.matches[1].str());
            if (found == files.end())
            {
                response.status = 404;
                return;
            }
            // The body is copied under the lock, so sending runs without the lock held, and a
            // later serveFile cannot change a response already in progress.
            body = std::make_shared<const std::string> (found->second);
        }
        response.set_content_provider (body->size(), "application/octet-stream", [this, body] (std::size_t offset, std::size_t, httplib::DataSink& sink)
        {
            const auto half = body->size() / 2;
            if (offset < half)
            {
                sink.write (body->data() + offset, half - offset);
                return true;
            }
            waitAtGate();
            sink.write (body->data() + offset, body->size() - offset);
            return true;
        });
    });

    // A server that accepts the request and then says nothing until release().
    const auto silent = [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        // Waits before filling the response, so not even a status line goes out until release().
        waitAtGate();
        response.set_content ("late", "text/plain");
    };
    server->Get ("/silent", silent);
    server->Post ("/silent", silent);

    server->Post ("/echo", [this] (const httplib::Request& request, httplib::Response& response)
    {
        countRequest (request.path);
        response.status = 201;
        // The reply is the request's content type, a line break and the body.
        response.set_content (request.get_header_value ("Content-Type") + "\n" + request.body, "text/plain");
    });

    // Port 0 is never used; the system picks a free port and bind_to_any_port returns it.
    port = server->bind_to_any_port ("127.0.0.1");
    thread = std::thread ([this] { server->listen_after_bind(); });

    // stop() does nothing to a server whose loop has not begun, which would then run for ever.
    while (! server->is_running())
        std::this_thread::yield();
}

LocalHttpServer::~LocalHttpServer()
{
    // Opens the gate first so that handlers waiting there can return; otherwise stopping and
    // joining could wait on a handler that never ends.
    release();
    server->stop();
    thread.join();
}

std::string LocalHttpServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (port) + path;
}

int LocalHttpServer::requestCount (const std::string& path) const
{
    const std::scoped_lock lock (mutex);
    // find rather than operator[], so a path never requested reads as 0 without being inserted and
    // the method stays const.
    const auto found = counts.find (path);
    return found == counts.end() ? 0 : found->second;
}

bool LocalHttpServer::waitForGatedRequests (int count) const
{
    std::unique_lock lock (mutex);
    // gatedSending only rises, so count is the number of gated arrivals since construction, not
    // the number still waiting.
    return changed.wait_for (lock, std::chrono::seconds (10), [&] { return gatedSending >= count; });
}

void LocalHttpServer::release()
{
    const std::scoped_lock lock (mutex);
    // released is never reset, so after release() every later gated request passes the gate at
    // once.
    released = true;
    changed.notify_all();
}

void LocalHttpServer::serveFile (const std::string& name, std::string body)
{
    const std::scoped_lock lock (mutex);
    files[name] = std::move (body);
}

std::string LocalHttpServer::patternBytes (std::size_t size)
{
    std::string bytes (size, '\0');
    // i=1 gives 7 and i=251 gives 222. The i/251 term shifts the pattern, so byte i always differs
    // from byte i+256, and a piece placed 256 bytes off shows up.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char> ((i * 7 + i / 251) & 0xff);
    return bytes;
}

void LocalHttpServer::countRequest (const std::string& path)
{
    const std::scoped_lock lock (mutex);
    // Keyed by the full path, so "/bytes/10" and "/bytes/200" are counted apart.
    ++counts[path];
}

void LocalHttpServer::waitAtGate()
{
    std::unique_lock lock (mutex);
    // The arrival is counted and announced before waiting, so waitForGatedRequests sees it; once
    // released is set, the wait returns at once.
    ++gatedSending;
    changed.notify_all();
    changed.wait (lock, [this] { return released; });
}

} // namespace revura::test
