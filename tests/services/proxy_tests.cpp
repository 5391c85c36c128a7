/*
 * Checks the proxy POST functions against a real HTTP server on the loopback address. It covers
 * the bodies and content types sent, the statuses and bodies returned, redirects, charset
 * decoding, form encoding, and the failure texts for bad input and broken transport.
 * LoopbackServer runs the server on its own thread and records each request under a mutex, and
 * tests read that record through requests() after the call returns. The /stall route and a stop
 * token let the last test end a held request early, so the destructor must release that route
 * before it stops the server.
 */
#include "TemporaryRoot.h"

#include "services/PluginServices.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace revura::services
{
namespace
{
/** What the server saw of one request. */
struct ReceivedRequest
{
    std::string method, path, contentType, body;
};

/** A real HTTP server on 127.0.0.1 with a few answers, recording every request it receives. */
class LoopbackServer
{
public:
    LoopbackServer()
    {
        // Shared by every route. It locks the mutex because the handlers run on the server's
        // threads while tests read the record.
        const auto record = [this] (const httplib::Request& request) {
            const std::scoped_lock lock (mutex);
            received.push_back ({ request.method, request.path, request.get_header_value ("Content-Type"), request.body });
        };
        // Answers with the request body behind a prefix, which shows whether the body arrived
        // unchanged.
        server.Post ("/echo", [record] (const httplib::Request& request, httplib::Response& response) {
            record (request);
            response.set_content ("got: " + request.body, "application/json");
        });
        server.Post ("/fail", [record] (const httplib::Request& request, httplib::Response& response) {
            record (request);
            response.status = 500;
            response.set_content ("{\"error\":\"broken\"}", "application/json");
        });
        server.Post ("/missing", [record] (const httplib::Request& request, httplib::Response& response) {
            record (request);
            response.status = 404;
            response.set_content ("no such thing", "text/plain");
        });
        server.Post ("/moved", [record] (const httplib::Request& request, httplib::Response& response) {
            record (request);
            // A 307 keeps the method and the body, so a client that follows it posts the same body
            // to /echo.
            response.status = 307;
            response.set_header ("Location", "/echo");
        });
        server.Post ("/latin1", [record] (const httplib::Request& request, httplib::Response& response) {
            record (request);
            response.set_content ("caf\xE9", "text/plain; charset=ISO-8859-1");
        });
        // Holds the request without answering until the server goes (or for ten seconds).
        server.Post ("/stall", [this, record] (const httplib::Request& request, httplib::Response& response) {
            record (request);
            // Counts itself as held and wakes waitForStalledRequest, then waits on the same
            // condition for closing. The ten-second cap ends the wait even if closing is never
            // set.
            std::unique_lock lock (mutex);
            ++stalled;
            changed.notify_all();
            changed.wait_for (lock, std::chrono::seconds (10), [this] { return closing; });
            response.set_content ("late", "text/plain");
        });
        server.Post ("/broken-utf8", [record] (const httplib::Request& request, httplib::Response& response) {
            record (request);
            response.set_content ("a\xFF" "b", "text/plain");
        });

        // Binds a free port on the loopback address only. Listening runs on the thread.
        port = server.bind_to_any_port ("127.0.0.1");
        thread = std::thread ([this] { server.listen_after_bind(); });
        // stop() only ends a server that is running, so the destructor must not come earlier.
        while (! server.is_running())
            std::this_thread::yield();
    }

    ~LoopbackServer()
    {
        {
            const std::scoped_lock lock (mutex);
            closing = true;
        }
        changed.notify_all();
        server.stop();
        thread.join();
    }

    std::string url (const std::string& path) const { return "http://127.0.0.1:" + std::to_string (port) + path; }

    // Returns a copy taken under the lock, so the caller can read it while the server goes on
    // recording.
    std::vector<ReceivedRequest> requests() const
    {
        const std::scoped_lock lock (mutex);
        return received;
    }

    /** Waits until a request is held at "/stall". */
    void waitForStalledRequest()
    {
        std::unique_lock lock (mutex);
        // The predicate covers a wake-up that arrives before the handler has counted itself.
        changed.wait (lock, [this] { return stalled > 0; });
    }

private:
    httplib::Server server;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedRequest> received;
    int stalled = 0;
    bool closing = false;
};

// Returns the BridgeError text the call throws, or "<no error>" when it returns normally.
std::string failureText (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const BridgeError& error)
    {
        return error.what();
    }
    return "<no error>";
}

// Splits a form body at each '&' into a set, so the pairs compare in any order and a repeated pair
// counts once.
std::set<std::string> pairsOf (const std::string& body)
{
    std::set<std::string> pairs;
    std::stringstream stream (body);
    for (std::string pair; std::getline (stream, pair, '&');)
        pairs.insert (pair);
    return pairs;
}

class ProxyPost : public ::testing::Test
{
protected:
    // Each test gets a fresh server, so the recorded requests start empty.
    LoopbackServer server;
};

TEST_F (ProxyPost, PostsTheBodyUnchangedAsJsonAndAnswersWithStatusAndBody)
{
    const auto response = plugin_services::proxy_post_request (server.url ("/echo"), "{\"a\": \"\xC3\xA9\"}");
    EXPECT_EQ (plugin_services::get_status (*response), 200);
    EXPECT_EQ (plugin_services::get_body (*response), "got: {\"a\": \"\xC3\xA9\"}");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].contentType, "application/json");
}

TEST_F (ProxyPost, AnEmptyBodyIsPostedWithItsContentType)
{
    // An empty body is still sent with the JSON content type.
    const auto response = plugin_services::proxy_post_request (server.url ("/echo"), "");
    EXPECT_EQ (plugin_services::get_body (*response), "got: ");
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].contentType, "application/json");
    EXPECT_EQ (requests[0].body, "");
}

TEST_F (ProxyPost, ErrorStatusesAreAnswersNotFailures)
{
    // 4xx and 5xx answers come back as responses with their status and body, not as BridgeErrors.
    const std::tuple<const char*, int, const char*> cases[] {
        { "/fail", 500, "{\"error\":\"broken\"}" },
        { "/missing", 404, "no such thing" },
    };
    for (const auto& [path, status, body] : cases)
    {
        const auto response = plugin_services::proxy_post_request (server.url (path), "{}");
        EXPECT_EQ (plugin_services::get_status (*response), status);
        EXPECT_EQ (plugin_services::get_body (*response), body);
    }
}

TEST_F (ProxyPost, RedirectsAreFollowed)
{
    const auto response = plugin_services::proxy_post_request (server.url ("/moved"), "{\"n\":1}");
    // Status 200 and the echoed body show that the redirect was followed and the body kept.
    EXPECT_EQ (plugin_services::get_status (*response), 200);
    EXPECT_EQ (plugin_services::get_body (*response), "got: {\"n\":1}");
}

TEST_F (ProxyPost, TheBodyIsDecodedByItsCharsetAndBadBytesAreReplaced)
{
    // The single Latin-1 byte comes back in its two-byte UTF-8 form. The byte that is not valid
    // UTF-8 comes back as the three-byte replacement character.
    EXPECT_EQ (plugin_services::get_body (*plugin_services::proxy_post_request (server.url ("/latin1"), "{}")), "caf\xC3\xA9");
    EXPECT_EQ (plugin_services::get_body (*plugin_services::proxy_post_request (server.url ("/broken-utf8"), "{}")), "a\xEF\xBF\xBD" "b");
}

TEST_F (ProxyPost, FormFieldsAreUrlEncodedInAnyOrder)
{
    // The object's string values become form pairs. Spaces turn into '+', while '&', '~' and
    // non-ASCII bytes are percent-encoded, and '*', '.', '_' and '-' are kept as they are.
    const auto response = plugin_services::proxy_post_form_data_request (
        server.url ("/echo"), "{\"a\": \"1 2\", \"b\": \"x&y\", \"caf\xC3\xA9\": \"~*._-\", \"a\": \"1 2\"}");
    EXPECT_EQ (plugin_services::get_status (*response), 200);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ (pairsOf (requests[0].body), (std::set<std::string> { "a=1+2", "b=x%26y", "caf%C3%A9=%7E*._-" }));
}

TEST_F (ProxyPost, ANameGivenTwiceKeepsItsLastValue)
{
    plugin_services::proxy_post_form_data_request (server.url ("/echo"), "{\"a\": \"first\", \"a\": \"last\"}");
    ASSERT_EQ (server.requests().size(), 1u);
    // The whole body is one pair, so the earlier value of the repeated name is gone entirely.
    EXPECT_EQ (server.requests()[0].body, "a=last");
}

TEST_F (ProxyPost, FieldsThatAreNotAnObjectOfStringsFailBeforeAnythingIsSent)
{
    // Each text needs only to appear somewhere in the error, so only its telling part is given.
    // The second failureText call below runs only when the expectation fails, to show the full
    // text.
    const std::pair<const char*, const char*> cases[] {
        { "{\"a\": 1}", "invalid type: number, expected a string for field \"a\"" },
        { "{\"a\": true}", "invalid type: boolean" },
        { "{\"a\": null}", "invalid type: null" },
        { "{\"a\": [\"x\"]}", "invalid type: array" },
        { "{\"a\": {}}", "invalid type: object" },
        { "[\"a\"]", "invalid type: array, expected a map of strings to strings" },
        { "{\"a\": \"x\"} trailing", "parse error at line 1, column 14" },
        { "{\"a\": \"x\"", "parse error at line 1" },
        { "", "parse error at line 1, column 1" },
    };
    for (const auto& [json, text] : cases)
        EXPECT_NE (failureText ([&] { plugin_services::proxy_post_form_data_request (server.url ("/echo"), json); }).find (text),
                   std::string::npos)
            << json << " -> " << failureText ([&] { plugin_services::proxy_post_form_data_request (server.url ("/echo"), json); });
    // Every case fails while the fields are read, so the server sees no request.
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (ProxyPost, TransportFailuresThrowWithTheClientsText)
{
    const auto local = testing::TemporaryRoot();
    testing::writeFile (local.root() / "secret.txt", "private");

    // A URL without a scheme, or no URL at all, fails while the request is built. A file or ftp
    // scheme, and port 1 where nothing listens, fail while the request is sent.
    const std::pair<std::string, const char*> cases[] {
        { "127.0.0.1/echo", "builder error for url (127.0.0.1/echo): " },
        { "not a url", "builder error for url (not a url): " },
        { "file://" + (local.root() / "secret.txt").string(), "error sending request for url (file://" },
        { "ftp://127.0.0.1/x", "error sending request for url (ftp://127.0.0.1/x): " },
        { "http://127.0.0.1:1/closed", "error sending request for url (http://127.0.0.1:1/closed): " },
    };
    for (const auto& [url, prefix] : cases)
    {
        const auto text = failureText ([&] { plugin_services::proxy_post_request (url, "{}"); });
        // rfind from position 0 checks that the text starts with the prefix.
        EXPECT_EQ (text.rfind (prefix, 0), 0u) << url << " -> " << text;
        // The failure text must never carry the contents of the local file.
        EXPECT_EQ (text.find ("private"), std::string::npos);
    }
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (ProxyPost, ArgumentsThatAreNotUtf8FailWithTheDecodersText)
{
    // The bad byte follows "/echo", so its index is the length of the URL up to there. In the form
    // case, the bytes {"a": " take seven places, which puts the cut-off lead byte at index 7.
    EXPECT_EQ (failureText ([&] { plugin_services::proxy_post_request (server.url ("/echo\xFF"), "{}"); }),
               "invalid utf-8 sequence of 1 bytes from index " + std::to_string (server.url ("/echo").size()));
    EXPECT_EQ (failureText ([&] { plugin_services::proxy_post_form_data_request (server.url ("/echo"), "{\"a\": \"\xC3\"}"); }),
               "invalid utf-8 sequence of 1 bytes from index 7");
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (ProxyPost, ConcurrentRequestsShareNothing)
{
    std::vector<std::thread> threads;
    std::atomic<int> answered { 0 };
    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&, i] {
            // Each thread posts its own body and counts an answer only if it echoes that body, so
            // any crossed requests would bring the count below 8.
            const auto body = "{\"n\":" + std::to_string (i) + "}";
            const auto response = plugin_services::proxy_post_request (server.url ("/echo"), body);
            if (plugin_services::get_body (*response) == "got: " + body)
                ++answered;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (answered.load(), 8);
}

// The page's POST runs as a pool job, and the processor's destruction waits for its jobs: a stop
// request must end a request that the server holds, long before the server would answer.
TEST_F (ProxyPost, a_stop_request_ends_a_held_request_at_once)
{
    std::stop_source stop;
    // The stop is requested only once the server holds the request, so it ends a call that is
    // already waiting for its answer.
    std::thread stopper ([&] {
        server.waitForStalledRequest();
        stop.request_stop();
    });

    const auto started = std::chrono::steady_clock::now();
    const auto error = failureText ([&] { plugin_services::proxy_post_request (server.url ("/stall"), "{}", stop.get_token()); });
    const auto waited = std::chrono::steady_clock::now() - started;
    stopper.join();

    EXPECT_NE (error, "<no error>");
    // Five seconds is well under the ten seconds the handler would hold the request.
    EXPECT_LT (waited, std::chrono::seconds (5)) << "the server holds the request for ten seconds";
}
} // namespace
} // namespace revura::services
