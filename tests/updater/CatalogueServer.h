#pragma once

#include "TestCertificate.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updater_testing
{

/** A real HTTP catalogue on 127.0.0.1 (HTTPS when given a certificate): answers POST /graphql by
    the request's operationName with the scripted body and status, and keeps each request's
    headers (a scripted reply may stall after its headers). Also serves installer files under
    /files/ for the download tests, and stalled files under /stall/: their headers and first
    bytes, then nothing.

    Threads: the server answers on threads of its own; everything it keeps (scripted replies,
    stalled files) lives in this object, which breaks off every stalled reply and stops the server
    before anything of it goes.
*/
class CatalogueServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        bool stallsAfterHeaders = false; // announces the body's length, then sends nothing
    };

    struct SeenRequest
    {
        std::string operation;
        std::string userAgent;
        std::string authorization; // empty when absent
        bool hasAuthorization = false;
        std::string platform; // the installer request's platform; empty for the other operation
    };

    CatalogueServer();
    explicit CatalogueServer (const TestCertificate& tls);
    ~CatalogueServer();

    void setReply (const std::string& operation, Reply reply);
    void setFile (const std::string& name, std::string content);

    /** Serves name under /stall/ as a reply announcing announcedLength bytes that sends firstBytes
        (none when empty) and then nothing until the server ends, which breaks the reply off. */
    void setStalledFile (const std::string& name, std::string firstBytes, std::size_t announcedLength);

    /** The base URL the updater's endpoints are configured with. */
    std::string baseUrl() const { return (secure ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string (port); }

    std::vector<SeenRequest> requests();

private:
    std::unique_ptr<httplib::Server> ownedServer;

public:
    httplib::Server& server;

private:
    void start();
    /** A body that sends firstBytes, then waits for the server's end and breaks off. */
    httplib::ContentProvider stallingAfter (std::string firstBytes);

    bool secure = false;
    std::mutex lock;
    std::vector<std::pair<std::string, Reply>> replies;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<SeenRequest> seen;
    struct StalledFile
    {
        std::string name, firstBytes;
        std::size_t announcedLength = 0;
    };

    std::vector<StalledFile> stalledFiles;
    std::condition_variable stallChanged;
    bool ending = false; // stalled replies break off
    int port = 0;
    std::thread thread;
};

/** The gearPlugins reply listing the main plug-in with the given Windows version and details. */
std::string gearPluginsBody (const std::string& latestVersions, const std::string& installDetails);

/** The gearPluginInstaller reply with the given url text. */
std::string installerBody (const std::string& url);

} // namespace updater_testing
