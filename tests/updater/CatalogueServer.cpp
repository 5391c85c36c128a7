/*
 * Runs an httplib server on a loopback port, plain or TLS, whose handlers answer from reply, file
 * and stalled-file lists that tests fill through the setters. Every handler and setter takes the
 * one mutex, so tests may add scripts while server threads read them. start() registers the
 * routes, binds, and runs listen_after_bind on a member thread. The destructor wakes blocked
 * content providers before it stops the server and joins that thread.
 */
#include "CatalogueServer.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace updater_testing
{

// The reference member server is bound to *ownedServer, which works because ownedServer is
// declared first and so is initialised first.
CatalogueServer::CatalogueServer() : ownedServer (std::make_unique<httplib::Server>()), server (*ownedServer)
{
    start();
}

CatalogueServer::CatalogueServer (const TestCertificate& tls)
    : ownedServer (std::make_unique<httplib::SSLServer> (tls.certificate.c_str(), tls.key.c_str())), server (*ownedServer), secure (true)
{
    // An SSLServer whose certificate or key failed to load is not valid, and throwing here stops
    // the test before it binds.
    if (! server.is_valid())
        throw std::runtime_error ("the test certificate was not accepted by the HTTPS server");
    start();
}

void CatalogueServer::start()
{
    server.Post ("/graphql", [this] (const httplib::Request& request, httplib::Response& response)
    {
        const auto body = nlohmann::json::parse (request.body);
        const auto operation = body.value ("operationName", std::string());
        // Absent or non-object variables become an empty object, so value("platform") yields an
        // empty string instead of throwing.
        const auto variables = body.contains ("variables") && body["variables"].is_object() ? body["variables"] : nlohmann::json::object();
        std::lock_guard guard (lock);
        seen.push_back ({ operation, request.get_header_value ("User-Agent"), request.get_header_value ("Authorization"),
                          request.has_header ("Authorization"), variables.value ("platform", std::string()) });
        // Replies are searched in the order they were set, so the first one set for an operation
        // wins and a later setReply with that name is never used.
        for (const auto& [name, reply] : replies)
            if (name == operation)
            {
                response.status = reply.status;
                // A stalling reply announces the body's full length, but its provider sends no
                // bytes, so the client waits until the destructor sets ending.
                if (reply.stallsAfterHeaders)
                    response.set_content_provider (reply.body.size(), "application/json", stallingAfter ({}));
                else
                    response.set_content (reply.body, "application/json");
                return;
            }
        response.status = 404;
    });
    server.Get (R"(/files/(.+))", [this] (const httplib::Request& request, httplib::Response& response)
    {
        std::lock_guard guard (lock);
        // matches[1] is the text after /files/, and the first file set under that name is served.
        for (const auto& [name, content] : files)
            if (name == request.matches[1].str())
            {
                response.set_content (content, "application/octet-stream");
                return;
            }
        response.status = 404;
    });
    server.Get (R"(/stall/(.+))", [this] (const httplib::Request& request, httplib::Response& response)
    {
        std::lock_guard guard (lock);
        for (const auto& stalled : stalledFiles)
            if (stalled.name == request.matches[1].str())
            {
                response.set_content_provider (stalled.announcedLength, "application/octet-stream", stallingAfter (stalled.firstBytes));
                return;
            }
        response.status = 404;
    });
    // A free port is picked on the loopback address, and baseUrl() reports it.
    port = server.bind_to_any_port ("127.0.0.1");
    thread = std::thread ([this] { server.listen_after_bind(); });
    // stop() is ignored until the server runs, so a server that got no request could never end.
    while (! server.is_running())
        std::this_thread::yield();
}

httplib::ContentProvider CatalogueServer::stallingAfter (std::string firstBytes)
{
    // Only the call at offset 0 writes firstBytes. httplib calls again for the rest of the
    // announced length, and that call blocks until ending. Returning false then ends the response
    // short.
    return [this, first = std::move (firstBytes)] (std::size_t offset, std::size_t, httplib::DataSink& sink)
    {
        if (offset == 0 && ! first.empty())
            return sink.write (first.data(), first.size());
        std::unique_lock waiting (lock);
        stallChanged.wait (waiting, [this] { return ending; });
        return false;
    };
}

CatalogueServer::~CatalogueServer()
{
    // A stalled reply holds a server thread, which stop() waits for.
    {
        std::lock_guard guard (lock);
        // ending is set under the lock, so a provider between testing the predicate and waiting
        // cannot miss the notification.
        ending = true;
    }
    stallChanged.notify_all();
    server.stop();
    thread.join();
}

void CatalogueServer::setReply (const std::string& operation, Reply reply)
{
    std::lock_guard guard (lock);
    replies.emplace_back (operation, std::move (reply));
}

void CatalogueServer::setFile (const std::string& name, std::string content)
{
    std::lock_guard guard (lock);
    files.emplace_back (name, std::move (content));
}

void CatalogueServer::setStalledFile (const std::string& name, std::string firstBytes, std::size_t announcedLength)
{
    std::lock_guard guard (lock);
    stalledFiles.push_back ({ name, std::move (firstBytes), announcedLength });
}

// Returns a copy taken under the lock, so the caller can read it while server threads keep
// appending.
std::vector<CatalogueServer::SeenRequest> CatalogueServer::requests()
{
    std::lock_guard guard (lock);
    return seen;
}

// The first plug-in listed is another one with a linux version of its own, and the second, with
// is_revura true, carries the arguments. Both arguments are pasted in as raw JSON text, so a test
// can pass wrong types or keys.
std::string gearPluginsBody (const std::string& latestVersions, const std::string& installDetails)
{
    return R"({"data":{"gearPlugins":{"plugins":[{"id":3,"display_name":"Other","manufacturer":{"name":"X"},"is_revura":false,)"
           R"("latest_versions":{"linux":"9.9.9"},"install_details":{}},)"
           R"({"id":7,"display_name":"Riredi Vaduro","manufacturer":{"name":"Revura"},"is_revura":true,"latest_versions":)"
           + latestVersions + R"(,"install_details":)" + installDetails + "}]}}}";
}

std::string installerBody (const std::string& url)
{
    // Built with nlohmann::json, so the url is escaped as JSON string text.
    return nlohmann::json { { "data", { { "gearPluginInstaller", { { "url", url } } } } } }.dump();
}

} // namespace updater_testing
