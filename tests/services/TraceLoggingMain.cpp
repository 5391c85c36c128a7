#include "LoggingEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Like the plug-in, this program forwards the services' log at trace level from the start. No
// proxy of the environment may divert the tests' loopback requests.
int main (int argc, char** argv)
{
    for (const char* variable : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy" })
        unsetenv (variable);

    revura::services::testing::initialiseLoggingForTests ("TRACE");
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
