#pragma once

#include "TestCertificate.h"

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updater_testing
{

/** A real HTTP catalogue on 127.0.0.1 (HTTPS when given a certificate): answers POST /graphql by
    the request's operationName with the scripted body and status, and keeps each request's
    headers. Also serves installer files under /files/ for the download tests.
*/
class CatalogueServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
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

    /** The base URL the updater's endpoints are configured with. */
    std::string baseUrl() const { return (secure ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string (port); }

    std::vector<SeenRequest> requests();

private:
    std::unique_ptr<httplib::Server> ownedServer;

public:
    httplib::Server& server;

private:
    void start();

    bool secure = false;
    std::mutex lock;
    std::vector<std::pair<std::string, Reply>> replies;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<SeenRequest> seen;
    int port = 0;
    std::thread thread;
};

/** The gearPlugins reply listing the main plug-in with the given Windows version and details. */
std::string gearPluginsBody (const std::string& latestVersions, const std::string& installDetails);

/** The gearPluginInstaller reply with the given url text. */
std::string installerBody (const std::string& url);

} // namespace updater_testing
