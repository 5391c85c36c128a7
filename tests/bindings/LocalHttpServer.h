#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib
{
class Server;
}

namespace revura::test
{

/** A real HTTP server on 127.0.0.1 at a free port, serving test routes:

    - "/bytes/<n>": n bytes of a known pattern (see patternBytes), with their length announced;
    - "/chunked/<n>": the same bytes without a length (chunked transfer);
    - "/missing": status 404 with a small body;
    - "/interrupted/<n>": announces n bytes, sends half of them, then drops the connection;
    - "/gated/<name>/<n>": n bytes, of which the first 1000 go out at once and the rest only
      after release() (every gated route waits for the same gate).

    - "/silent" (GET and POST): no answer at all until release(), then "late"; it waits at the
      same gate and counts as a gated request.
    - "/files/<name>": the body given to serveFile for that name, 404 for other names.
    - "/gated-files/<name>": that body too, of which the first half goes out at once and the
      rest only after release().
    - POST "/echo": status 201, the request's content type, a line break and its body.
    requestCount counts the requests each path received.

    Threads: the server answers on its own threads; the methods may be called from any thread.
    Destruction opens the gate and stops the server.
*/
class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();

    std::string url (const std::string& path) const;
    int requestCount (const std::string& path) const;

    /** Waits until this many requests of a gated route are sending; false after ten seconds. */
    bool waitForGatedRequests (int count) const;
    void release();
    /** Serves `body` at "/files/<name>" from now on. */
    void serveFile (const std::string& name, std::string body);

    static std::string patternBytes (std::size_t size);

private:
    void countRequest (const std::string& path);
    void waitAtGate();

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, int> counts;
    std::map<std::string, std::string> files;
    int gatedSending = 0;
    bool released = false;
};

} // namespace revura::test
